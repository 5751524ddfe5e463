// The SSE2 version of convert_block: sixteen bytes at a time. SSE2 is part of
// every x86-64 processor.
#include <emmintrin.h>

#include "convert_block_vectors.hpp"

namespace morvane::versions {

namespace {

struct Sse2 {
    using Vector = __m128i;
    static constexpr std::size_t width = 16;
    static Vector load(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void store(unsigned char* p, Vector v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static std::uint32_t line_ends(Vector v) {
        const Vector ends = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(13)), _mm_cmpeq_epi8(v, _mm_set1_epi8(10)));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(ends));
    }
};

}  // namespace

std::size_t sse2(const unsigned char* in, std::size_t size, unsigned char* out) {
    return convert_with_vectors<Sse2>(in, size, out);
}

}  // namespace morvane::versions
