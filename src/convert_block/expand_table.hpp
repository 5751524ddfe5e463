// The table behind the kernels' paths for text dense with line ends. Each
// group of 8 input bytes is classed byte by byte as other, LF or CR, which
// makes one of 3^8 = 6561 patterns. The pattern's entry is a 32-byte shuffle
// control for a source that holds the group's 8 bytes, then a CR and an LF:
// it copies each byte of the group once, puts a CR before an LF, and a CR and
// an LF after a CR. So the group's converted bytes (at most 24) come from one
// 32-byte shuffle (AVX2, the source in both lanes), two 16-byte ones (SSSE3's
// pshufb) or three 8-byte table lookups (NEON's TBL). The last byte of the
// entry, past any converted byte, holds their count for the NEON path, in
// the same cache line; the x86 paths compute it (expand_group_ends).
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvane {

inline constexpr int expand_group = 8;
inline constexpr int expand_patterns = 6561;  // 3 to the power of expand_group

// Where the shuffle's source holds the CR and the LF it adds.
inline constexpr unsigned char expand_cr_at = 8;
inline constexpr unsigned char expand_lf_at = 9;

// Where an entry keeps the count of the group's converted bytes.
inline constexpr int expand_length_at = 31;

struct ExpandTable {
    alignas(64) unsigned char control[expand_patterns][32];
};

// Defined once, in expand_table.cpp, which is built without instruction-set
// flags: each kernel that reads it is built for its own.
extern const ExpandTable expand_table;

namespace {

// Where each of a chunk's eight groups' converted bytes end, byte g for group
// g, from the sums of their digits (1 for an LF, 2 for a CR), byte g for group
// g: a group converts to 8 bytes and one more per digit. The ends are at most
// 8 * 24, so no byte carries into the next. Computed from the chunk's own
// bytes, no store address waits on a load from the table.
inline std::uint64_t expand_group_ends(std::uint64_t digit_sums) {
    return (digit_sums + 0x0808080808080808u) * 0x0101010101010101u;
}

// Where group g's converted bytes start, from expand_group_ends.
inline std::size_t expand_group_start(std::uint64_t ends, int g) {
    return g == 0 ? 0 : static_cast<unsigned char>(ends >> (8 * (g - 1)));
}

}  // namespace

}  // namespace morvane
