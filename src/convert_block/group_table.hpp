// The table behind the dense paths of the SSSE3 and NEON kernels, the
// 16-byte form of the AVX2 kernel's expansion table (expand_table.hpp). Each
// group of 8 input bytes is classed byte by byte as other, LF or CR, which
// makes one of 3^8 = 6561 patterns. The kernel puts the group's bytes in
// lanes 0 to 7 of a vector whose lanes 8 and 9 hold 13 and 10; the pattern's
// entry holds two 16-byte shuffle controls over that vector that copy each
// byte of the group once, an LF as 13 10 and a CR as 13 13 10. So a group's
// converted bytes (at most 24) come from two 16-byte shuffles and two stores
// (SSSE3's pshufb), or from three 8-byte table lookups over the same 16
// bytes and one store (NEON's TBL, cheaper in its 8-byte form).
#pragma once

namespace morvane {
namespace {

inline constexpr int group_size = 8;
inline constexpr int group_patterns = 6561;  // 3 to the power of group_size
inline constexpr unsigned char lane_of_13 = 8;
inline constexpr unsigned char lane_of_10 = 9;

// A pattern's entry: the controls of the first and the second 16 converted
// bytes. The last control byte, for an output byte past the group's (there
// are at most 24), is the count of converted bytes (the NEON kernel reads
// it; the SSSE3 kernel counts from the group's bytes); as a control it picks
// a byte that what follows overwrites.
struct GroupEntry {
    unsigned char control[32];
};
inline constexpr int group_length_at = 31;

struct GroupTable {
    alignas(64) GroupEntry entry[group_patterns];
};

constexpr GroupTable make_group_table() {
    GroupTable table{};
    for (int pattern = 0; pattern < group_patterns; ++pattern) {
        unsigned char* control = table.entry[pattern].control;
        int at = 0;
        int digits = pattern;
        for (unsigned char i = 0; i < group_size; ++i, digits /= 3) {
            switch (digits % 3) {
                case 0:  // another byte: itself
                    control[at++] = i;
                    break;
                case 1:  // LF: 13 10
                    control[at++] = lane_of_13;
                    control[at++] = i;
                    break;
                default:  // CR: 13 13 10
                    control[at++] = i;
                    control[at++] = i;
                    control[at++] = lane_of_10;
                    break;
            }
        }
        control[group_length_at] = static_cast<unsigned char>(at);
    }
    return table;
}

inline constexpr GroupTable group_table = make_group_table();

}  // namespace
}  // namespace morvane
