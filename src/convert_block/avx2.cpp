// The AVX2 kernel: two 32-byte vectors to a chunk. This
// file is compiled for AVX2, BMI1 and POPCNT, which every processor with AVX2
// has; dispatch.cpp chooses it only on processors that report all three.
#include <immintrin.h>

#include "convert_block/vector_loop.hpp"

namespace morvane::kernels {

namespace {

struct Avx2 {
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

    static std::size_t first_bit(std::uint64_t bits) { return _tzcnt_u64(bits); }
    static int count_bits(std::uint64_t bits) { return static_cast<int>(_mm_popcnt_u64(bits)); }

    static void copy(unsigned char* dst, const unsigned char* src) {
        const __m256i low = load(src);
        const __m256i high = load(src + 32);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), low);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32), high);
    }
};

}  // namespace

std::size_t avx2(const unsigned char* in, std::size_t size, unsigned char* out) {
    return convert_with_vectors<Avx2>(in, size, out);
}

}  // namespace morvane::kernels
