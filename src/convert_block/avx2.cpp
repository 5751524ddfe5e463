// The AVX2 kernel: two 32-byte vectors to a chunk. This file is compiled for
// AVX2, BMI1 and POPCNT, which every processor with AVX2 has; dispatch.cpp
// chooses it only on processors that report all three.
#include <immintrin.h>

#include "convert_block/expand_table.hpp"
#include "convert_block/vector_loop.hpp"

namespace morvane::kernels {

namespace {

struct Avx2 {
    // Line ends in a chunk from which the expansion table is faster.
    static constexpr int dense = 6;

    using Vector = __m256i;
    static constexpr std::size_t width = 32;
    static __m256i load(const unsigned char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store(unsigned char* dst, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), v); }

    static std::uint64_t bits(__m256i low, __m256i high) {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(low))) |
               static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32;
    }

    static __m256i is_line_end(__m256i v) {
        return _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(13)), _mm256_cmpeq_epi8(v, _mm256_set1_epi8(10)));
    }

    struct Chunk {
        __m256i low, high;
    };
    static Chunk load_chunk(const unsigned char* p) { return {load(p), load(p + 32)}; }
    static __m256i part(const Chunk& chunk, std::size_t k) { return k == 0 ? chunk.low : chunk.high; }
    static void store_chunk(unsigned char* dst, Chunk chunk) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), chunk.low);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32), chunk.high);
    }

    static std::uint64_t line_ends(const Chunk& c) { return bits(is_line_end(c.low), is_line_end(c.high)); }

    static std::uint64_t crs(const Chunk& c) {
        const __m256i cr = _mm256_set1_epi8(13);
        return bits(_mm256_cmpeq_epi8(c.low, cr), _mm256_cmpeq_epi8(c.high, cr));
    }

#if defined(__x86_64__)
    static std::size_t first_bit(std::uint64_t bits) { return _tzcnt_u64(bits); }
#else
    // A 32-bit build: the 32-bit form gives 32 for a zero half.
    static std::size_t first_bit(std::uint64_t bits) {
        const unsigned low = _tzcnt_u32(static_cast<std::uint32_t>(bits));
        return low < 32 ? low : 32 + _tzcnt_u32(static_cast<std::uint32_t>(bits >> 32));
    }
#endif
    static int count_bits(std::uint64_t bits) { return __builtin_popcountll(bits); }

    static void copy(unsigned char* dst, const unsigned char* src) {
        const __m256i low = load(src);
        const __m256i high = load(src + 32);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), low);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32), high);
    }

    // A chunk dense with line ends, 8 bytes at a time through the expansion
    // table. A byte's digit is 0 for other, 1 for LF, 2 for CR: each group's
    // digits in base 3 give its entry, their sum where its bytes go.
    static unsigned char* convert_dense(const Chunk& chunk, const unsigned char* c, unsigned char* o) {
        const auto digits = [](__m256i v) {
            const __m256i lf = _mm256_and_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(10)), _mm256_set1_epi8(1));
            const __m256i cr = _mm256_and_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(13)), _mm256_set1_epi8(2));
            return _mm256_or_si256(lf, cr);
        };
        // Pairs of digits, then fours: d0 + 3 d1, then p0 + 9 p1.
        const auto fours = [](__m256i digits_of) {
            const __m256i pairs = _mm256_maddubs_epi16(digits_of, _mm256_set1_epi16(3 << 8 | 1));
            return _mm256_madd_epi16(pairs, _mm256_set1_epi32(9 << 16 | 1));
        };
        const __m256i a = digits(chunk.low);
        const __m256i b = digits(chunk.high);
        // Each group's entry: 32 (q0 + 81 q1). The packing leaves the groups
        // in the order 0 1 4 5 2 3 6 7.
        constexpr int entry = sizeof expand_table.control[0];
        const __m256i offsets = _mm256_madd_epi16(_mm256_packs_epi32(fours(a), fours(b)),
                                                  _mm256_set1_epi32((81 * entry) << 16 | entry));
        std::uint32_t offset[8];
#if defined(__x86_64__)
        // Two offsets to a general register, without a trip through memory.
        const __m128i low = _mm256_castsi256_si128(offsets);
        const __m128i high = _mm256_extracti128_si256(offsets, 1);
        const std::uint64_t pairs[4] = {
            static_cast<std::uint64_t>(_mm_cvtsi128_si64(low)),      // groups 0 and 1
            static_cast<std::uint64_t>(_mm_cvtsi128_si64(high)),     // 2 and 3
            static_cast<std::uint64_t>(_mm_extract_epi64(low, 1)),   // 4 and 5
            static_cast<std::uint64_t>(_mm_extract_epi64(high, 1)),  // 6 and 7
        };
        for (int g = 0; g < 8; g += 2) {
            offset[g] = static_cast<std::uint32_t>(pairs[g / 2]);
            offset[g + 1] = static_cast<std::uint32_t>(pairs[g / 2] >> 32);
        }
#else
        // 32-bit x86 has no 64-bit moves to general registers.
        alignas(32) std::uint32_t packed[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(packed), offsets);
        constexpr int order[8] = {0, 1, 4, 5, 2, 3, 6, 7};
        for (int g = 0; g < 8; ++g) {
            offset[g] = packed[order[g]];
        }
#endif
        // The source of a group's shuffle, in both lanes: its 8 bytes, a CR
        // and an LF.
        const __m256i added = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 13, 10, 0, 0, 0, 0, 0, 0,  //
                                               0, 0, 0, 0, 0, 0, 0, 0, 13, 10, 0, 0, 0, 0, 0, 0);
        // The groups' digit sums, a byte each, in order.
        const __m256i zero = _mm256_setzero_si256();
        const __m256i sums_a = _mm256_sad_epu8(a, zero);
        const __m256i sums_b = _mm256_sad_epu8(b, zero);
        const __m128i sums =
            _mm_packs_epi32(_mm_packs_epi32(_mm256_castsi256_si128(sums_a), _mm256_extracti128_si256(sums_a, 1)),
                            _mm_packs_epi32(_mm256_castsi256_si128(sums_b), _mm256_extracti128_si256(sums_b, 1)));
        std::uint64_t digit_sums;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&digit_sums), _mm_packus_epi16(sums, sums));
        const std::uint64_t ends = expand_group_ends(digit_sums);
        const unsigned char* table = &expand_table.control[0][0];
        // Every load of the chunk (its groups and their entries) comes before
        // its first store.
        __m256i bytes[8];
        for (int g = 0; g < 8; ++g) {
            std::int64_t group;
            std::memcpy(&group, c + 8 * g, 8);
            const __m256i source = _mm256_blend_epi32(_mm256_set1_epi64x(group), added, 0xCC);
            bytes[g] =
                _mm256_shuffle_epi8(source, _mm256_load_si256(reinterpret_cast<const __m256i*>(table + offset[g])));
        }
        for (int g = 0; g < 8; ++g) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + expand_group_start(ends, g)), bytes[g]);
        }
        return o + (ends >> 56);
    }
};

}  // namespace

std::size_t avx2(const unsigned char* in, std::size_t size, unsigned char* out) {
    return convert_with_vectors<Avx2>(in, size, out);
}

}  // namespace morvane::kernels
