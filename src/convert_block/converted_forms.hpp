// Every byte's converted form, for the kernels that convert a byte at a time
// by looking it up rather than by branching on it.
#pragma once

#include <cstdint>

namespace morvane::kernels {

// Each form padded to four bytes, so that one copy of a fixed size writes any
// of them, and the count of its real bytes, a 32-bit word each, so that a 386
// adds it to the output's pointer in one instruction.
struct ConvertedForms {
    unsigned char bytes[256][4];
    std::uint32_t size[256];
};

constexpr ConvertedForms make_converted_forms() {
    ConvertedForms forms{};
    for (int b = 0; b < 256; ++b) {
        forms.bytes[b][0] = static_cast<unsigned char>(b);
        forms.size[b] = 1;
    }
    forms.bytes[13][1] = 13;
    forms.bytes[13][2] = 10;
    forms.size[13] = 3;
    forms.bytes[10][0] = 13;
    forms.bytes[10][1] = 10;
    forms.size[10] = 2;
    return forms;
}

inline constexpr ConvertedForms converted_forms = make_converted_forms();

// Writes byte's converted form at o, four bytes in all, and returns the end
// of the form. The built-in, not std::memcpy, which would need <cstring>: the
// DOS build, which has no C library, compiles this too.
inline unsigned char* put_converted(unsigned char byte, unsigned char* o) {
    __builtin_memcpy(o, converted_forms.bytes[byte], 4);
    return o + converted_forms.size[byte];
}

}  // namespace morvane::kernels
