// The SSE2 operations of the vector loop: four 16-byte vectors to a chunk.
// Shared by the kernels of processors with SSE2 (sse2.cpp, and ssse3.cpp,
// which has a dense path of its own); each file is compiled for its own
// instruction set, and nothing here has external linkage.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "convert_block/kernels.hpp"

namespace morvane {
namespace {

struct Sse2 {
    // Line ends in a chunk from which the byte table is faster.
    static constexpr int dense = 8;

    using Vector = __m128i;
    static constexpr std::size_t width = 16;
    static __m128i load(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void store(unsigned char* dst, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v); }

    static std::uint64_t bits(__m128i a, __m128i b, __m128i c, __m128i d) {
        return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(a))) |
               static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(b))) << 16 |
               static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(c))) << 32 |
               static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(d))) << 48;
    }

    static __m128i is_line_end(__m128i v) {
        return _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(13)), _mm_cmpeq_epi8(v, _mm_set1_epi8(10)));
    }

    struct Chunk {
        __m128i a, b, c, d;
    };
    static Chunk load_chunk(const unsigned char* p) { return {load(p), load(p + 16), load(p + 32), load(p + 48)}; }
    static __m128i part(const Chunk& chunk, std::size_t k) {
        return k == 0 ? chunk.a : k == 1 ? chunk.b : k == 2 ? chunk.c : chunk.d;
    }
    static void store_chunk(unsigned char* dst, Chunk chunk) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), chunk.a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), chunk.b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32), chunk.c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 48), chunk.d);
    }

    static std::uint64_t line_ends(const Chunk& c) {
        return bits(is_line_end(c.a), is_line_end(c.b), is_line_end(c.c), is_line_end(c.d));
    }

    static std::uint64_t crs(const Chunk& c) {
        const __m128i cr = _mm_set1_epi8(13);
        return bits(_mm_cmpeq_epi8(c.a, cr), _mm_cmpeq_epi8(c.b, cr), _mm_cmpeq_epi8(c.c, cr), _mm_cmpeq_epi8(c.d, cr));
    }

    static std::size_t first_bit(std::uint64_t bits) {
        return bits == 0 ? 64 : static_cast<std::size_t>(__builtin_ctzll(bits));
    }

    // Without POPCNT, which not every x86-64 processor has: each byte's
    // count of the bits set in it, and their sum.
    static std::uint64_t bits_by_byte(std::uint64_t bits) {
        bits = bits - ((bits >> 1) & 0x5555555555555555u);
        bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
        return (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    }
    static int count_bits(std::uint64_t bits) {
        return static_cast<int>((bits_by_byte(bits) * 0x0101010101010101u) >> 56);
    }

    // A chunk dense with line ends: the branch-free byte table.
    static unsigned char* convert_dense(const Chunk&, const unsigned char* c, unsigned char* o) {
        return o + kernels::table(c, 64, o);
    }

    static void copy(unsigned char* dst, const unsigned char* src) {
        const __m128i a = load(src);
        const __m128i b = load(src + 16);
        const __m128i c = load(src + 32);
        const __m128i d = load(src + 48);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32), c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 48), d);
    }
};

}  // namespace
}  // namespace morvane
