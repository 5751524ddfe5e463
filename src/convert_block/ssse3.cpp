// The SSSE3 kernel: the SSE2 kernel's loop, with a path of its own for chunks
// dense with line ends: the expansion table of expand_table.hpp, each
// group's converted bytes from two 16-byte shuffles (pshufb) of its entry.
#include <tmmintrin.h>

#include "convert_block/expand_table.hpp"
#include "convert_block/sse2_ops.hpp"
#include "convert_block/vector_loop.hpp"

namespace morvane::kernels {

namespace {

struct Ssse3 : Sse2 {
    // Line ends in a chunk from which the group table is faster.
    static constexpr int dense = 6;

    // The digits of the bytes of v: 0 for other, 1 for LF, 2 for CR.
    static __m128i digits(__m128i v) {
        const __m128i lf = _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(10)), _mm_set1_epi8(1));
        const __m128i cr = _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(13)), _mm_set1_epi8(2));
        return _mm_or_si128(lf, cr);
    }

    // The digits summed by fours with the weights 1, 3, 9, 27, all times 32
    // (an entry's size), one sum to a 32-bit lane.
    static __m128i fours(__m128i digits) {
        const __m128i pairs = _mm_maddubs_epi16(digits, _mm_set1_epi16(96 << 8 | 32));
        return _mm_madd_epi16(pairs, _mm_set1_epi32(9 << 16 | 1));
    }

    // One group, in lanes 0 to 7 of source, through the entry at offset.
    static void convert_group(__m128i source, std::uint32_t offset, unsigned char* o) {
        const auto* entry = &expand_table.control[0][0] + offset;
        const __m128i first = _mm_shuffle_epi8(source, _mm_load_si128(reinterpret_cast<const __m128i*>(entry)));
        const __m128i second = _mm_shuffle_epi8(source, _mm_load_si128(reinterpret_cast<const __m128i*>(entry + 16)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), first);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), second);
    }

    // A chunk dense with line ends, 8 bytes at a time through the expansion
    // table, from the registers the loop loaded the chunk to.
    static unsigned char* convert_dense(const Chunk& chunk, const unsigned char*, unsigned char* o) {
        return convert_groups(chunk.a, chunk.b, chunk.c, chunk.d, o);
    }

    // Kept out of the loop: inlined, it slowed the loop's path for sparse
    // text by a quarter.
    [[gnu::noinline]] static unsigned char* convert_groups(__m128i a, __m128i b, __m128i c, __m128i d,
                                                           unsigned char* o) {
        const __m128i v[4] = {a, b, c, d};
        __m128i digit[4];
        for (int i = 0; i < 4; ++i) {
            digit[i] = digits(v[i]);
        }
        // The offsets of the entries of the eight groups, one to a 32-bit
        // lane: f0 + 81 f1 for each two fours.
        const __m128i pattern = _mm_set1_epi32(81 << 16 | 1);
        const __m128i offsets[2] = {_mm_madd_epi16(_mm_packs_epi32(fours(digit[0]), fours(digit[1])), pattern),
                                    _mm_madd_epi16(_mm_packs_epi32(fours(digit[2]), fours(digit[3])), pattern)};
        // The sums of the groups' digits, a byte each, in order: each
        // vector's two sums in 64-bit lanes, packed by twos.
        const __m128i zero = _mm_setzero_si128();
        const __m128i sums = _mm_packs_epi32(
            _mm_packs_epi32(_mm_sad_epu8(digit[0], zero), _mm_sad_epu8(digit[1], zero)),
            _mm_packs_epi32(_mm_sad_epu8(digit[2], zero), _mm_sad_epu8(digit[3], zero)));
        std::uint64_t digit_sums;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&digit_sums), _mm_packus_epi16(sums, sums));
        const std::uint64_t ends = expand_group_ends(digit_sums);
        // Each group's half of its vector beside 13 and 10.
        static_assert(expand_cr_at == 8 && expand_lf_at == 9);
        const __m128i crlf = _mm_set1_epi16(10 << 8 | 13);
#if defined(__x86_64__)
        // Two offsets to a general register.
        std::uint64_t words[4];
        for (int i = 0; i < 2; ++i) {
            words[2 * i] = static_cast<std::uint64_t>(_mm_cvtsi128_si64(offsets[i]));
            words[2 * i + 1] =
                static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(offsets[i], offsets[i])));
        }
        const auto offset_of = [&](int g) { return static_cast<std::uint32_t>(words[g / 2] >> (32 * (g % 2))); };
#else
        alignas(16) std::uint32_t stored[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(stored), offsets[0]);
        _mm_store_si128(reinterpret_cast<__m128i*>(stored + 4), offsets[1]);
        const auto offset_of = [&](int g) { return stored[g]; };
#endif
#pragma GCC unroll 8
        for (int g = 0; g < 8; ++g) {
            const __m128i source = g % 2 ? _mm_unpackhi_epi64(v[g / 2], crlf) : _mm_unpacklo_epi64(v[g / 2], crlf);
            convert_group(source, offset_of(g), o + expand_group_start(ends, g));
        }
        return o + (ends >> 56);
    }
};

}  // namespace

std::size_t ssse3(const unsigned char* in, std::size_t size, unsigned char* out) {
    return convert_with_vectors<Ssse3>(in, size, out);
}

}  // namespace morvane::kernels
