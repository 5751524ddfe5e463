// The table behind the kernels' paths for text dense with line ends. Each
// group of 8 input bytes is classed byte by byte as other, LF or CR, which
// makes one of 3^8 = 6561 patterns. The pattern's entry is a 32-byte shuffle
// control for a source that holds the group's 8 bytes, then a CR and an LF:
// it copies each byte of the group once, puts a CR before an LF, and a CR and
// an LF after a CR. So the group's converted bytes (at most 24) come from one
// 32-byte shuffle (AVX2, the source in both lanes), two 16-byte ones (SSSE3's
// pshufb) or three 8-byte table lookups (NEON's TBL). The last byte of the
// entry, past any converted byte, holds their count, so that one cache line
// gives both.
#pragma once

#include <cstdint>

namespace morvane {
namespace {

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

constexpr ExpandTable make_expand_table() {
    ExpandTable table{};
    for (int pattern = 0; pattern < expand_patterns; ++pattern) {
        unsigned char* control = table.control[pattern];
        int at = 0;
        int digits = pattern;
        for (unsigned char i = 0; i < expand_group; ++i, digits /= 3) {
            switch (digits % 3) {
                case 0:  // another byte: itself
                    control[at++] = i;
                    break;
                case 1:  // LF: 13 10
                    control[at++] = expand_cr_at;
                    control[at++] = i;
                    break;
                default:  // CR: 13 13 10
                    control[at++] = i;
                    control[at++] = expand_cr_at;
                    control[at++] = expand_lf_at;
                    break;
            }
        }
        const int length = at;
        while (at < 32) {
            control[at++] = 0x80;  // a zero byte, overwritten by what follows
        }
        // Bit 7 clear: the shuffle copies a byte of the group there, which
        // is past the converted bytes all the same.
        control[expand_length_at] = static_cast<unsigned char>(length);
    }
    return table;
}

inline constexpr ExpandTable expand_table = make_expand_table();

}  // namespace
}  // namespace morvane
