// A kernel for processors that pay for every instruction alike, as a 386
// does and DOSBox at a fixed cycle rate: eight bytes a step as two 32-bit
// words, one test on each for both line ends, a copy of each word that holds
// none and a table lookup a byte for the others. Few instructions a byte on
// prose, and not many more where every word holds a line end.
#include <cstdint>

#include "convert_block/converted_forms.hpp"
#include "convert_block/kernels.hpp"

namespace morvane::kernels {

namespace {

using Word = std::uint32_t;
constexpr std::size_t word_size = sizeof(Word);

constexpr Word every_byte(unsigned char value) { return 0x01010101u * value; }

// Nonzero if a byte of word is below 14: CR, LF or a rarer control code under
// them, which the lookup converts as it does any byte. One test for both.
constexpr Word has_byte_below_14(Word word) { return (word - every_byte(14)) & ~word & every_byte(0x80); }

// The built-ins, not std::memcpy, which would need <cstring>: a DOS build,
// which has no C library, can hold this kernel too (MORVANE_DOS_KERNEL).
Word load_word(const unsigned char* at) {
    Word word;
    __builtin_memcpy(&word, at, word_size);
    return word;
}

void store_word(unsigned char* at, Word word) { __builtin_memcpy(at, &word, word_size); }

// Writes the word read at in, whose has_byte_below_14 is low, and returns the
// end of what it wrote. Its bytes one by one, not in a loop, and inlined:
// either way costs a quarter more instructions where line ends are dense.
[[gnu::always_inline]] inline unsigned char* put_word(const unsigned char* in, Word word, Word low, unsigned char* o) {
    if (low == 0) {
        store_word(o, word);
        return o + word_size;
    }
    o = put_converted(in[0], o);
    o = put_converted(in[1], o);
    o = put_converted(in[2], o);
    return put_converted(in[3], o);
}

}  // namespace

std::size_t words32(const unsigned char* in, std::size_t size, unsigned char* out) {
    constexpr std::size_t step = 2 * word_size;
    const unsigned char* p = in;
    const unsigned char* const steps_end = in + (size - size % step);
    unsigned char* o = out;
    for (; p != steps_end; p += step) {
        const Word first = load_word(p);
        const Word second = load_word(p + word_size);
        const Word first_low = has_byte_below_14(first);
        const Word second_low = has_byte_below_14(second);
        // Prose mostly takes this way, which tests the two words as one.
        if ((first_low | second_low) == 0) {
            store_word(o, first);
            store_word(o + word_size, second);
            o += step;
            continue;
        }
        o = put_word(p, first, first_low, o);
        o = put_word(p + word_size, second, second_low, o);
    }
    for (const unsigned char* const end = in + size; p != end; ++p) {
        o = put_converted(*p, o);
    }
    return static_cast<std::size_t>(o - out);
}

}  // namespace morvane::kernels
