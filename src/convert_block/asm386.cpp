// A kernel for the 386 as DOSBox runs it at a fixed cycle rate, where every
// instruction costs about one cycle whatever it is and a string move's
// repeats one a 32-bit word: fewest instructions a byte is fastest. Sixteen
// bytes a step in one test of four words for a byte below 14 (CR, LF, the
// rarer control codes under them, and by a false alarm a byte of 142 or
// more), copied by `movsl` where there is none; in a step with one, its word
// found, the bytes before that byte copied, and its form written from the
// converted forms. Where line ends come in runs shorter than a step, two in a
// row, the bytes that follow go a byte at a time through the converted forms.
// A search by `repne scasb` finds one value only: one for CR and one for LF
// cost more a byte than the step's test.
//
// The same code builds as 16-bit code for DOS and as 32- and 64-bit code, so
// that the kernel tests run it on Linux. On processors that predict branches
// and run several instructions at once the word kernels are faster, so the
// build's list (cmake/kernels.cmake) puts it last; the DOS build runs it.
#include <cstddef>
#include <cstdint>

#include "convert_block/converted_forms.hpp"
#include "convert_block/kernels.hpp"

namespace morvane::kernels {

namespace {

constexpr std::uint32_t every_byte(unsigned char value) { return 0x01010101u * value; }
constexpr std::size_t step = 16;
// Runs shorter than a step, two in a row, and the bytes that follow go a
// byte at a time, a stretch of this many (a multiple of 4).
constexpr std::ptrdiff_t shortest_run = 16;
constexpr std::size_t stretch = 32;

// Converts from p, by steps, while p is before limit, which is at least a
// step before the input's end. Stops at limit or past it, or right after a
// line end whose run from line was shorter than shortest_run, with line left
// as it was; after a longer run, line moves past its line end. The
// instructions' 32-bit forms, so that 16-bit code addresses by the 32-bit
// registers as the rest of the program does.
[[gnu::always_inline]] inline void convert_runs(const unsigned char*& p, unsigned char*& o, const unsigned char*& line,
                                                const unsigned char* limit) {
    const ConvertedForms* const forms = &converted_forms;
    std::uintptr_t a, b, c, d;
// The exact test of the word at p, on to 3 with its result where it has a
// byte below 14, or else the word copied.
#define MORVANE_TEST_WORD \
    "mov (%[p]), %k[a]\n\t" \
    "lea -%c[fourteen](%[a]), %k[b]\n\t" \
    "not %k[a]\n\t" \
    "and %k[b], %k[a]\n\t" \
    "and %[tops], %k[a]\n\t" \
    "jnz 3f\n\t" \
    "movsl %%ds:(%[p]), %%es:(%[o])\n\t"
    asm volatile(
        "1:\n\t"
        "mov (%[p]), %k[a]\n\t"
        "mov 4(%[p]), %k[b]\n\t"
        "mov 8(%[p]), %k[c]\n\t"
        "mov 12(%[p]), %k[d]\n\t"
        "sub %[fourteen], %k[a]\n\t"
        "sub %[fourteen], %k[b]\n\t"
        "sub %[fourteen], %k[c]\n\t"
        "sub %[fourteen], %k[d]\n\t"
        "or %k[b], %k[a]\n\t"
        "or %k[d], %k[c]\n\t"
        "or %k[c], %k[a]\n\t"
        "test %[tops], %k[a]\n\t"
        "jnz 2f\n\t"
        "movsl %%ds:(%[p]), %%es:(%[o])\n\t"
        "movsl %%ds:(%[p]), %%es:(%[o])\n\t"
        "movsl %%ds:(%[p]), %%es:(%[o])\n\t"
        "movsl %%ds:(%[p]), %%es:(%[o])\n\t"
        "cmp %[limit], %[p]\n\t"
        "jb 1b\n\t"
        "jmp 9f\n"
        // The step's words one by one, up to the first with a byte below
        // 14 (by the exact test); if none, bytes of 142 or more stopped it.
        "2:\n\t"
        MORVANE_TEST_WORD
        MORVANE_TEST_WORD
        MORVANE_TEST_WORD
        MORVANE_TEST_WORD
        "cmp %[limit], %[p]\n\t"
        "jb 1b\n\t"
        "jmp 9f\n"
        // The word copied whole, then at its first byte below 14 (the
        // test's lowest bit is exact) that byte's form, after which the
        // run goes on.
        "3:\n\t"
        "bsf %k[a], %k[c]\n\t"
        "shr $3, %k[c]\n\t"
        "mov (%[p]), %k[a]\n\t"
        "mov %k[a], (%[o])\n\t"
        "add %[c], %[p]\n\t"
        "add %[c], %[o]\n\t"
        "movzbl (%[p]), %k[c]\n\t"
        "mov %[forms], %[d]\n\t"
        "mov (%[d],%[c],4), %k[a]\n\t"
        "mov %k[a], (%[o])\n\t"
        "mov %c[sizes](%[d],%[c],4), %k[a]\n\t"
        "add %[a], %[o]\n\t"
        "inc %[p]\n\t"
        "mov %[p], %[a]\n\t"
        "sub %[line], %[a]\n\t"
        "cmp %[shortest], %[a]\n\t"
        "jb 9f\n\t"
        "mov %[p], %[line]\n\t"
        "cmp %[limit], %[p]\n\t"
        "jb 1b\n"
        "9:"
        : [p] "+S"(p), [o] "+D"(o), [line] "+m"(line), [a] "=&r"(a), [b] "=&r"(b), [c] "=&r"(c), [d] "=&r"(d)
        : [limit] "m"(limit), [forms] "m"(forms), [sizes] "i"(offsetof(ConvertedForms, size)),
          [fourteen] "i"(every_byte(14)),
          [tops] "i"(every_byte(0x80)), [shortest] "i"(shortest_run)
        : "cc", "memory");
#undef MORVANE_TEST_WORD
}

}  // namespace

std::size_t asm386(const unsigned char* in, std::size_t size, unsigned char* out) {
    const unsigned char* p = in;
    const unsigned char* const end = in + size;
    unsigned char* o = out;
    const unsigned char* const steps_end = size >= step ? end - (step - 1) : in;
    const unsigned char* line = p;  // past the last line end
    const unsigned char* short_end = nullptr;  // past the last short run
    while (p < steps_end) {
        convert_runs(p, o, line, steps_end);
        if (p >= steps_end) {
            break;
        }
        // A short run. After two in a row (no line end since the last moved
        // line), the bytes that follow go a byte at a time.
        if (line == short_end && static_cast<std::size_t>(end - p) > stretch) {
            for (const unsigned char* const stop = p + stretch; p != stop; p += 4) {
                o = put_converted(p[0], o);
                o = put_converted(p[1], o);
                o = put_converted(p[2], o);
                o = put_converted(p[3], o);
            }
        }
        line = p;
        short_end = p;
    }
    for (; p != end; ++p) {
        o = put_converted(*p, o);
    }
    return static_cast<std::size_t>(o - out);
}

}  // namespace morvane::kernels
