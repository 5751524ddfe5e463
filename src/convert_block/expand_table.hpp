// The table behind the AVX2 kernel's path for text dense with line ends. Each
// group of 8 input bytes is classed byte by byte as other, LF or CR, which
// makes one of 3^8 = 6561 patterns. The pattern's entry is a 32-byte shuffle
// control that copies each byte of the group once, an LF twice and a CR three
// times; bits 4 to 6 of a control byte, which the shuffle ignores, hold the
// value to exclusive-or into that output byte: 7 turns the first copy of an
// LF into a CR (10 ^ 7 = 13) and the third copy of a CR into an LF. So the
// group's converted bytes (at most 24) come from one shuffle, a shift, a mask
// and an exclusive-or. The count of those bytes stands in a table of its own,
// small enough to stay in the nearest cache: the next group's store waits
// for it.
#pragma once

#include <cstdint>

namespace morvane {
namespace {

inline constexpr int expand_group = 8;
inline constexpr int expand_patterns = 6561;  // 3 to the power of expand_group

struct ExpandTable {
    alignas(32) unsigned char control[expand_patterns][32];
    unsigned char length[expand_patterns];
};

constexpr ExpandTable make_expand_table() {
    constexpr unsigned char flip = 7 << 4;  // exclusive-or 7 into this byte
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
                    control[at++] = i | flip;
                    control[at++] = i;
                    break;
                default:  // CR: 13 13 10
                    control[at++] = i;
                    control[at++] = i;
                    control[at++] = i | flip;
                    break;
            }
        }
        table.length[pattern] = static_cast<unsigned char>(at);
        while (at < 32) {
            control[at++] = 0x80;  // a zero byte, overwritten by what follows
        }
    }
    return table;
}

inline constexpr ExpandTable expand_table = make_expand_table();

}  // namespace
}  // namespace morvane
