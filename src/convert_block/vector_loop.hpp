// The 64-byte chunk loop behind the vector kernels (SSE2, SSSE3, AVX2 and
// NEON). Each kernel's file is compiled for its own instruction set and
// includes this with its vector operations. Nothing here has external linkage
// and the files use no library templates, so no code built for one
// instruction set can be picked by the linker for a caller in another file.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "convert_block/kernels.hpp"

namespace morvane {
namespace {

// The bytes of input that the loop takes at a time.
constexpr std::size_t chunk_size = 64;

// The converted forms of a chunk of CRs and of a chunk of LFs.
struct ConvertedRuns {
    unsigned char crs[3 * chunk_size];
    unsigned char lfs[2 * chunk_size];
};

constexpr ConvertedRuns make_converted_runs() {
    ConvertedRuns runs{};
    for (std::size_t i = 0; i < chunk_size; ++i) {
        runs.crs[3 * i] = 13;
        runs.crs[3 * i + 1] = 13;
        runs.crs[3 * i + 2] = 10;
        runs.lfs[2 * i] = 13;
        runs.lfs[2 * i + 1] = 10;
    }
    return runs;
}

inline constexpr ConvertedRuns converted_runs = make_converted_runs();

// Ops provides, for a chunk of chunk_size bytes at p made of vectors:
//   Vector                       the type of a vector register
//   std::size_t width            the bytes of a Vector (chunk_size / width of them make a chunk)
//   Chunk                        the type of a chunk in registers
//   Vector load(p)               width bytes at p, unaligned
//   void store(dst, vector)      writes them at dst, unaligned
//   Chunk load_chunk(p)          the chunk_size bytes at p, unaligned, in registers
//   Vector part(chunk, k)        the chunk's kth vector, bytes k * width on
//   void store_chunk(dst, chunk) writes the chunk at dst, unaligned
//   void copy(dst, src)          copies chunk_size bytes, unaligned
//   std::uint64_t line_ends(chunk)  bit i set if byte i is CR or LF
//   std::uint64_t crs(chunk)     bit i set if byte i is CR
//   std::size_t first_bit(bits)  index of the lowest set bit, chunk_size if none
//   int count_bits(bits)         number of set bits
//   std::uint64_t bits_by_byte(bits)  optional: each byte's count of its set bits, for kernels without a bit count
//   int dense                    line ends in a chunk from which convert_dense is faster
//   convert_dense(chunk, p, o)   converts the chunk, loaded from p, to o; returns the end of what it wrote
//
// Most chunks of text hold two line ends or fewer, and take one way through
// the same stores, with no branch on how many or which (convert_sparse); a chunk
// without any that follows another without any is copied. The rest branch:
// a chunk made only of CRs or only of LFs gets its converted form from a
// ready copy; another with many line ends goes through the kernel's dense
// path, and one with a few through convert_few.
//
// A load behind a store whose address is not known yet waits for it, so each
// path takes its loads of a chunk before its first store, and every chunk is
// loaded before the stores of the one before it.

// Writes the converted form of an LF (13 10) or a CR (13 13 10) at o, and a
// byte of scratch.
inline void store_form(unsigned char* o, std::uint32_t is_cr) {
    static_assert(std::endian::native == std::endian::little, "the forms are written as little-endian words");
    const std::uint32_t form = 0x0A0D0Du >> (8 - 8 * is_cr);
    std::memcpy(o, &form, 4);
}

// Whether bits has two bits set or fewer.
inline bool at_most_two(std::uint64_t bits) {
    bits &= bits - 1;
    return (bits & (bits - 1)) == 0;
}

// The bytes the line ends in the first bytes of a chunk (a multiple of 8)
// add to its converted form: two for each CR (its bit set in crs as in
// ends), one for each LF. A kernel without a bit count of its own counts the
// bits of each byte (Ops::bits_by_byte); their sums by eights come from one
// multiplication, at most 16 to a byte and 128 in all, so no byte carries.
template <class Ops>
std::size_t added_in_first(std::uint64_t ends, std::uint64_t crs, std::size_t bytes) {
    if constexpr (requires { Ops::bits_by_byte(ends); }) {
        const std::uint64_t sums = (Ops::bits_by_byte(ends) + Ops::bits_by_byte(crs)) * 0x0101010101010101u;
        return static_cast<std::size_t>((sums >> (bytes - 8)) & 0xFF);
    } else {
        const std::uint64_t first = bytes < chunk_size ? (std::uint64_t{1} << bytes) - 1 : ~std::uint64_t{0};
        return static_cast<std::size_t>(Ops::count_bits(ends & first) + Ops::count_bits(crs & first));
    }
}

// A chunk with at most two line ends, in registers and at c, with its CRs in
// crs, written at o with the same stores whatever it holds: the chunk's
// vectors, each moved on by the bytes the line ends before it add; then for
// each line end 13 10 (four bytes, two of them scratch) and the vector after
// it, which puts back the bytes that the stores before wrote over. Both are
// placed by where the line end's form ends, and neither depends on which line
// end it is: 13 10 is an LF's whole form, and a CR's after the CR itself,
// which the stores before put in place. So nothing is loaded but the chunk's
// bytes, and whether a line end is a CR only moves what follows it. A line end
// the chunk lacks is taken at the chunk's end, as an LF: its 13 10 and vector
// fall past the chunk's converted bytes, as scratch. Returns the end of those
// bytes; at most width + 3 bytes past it are written.
template <class Ops>
unsigned char* convert_sparse(const typename Ops::Chunk& chunk, std::uint64_t ends, std::uint64_t crs,
                              const unsigned char* c, unsigned char* o) {
    constexpr std::size_t width = Ops::width;
    constexpr int slots = 2;
    using Vector = typename Ops::Vector;
    unsigned char* form_end[slots];  // the end of each line end's converted form
    Vector after[slots];
    std::size_t added = 0;  // by the line ends up to this one
    std::uint64_t rest = ends;
#pragma GCC unroll 2
    for (int s = 0; s < slots; ++s) {
        const std::size_t at = Ops::first_bit(rest);  // chunk_size for a missing line end
        added += 1 + ((crs & rest & (std::uint64_t{0} - rest)) != 0);
        form_end[s] = o + at + 1 + added;
        after[s] = Ops::load(c + at + 1);
        rest &= rest - 1;
    }
    Ops::store(o, Ops::part(chunk, 0));
#pragma GCC unroll 4
    for (std::size_t k = 1; k < chunk_size / width; ++k) {
        Ops::store(o + k * width + added_in_first<Ops>(ends, crs, k * width), Ops::part(chunk, k));
    }
    static_assert(std::endian::native == std::endian::little, "13 10 is written as a little-endian word");
    const std::uint32_t cr_lf = 0x0A0D;
#pragma GCC unroll 2
    for (int s = 0; s < slots; ++s) {
        std::memcpy(form_end[s] - 2, &cr_lf, 4);
        Ops::store(form_end[s], after[s]);
    }
    return o + chunk_size + added_in_first<Ops>(ends, crs, chunk_size);
}

// A chunk with three line ends or more, but not so many that the dense path
// is faster. The chunk is copied whole, and for every line end in it the
// line end's converted bytes are written and the rest of the chunk is copied
// again behind them; what the copies put past the chunk's end is overwritten
// by what follows.
template <class Ops>
unsigned char* convert_few(const typename Ops::Chunk& chunk, std::uint64_t ends, const unsigned char* c,
                           unsigned char* o) {
    const std::size_t at1 = Ops::first_bit(ends);
    ends &= ends - 1;
    const std::size_t at2 = Ops::first_bit(ends);
    ends &= ends - 1;
    const std::uint32_t is_cr1 = c[at1] == 13;
    const std::uint32_t is_cr2 = c[at2] == 13;
    const std::size_t done1 = at1 + 1;
    const std::size_t done2 = at2 + 1;
    const auto rest1 = Ops::load_chunk(c + done1);
    const auto rest2 = Ops::load_chunk(c + done2);
    Ops::store_chunk(o, chunk);
    o += at1;
    store_form(o, is_cr1);
    o += 2 + is_cr1;
    Ops::store_chunk(o, rest1);
    o += at2 - done1;
    store_form(o, is_cr2);
    o += 2 + is_cr2;
    Ops::store_chunk(o, rest2);
    std::size_t done = done2;  // bytes of this chunk already in place at o
    // The third line end and any after it, one at a time.
    while (ends != 0) {
        const std::size_t at = Ops::first_bit(ends);
        o += at - done;
        const std::uint32_t is_cr = c[at] == 13;
        store_form(o, is_cr);
        o += 2 + is_cr;
        done = at + 1;
        Ops::copy(o, c + done);
        ends &= ends - 1;
    }
    return o + (chunk_size - done);
}

template <class Ops>
std::size_t convert_with_vectors(const unsigned char* in, std::size_t size, unsigned char* out) {
    if (size < 2 * chunk_size) {
        return kernels::table(in, size, out);
    }
    unsigned char* o = out;
    std::size_t i = 0;
    // A chunk's paths read up to a chunk past it, so the loop stops two
    // chunks before the end.
    auto next = Ops::load_chunk(in);
    // The line ends of the chunk before; for the first chunk, as if the one
    // before had some, so that it is not copied as a run without any.
    std::uint64_t last_ends = 1;
    for (; i + 2 * chunk_size <= size; i += chunk_size) {
        const unsigned char* c = in + i;
        const auto chunk = next;
        next = Ops::load_chunk(c + chunk_size);
        const std::uint64_t ends = Ops::line_ends(chunk);
        // Text without line ends is copied. A single chunk without any goes
        // the sparse way: in text of short lines, where one chunk in ten or
        // so has none, a branch on it alone would often be guessed wrong.
        if ((ends | last_ends) == 0) {
            Ops::copy(o, c);
            o += chunk_size;
            continue;
        }
        last_ends = ends;
        // Dense chunks first, so that they pay for no other test: in the
        // other order NEON's loop runs short of registers, and dense text
        // takes a tenth longer.
        if (Ops::count_bits(ends) >= Ops::dense) {
            if (ends == ~std::uint64_t{0}) {
                const std::uint64_t crs = Ops::crs(chunk);
                if (crs == ~std::uint64_t{0}) {
                    for (std::size_t k = 0; k < 3; ++k) {
                        Ops::copy(o + k * chunk_size, converted_runs.crs + k * chunk_size);
                    }
                    o += 3 * chunk_size;
                    continue;
                }
                if (crs == 0) {
                    for (std::size_t k = 0; k < 2; ++k) {
                        Ops::copy(o + k * chunk_size, converted_runs.lfs + k * chunk_size);
                    }
                    o += 2 * chunk_size;
                    continue;
                }
            }
            o = Ops::convert_dense(chunk, c, o);
            continue;
        }
        if (at_most_two(ends)) {
            o = convert_sparse<Ops>(chunk, ends, Ops::crs(chunk), c, o);
            continue;
        }
        o = convert_few<Ops>(chunk, ends, c, o);
    }
    return static_cast<std::size_t>(o - out) + kernels::table(in + i, size - i, o);
}

}  // namespace
}  // namespace morvane
