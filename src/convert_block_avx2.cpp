// The AVX2 version of convert_block: thirty-two bytes at a time. This file is
// compiled for AVX2; convert_block calls it only on processors that have it.
#include <immintrin.h>

#include "convert_block_vectors.hpp"

namespace morvane::versions {

namespace {

struct Avx2 {
    using Vector = __m256i;
    static constexpr std::size_t width = 32;
    static Vector load(const unsigned char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store(unsigned char* p, Vector v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static std::uint32_t line_ends(Vector v) {
        const Vector ends =
            _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(13)), _mm256_cmpeq_epi8(v, _mm256_set1_epi8(10)));
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(ends));
    }
};

}  // namespace

std::size_t avx2(const unsigned char* in, std::size_t size, unsigned char* out) {
    return convert_with_vectors<Avx2>(in, size, out);
}

}  // namespace morvane::versions
