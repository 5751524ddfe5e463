// The conversion of a block of input bytes into the bytes stored for them in
// the output file: CR becomes 13 13 10, LF becomes 13 10, every other byte is
// stored as it is. That is the filter's rule (an LF handed after every CR) and
// the output's text form (an LF stored as CR LF) taken together, so that the
// filter can convert a whole buffer in one pass instead of a byte at a time.
//
// Several versions do the same work: the byte-at-a-time reference, portable
// ones that run on any processor, and on x86-64 SSE2 and AVX2 ones.
// convert_block picks the fastest the processor can run.
#pragma once

#include <cstddef>
#include <span>

namespace morvane {

// The most bytes a version writes past the converted bytes, as scratch.
inline constexpr std::size_t convert_block_slack = 64;

// Room that out must have for an input of input_size bytes.
constexpr std::size_t converted_room(std::size_t input_size) { return 3 * input_size + convert_block_slack; }

// Stores the conversion of in at out, which must have converted_room(in.size())
// bytes of room, and returns the number of bytes stored. Bytes of the room
// past the stored ones may be overwritten.
using ConvertBlock = std::size_t (*)(std::span<const unsigned char> in, unsigned char* out);

// The fastest version this processor runs.
std::size_t convert_block(std::span<const unsigned char> in, unsigned char* out);

struct ConvertBlockVersion {
    const char* name;
    ConvertBlock convert;
};

// Every version this processor can run: "bytewise", the reference, first;
// "table", a byte at a time without branches; "words", which tests eight
// bytes at a time; then "sse2" and "avx2" where the processor has them.
// convert_block uses the last.
std::span<const ConvertBlockVersion> convert_block_versions();

}  // namespace morvane
