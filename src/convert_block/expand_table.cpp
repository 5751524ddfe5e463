// The expansion table of expand_table.hpp, computed by the compiler.
#include "convert_block/expand_table.hpp"

namespace morvane {

namespace {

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

}  // namespace

constinit const ExpandTable expand_table = make_expand_table();

}  // namespace morvane
