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

// The converted forms of a run of 64 CRs and of 64 LFs.
struct ConvertedRuns {
    unsigned char crs[3 * 64];
    unsigned char lfs[2 * 64];
};

constexpr ConvertedRuns make_converted_runs() {
    ConvertedRuns runs{};
    for (int i = 0; i < 64; ++i) {
        runs.crs[3 * i] = 13;
        runs.crs[3 * i + 1] = 13;
        runs.crs[3 * i + 2] = 10;
        runs.lfs[2 * i] = 13;
        runs.lfs[2 * i + 1] = 10;
    }
    return runs;
}

inline constexpr ConvertedRuns converted_runs = make_converted_runs();

// Ops provides, for a chunk of 64 bytes at p:
//   Chunk load_chunk(p)          the 64 bytes at p, unaligned, in registers
//   void store_chunk(dst, chunk) writes them at dst, unaligned
//   void copy(dst, src)          copies 64 bytes, unaligned
//   std::uint64_t line_ends(chunk)  bit i set if byte i is CR or LF
//   std::uint64_t crs(chunk)     bit i set if byte i is CR
//   std::size_t first_bit(bits)  index of the lowest set bit, 64 if none
//   int count_bits(bits)         number of set bits
//   int dense                    line ends in a chunk from which convert_dense is faster
//   convert_dense(chunk, p, o)   converts the chunk, loaded from p, to o; returns the end of what it wrote
//
// A chunk made only of CRs or only of LFs gets its converted form from a
// ready copy; another with many line ends goes through the kernel's dense
// path. Otherwise the chunk is copied whole, and for every line end in it
// the line end's converted bytes are written and the rest of the chunk is
// copied again behind them; what the copies put past the chunk's end is
// overwritten by what follows.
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

template <class Ops>
std::size_t convert_with_vectors(const unsigned char* in, std::size_t size, unsigned char* out) {
    constexpr std::size_t chunk = 64;
    if (size < 2 * chunk) {
        return kernels::table(in, size, out);
    }
    unsigned char* o = out;
    std::size_t i = 0;
    // The rest of a chunk is copied from up to 64 bytes further on, so the
    // loop stops two chunks before the end.
    auto next = Ops::load_chunk(in);
    for (; i + 2 * chunk <= size; i += chunk) {
        const unsigned char* c = in + i;
        const auto whole = next;
        next = Ops::load_chunk(c + chunk);
        std::uint64_t ends = Ops::line_ends(whole);
        if (ends == 0) {
            Ops::copy(o, c);
            o += chunk;
            continue;
        }
        if (ends == ~std::uint64_t{0}) {
            const std::uint64_t crs = Ops::crs(whole);
            if (crs == ~std::uint64_t{0}) {
                Ops::copy(o, converted_runs.crs);
                Ops::copy(o + 64, converted_runs.crs + 64);
                Ops::copy(o + 128, converted_runs.crs + 128);
                o += 3 * chunk;
                continue;
            }
            if (crs == 0) {
                Ops::copy(o, converted_runs.lfs);
                Ops::copy(o + 64, converted_runs.lfs + 64);
                o += 2 * chunk;
                continue;
            }
        }
        if (Ops::count_bits(ends) >= Ops::dense) {
            o = Ops::convert_dense(whole, c, o);
            continue;
        }
        // The chunk has a first line end. Most chunks of text have one or
        // two, so the second step is taken without a branch on whether there
        // is one: if not, it moves o to the chunk's end and writes only
        // scratch bytes past it.
        const std::uint64_t crs = Ops::crs(whole);
        const std::size_t at1 = Ops::first_bit(ends);
        ends &= ends - 1;
        const std::size_t at2 = Ops::first_bit(ends);  // 64 if there is none
        ends &= ends - 1;
        const std::size_t found2 = at2 < chunk;
        const std::uint32_t is_cr1 = static_cast<std::uint32_t>(crs >> at1) & 1;
        const std::uint32_t is_cr2 = static_cast<std::uint32_t>(crs >> (at2 & (chunk - 1))) & found2;
        const std::size_t done1 = at1 + 1;
        const std::size_t done2 = at2 + found2;
        const auto rest1 = Ops::load_chunk(c + done1);
        const auto rest2 = Ops::load_chunk(c + done2);
        Ops::store_chunk(o, whole);
        o += at1;
        store_form(o, is_cr1);
        o += 2 + is_cr1;
        Ops::store_chunk(o, rest1);
        o += at2 - done1;
        store_form(o, is_cr2);
        o += found2 * (2 + is_cr2);
        Ops::store_chunk(o, rest2);
        std::size_t done = done2;  // bytes of this chunk already in place at o
        // Any further line end, one at a time.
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
        o += chunk - done;
    }
    return static_cast<std::size_t>(o - out) + kernels::table(in + i, size - i, o);
}

}  // namespace
}  // namespace morvane
