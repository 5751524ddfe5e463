// The NEON kernel's paths through one 64-byte chunk, and the portable words
// kernel's through 8 bytes, each between llvm-mca's region markers, for
// neon_estimate.sh to estimate. Built for AArch64 only to be read as
// assembly, never run. llvm-mca reads a region as straight-line code, so
// each path is written out without a branch: a sparse chunk takes the steps
// of vector_loop.hpp's loop once per line end, and the words kernel's byte
// loop is unrolled.
#include "convert_block/neon.cpp"
#include "convert_block/portable.cpp"

#define REGION(name, ...)                                 \
    asm volatile("// LLVM-MCA-BEGIN " name ::: "memory"); \
    __VA_ARGS__;                                          \
    asm volatile("// LLVM-MCA-END " name ::: "memory")

namespace morvane::kernels {

namespace {

// A chunk with line ends below the dense count: copied whole, then each line
// end's converted form and the rest of the chunk behind it. Two steps are
// taken whatever the count, as in the loop.
// Keeps a value the region computes without a branch on it.
#define KEEP(value) asm volatile("" ::"r"(value))

// A chunk with line ends below the dense count: copied whole, then each line
// end's converted form and the rest of the chunk behind it. Two steps are
// taken whatever the count, as in the loop.
template <int line_ends>
unsigned char* sparse_chunk(const unsigned char* c, unsigned char* o) {
    static constexpr unsigned char converted_form[2][4] = {{13, 10, 0, 0}, {13, 13, 10, 0}};
    std::uint64_t ends = Neon::line_ends(c);
    KEEP(Neon::count_bits(ends));
    Neon::copy(o, c);
    std::size_t done = 0;
#pragma GCC unroll 4
    for (int step = 0; step < (line_ends > 2 ? line_ends : 2); ++step) {
        const std::size_t at = Neon::first_bit(ends);
        const std::size_t found = at < 64;
        o += at - done;
        const std::size_t is_cr = (c[at] == 13) & found;
        std::memcpy(o, converted_form[is_cr], 4);
        o += found * (2 + is_cr);
        done = at + found;
        Neon::copy(o, c + done);
        ends &= ends - 1;
    }
    return o + 64 - done;
}

// The words kernel on 8 bytes: the test for a line end, then the copy, or
// the byte table.
unsigned char* word(const unsigned char* c, unsigned char* o, bool has_line_end) {
    std::uint64_t w;
    std::memcpy(&w, c, 8);
    KEEP(has_zero_byte(w ^ every_byte(13)) | has_zero_byte(w ^ every_byte(10)));
    if (!has_line_end) {
        std::memcpy(o, &w, 8);
        return o + 8;
    }
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        std::memcpy(o, converted_forms.bytes[c[i]], 4);
        o += converted_forms.size[c[i]];
    }
    return o;
}

}  // namespace

extern "C" unsigned char* neon_paths(const unsigned char* in, std::size_t size, unsigned char* o) {
    for (std::size_t i = 0; i + 128 <= size; i += 64) {
        const unsigned char* c = in + i;
        REGION("neon-no-line-end", KEEP(Neon::line_ends(c)); Neon::copy(o, c); o += 64);
        REGION("neon-1-line-end", o = sparse_chunk<1>(c, o));
        REGION("neon-2-line-ends", o = sparse_chunk<2>(c, o));
        REGION("neon-3-line-ends", o = sparse_chunk<3>(c, o));
        REGION("neon-dense", KEEP(Neon::count_bits(Neon::line_ends(c))); o = Neon::convert_dense(c, o));
        REGION("words-no-line-end", o = word(c, o, false));
        REGION("words-line-end", o = word(c, o, true));
    }
    return o;
}

}  // namespace morvane::kernels
