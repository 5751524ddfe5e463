// Converting a block of input bytes into the bytes written for them: CR
// becomes 13 13 10, LF becomes 13 10, every other byte stays as it is. That is
// the line-end filter's rule (an LF added after every CR) and the output's
// text form (every LF written as CR LF) in one pass, so that the filter
// converts a whole buffer at a time.
//
// Several kernels do this work; the command's convert_block runs the first one
// in the build's priority list (cmake/kernels.cmake) that this processor can
// run.
#pragma once

#include <cstddef>
#include <span>

namespace morvane {

// The most bytes a kernel writes past the converted bytes, as scratch.
inline constexpr std::size_t convert_block_slack = 64;

// The room an output needs for input_size bytes of input: three bytes out for
// every byte in, at worst, and the slack.
constexpr std::size_t converted_room(std::size_t input_size) { return 3 * input_size + convert_block_slack; }

// The inverse: how many input bytes surely fit in room bytes of output.
constexpr std::size_t input_that_fits(std::size_t room) {
    return room > convert_block_slack ? (room - convert_block_slack) / 3 : 0;
}

// Writes the conversion of in at out, which must have converted_room(in.size())
// bytes of room, and returns the number of bytes written. Bytes of the room
// past the written ones may be overwritten.
using ConvertBlock = std::size_t (*)(std::span<const unsigned char> in, unsigned char* out);

// Converts with the kernel the program chose. The command links
// choose_first_runnable.cpp: the first in priority order that this processor
// runs (the list's order is the kernels' speed as measured). Test programs
// link a choice they can set to any runnable kernel.
std::size_t convert_block(std::span<const unsigned char> in, unsigned char* out);

struct ConvertBlockKernel {
    const char* name;
    const char* needs;  // what the processor must have to run it
    ConvertBlock convert;
};

// Every kernel this processor can run, in priority order: convert_block uses
// the first.
std::span<const ConvertBlockKernel> runnable_kernels();

}  // namespace morvane
