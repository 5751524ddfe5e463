// The AVX2 kernel: two 32-byte vectors to a chunk. This
// file is compiled for AVX2, BMI1 and POPCNT, which every processor with AVX2
// has; dispatch.cpp chooses it only on processors that report all three.
#include <immintrin.h>

#include "convert_block/expand_table.hpp"
#include "convert_block/vector_loop.hpp"

namespace morvane::kernels {

namespace {

struct Avx2 {
    // Line ends in a chunk from which the expansion table is faster.
    static constexpr int dense = 6;

    static __m256i load(const unsigned char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

    static std::uint64_t bits(__m256i low, __m256i high) {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(low))) |
               static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32;
    }

    static __m256i is_line_end(__m256i v) {
        return _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(13)), _mm256_cmpeq_epi8(v, _mm256_set1_epi8(10)));
    }

    static std::uint64_t line_ends(const unsigned char* p) {
        return bits(is_line_end(load(p)), is_line_end(load(p + 32)));
    }

    static std::uint64_t crs(const unsigned char* p) {
        const __m256i cr = _mm256_set1_epi8(13);
        return bits(_mm256_cmpeq_epi8(load(p), cr), _mm256_cmpeq_epi8(load(p + 32), cr));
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
    // table. Every group's pattern is found with vector arithmetic (the class
    // of a byte, 0 for other, 1 for LF, 2 for CR, is its base-3 digit), and
    // every load of the chunk comes before its first store.
    static unsigned char* convert_dense(const unsigned char* c, unsigned char* o) {
        const __m256i a = load(c);
        const __m256i b = load(c + 32);
        const auto digits = [](__m256i v) {
            const __m256i lf = _mm256_and_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(10)), _mm256_set1_epi8(1));
            const __m256i cr = _mm256_and_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(13)), _mm256_set1_epi8(2));
            // Pairs of digits, then fours: d0 + 3 d1, then p0 + 9 p1.
            const __m256i pairs = _mm256_maddubs_epi16(_mm256_or_si256(lf, cr), _mm256_set1_epi16(3 << 8 | 1));
            return _mm256_madd_epi16(pairs, _mm256_set1_epi32(9 << 16 | 1));
        };
        // Each group's pattern: q0 + 81 q1. The packing leaves the groups in
        // the order 0 1 4 5 2 3 6 7.
        const __m256i patterns =
            _mm256_madd_epi16(_mm256_packs_epi32(digits(a), digits(b)), _mm256_set1_epi32(81 << 16 | 1));
        alignas(32) std::uint32_t pattern[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(pattern), patterns);
        constexpr int order[8] = {0, 1, 4, 5, 2, 3, 6, 7};

        __m256i sources[8];
        for (int g = 0; g < 8; ++g) {
            sources[g] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 8 * g)));
        }
        for (int g = 0; g < 8; ++g) {
            const std::uint32_t p = pattern[order[g]];
            const __m256i control = _mm256_load_si256(reinterpret_cast<const __m256i*>(expand_table.control[p]));
            const __m256i flips = _mm256_and_si256(_mm256_srli_epi16(control, 4), _mm256_set1_epi8(7));
            const __m256i bytes = _mm256_xor_si256(_mm256_shuffle_epi8(sources[g], control), flips);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), bytes);
            o += expand_table.length[p];
        }
        return o;
    }
};

}  // namespace

std::size_t avx2(const unsigned char* in, std::size_t size, unsigned char* out) {
    return convert_with_vectors<Avx2>(in, size, out);
}

}  // namespace morvane::kernels
