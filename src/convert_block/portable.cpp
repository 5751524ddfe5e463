// The kernels that run on any processor: a branch-free byte loop, and one
// that skips eight bytes at a time where there is no line end.
#include <cstdint>
#include <cstring>

#include "convert_block/converted_forms.hpp"
#include "convert_block/kernels.hpp"

namespace morvane::kernels {

// Without a branch on the byte, so that text full of line ends costs the
// same as any other.
std::size_t table(const unsigned char* in, std::size_t size, unsigned char* out) {
    unsigned char* o = out;
    for (std::size_t i = 0; i < size; ++i) {
        o = put_converted(in[i], o);
    }
    return static_cast<std::size_t>(o - out);
}

namespace {

constexpr std::uint64_t every_byte(unsigned char value) { return 0x0101010101010101u * value; }

// Nonzero if any byte of word is zero. Exact for the word as a whole; which
// bit is set is not used, so the byte order does not matter.
constexpr std::uint64_t has_zero_byte(std::uint64_t word) { return (word - every_byte(1)) & ~word & every_byte(0x80); }

}  // namespace

std::size_t words(const unsigned char* in, std::size_t size, unsigned char* out) {
    constexpr std::size_t width = sizeof(std::uint64_t);
    unsigned char* o = out;
    std::size_t i = 0;
    for (; i + width <= size; i += width) {
        std::uint64_t word;
        std::memcpy(&word, in + i, width);
        if (has_zero_byte(word ^ every_byte(13)) | has_zero_byte(word ^ every_byte(10))) {
            o += table(in + i, width, o);
        } else {
            std::memcpy(o, &word, width);
            o += width;
        }
    }
    return static_cast<std::size_t>(o - out) + table(in + i, size - i, o);
}

}  // namespace morvane::kernels
