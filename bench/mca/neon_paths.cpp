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

// Keeps a value the region computes without a branch on it.
#define KEEP(value) asm volatile("" ::"r"(value))

// A chunk with line ends below the dense count, as vector_loop.hpp's loop
// takes it: the next chunk loaded, the chunk stored whole, then each line
// end's converted form and the rest of the chunk behind it. The first two
// steps come from the masks whatever the count; further ones from the bytes.
template <int line_ends>
[[gnu::always_inline]] inline unsigned char* sparse_chunk(const unsigned char* c, unsigned char* o) {
    const Neon::Chunk whole = Neon::load_chunk(c);
    KEEP(vgetq_lane_u64(vreinterpretq_u64_u8(Neon::load_chunk(c + 64).val[0]), 0));  // the next chunk
    std::uint64_t ends = Neon::line_ends(whole);
    KEEP(Neon::count_bits(ends));
    const std::uint64_t crs = Neon::crs(whole);
    const std::size_t at1 = Neon::first_bit(ends);
    ends &= ends - 1;
    const std::size_t at2 = Neon::first_bit(ends);
    ends &= ends - 1;
    const std::size_t found1 = at1 < 64;
    const std::size_t found2 = at2 < 64;
    const std::uint32_t is_cr1 = static_cast<std::uint32_t>(crs >> (at1 & 63)) & found1;
    const std::uint32_t is_cr2 = static_cast<std::uint32_t>(crs >> (at2 & 63)) & found2;
    const std::size_t done1 = at1 + found1;
    const std::size_t done2 = at2 + found2;
    const Neon::Chunk rest1 = Neon::load_chunk(c + done1);
    const Neon::Chunk rest2 = Neon::load_chunk(c + done2);
    Neon::store_chunk(o, whole);
    o += at1;
    store_form(o, is_cr1);
    o += found1 * (2 + is_cr1);
    Neon::store_chunk(o, rest1);
    o += at2 - done1;
    store_form(o, is_cr2);
    o += found2 * (2 + is_cr2);
    Neon::store_chunk(o, rest2);
    std::size_t done = done2;
#pragma GCC unroll 4
    for (int step = 2; step < line_ends; ++step) {
        const std::size_t at = Neon::first_bit(ends);
        o += at - done;
        const std::uint32_t is_cr = c[at] == 13;
        store_form(o, is_cr);
        o += 2 + is_cr;
        done = at + 1;
        Neon::copy(o, c + done);
        ends &= ends - 1;
    }
    return o + 64 - done;
}

// The words kernel on 8 bytes: the test for a line end, then the copy, or
// the byte table.
[[gnu::always_inline]] inline unsigned char* word(const unsigned char* c, unsigned char* o, bool has_line_end) {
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
        REGION("neon-no-line-end", KEEP(Neon::line_ends(Neon::load_chunk(c))); Neon::copy(o, c); o += 64);
        REGION("neon-1-line-end", o = sparse_chunk<1>(c, o));
        REGION("neon-2-line-ends", o = sparse_chunk<2>(c, o));
        REGION("neon-3-line-ends", o = sparse_chunk<3>(c, o));
        REGION("neon-dense", const Neon::Chunk whole = Neon::load_chunk(c);
               KEEP(Neon::count_bits(Neon::line_ends(whole))); o = Neon::convert_dense(whole, c, o));
        REGION("words-no-line-end", o = word(c, o, false));
        REGION("words-line-end", o = word(c, o, true));
    }
    return o;
}

}  // namespace morvane::kernels
