// The NEON kernel for AArch64, where NEON is part of every processor: four
// 16-byte vectors to a chunk, and for chunks dense with line ends the
// expansion table of expand_table.hpp with NEON's table lookup (TBL) as the
// shuffle.
#include <arm_neon.h>

#include "convert_block/expand_table.hpp"
#include "convert_block/vector_loop.hpp"

namespace morvane::kernels {

namespace {

struct Neon {
    // Line ends in a chunk from which the group table is faster.
    static constexpr int dense = 5;

    // One bit per byte of four comparison results (each byte 0 or 0xFF),
    // bit i for byte i of the chunk: each byte keeps its bit of a byte-sized
    // mask, and three rounds of pairwise sums put the chunk's 64 bits together.
    static std::uint64_t bits(uint8x16_t a, uint8x16_t b, uint8x16_t c, uint8x16_t d) {
        const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
        const uint8x16_t ab = vpaddq_u8(vandq_u8(a, weights), vandq_u8(b, weights));
        const uint8x16_t cd = vpaddq_u8(vandq_u8(c, weights), vandq_u8(d, weights));
        const uint8x16_t abcd = vpaddq_u8(ab, cd);
        return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(abcd, abcd)), 0);
    }

    static uint8x16_t is_line_end(uint8x16_t v) {
        return vorrq_u8(vceqq_u8(v, vdupq_n_u8(13)), vceqq_u8(v, vdupq_n_u8(10)));
    }

    using Vector = uint8x16_t;
    static constexpr std::size_t width = 16;
    static uint8x16_t load(const unsigned char* p) { return vld1q_u8(p); }
    static void store(unsigned char* dst, uint8x16_t v) { vst1q_u8(dst, v); }
    using Chunk = uint8x16x4_t;
    static uint8x16_t part(const Chunk& chunk, std::size_t k) { return chunk.val[k]; }
    static Chunk load_chunk(const unsigned char* p) { return vld1q_u8_x4(p); }
    static void store_chunk(unsigned char* dst, Chunk chunk) { vst1q_u8_x4(dst, chunk); }

    static std::uint64_t line_ends(const Chunk& v) {
        return bits(is_line_end(v.val[0]), is_line_end(v.val[1]), is_line_end(v.val[2]), is_line_end(v.val[3]));
    }

    static std::uint64_t crs(const Chunk& v) {
        const uint8x16_t cr = vdupq_n_u8(13);
        return bits(vceqq_u8(v.val[0], cr), vceqq_u8(v.val[1], cr), vceqq_u8(v.val[2], cr), vceqq_u8(v.val[3], cr));
    }

    static std::size_t first_bit(std::uint64_t bits) {
        return bits == 0 ? 64 : static_cast<std::size_t>(__builtin_ctzll(bits));
    }

    // Each byte's count of its set bits, in one CNT: the sparse way's shifts
    // for all four vectors then come from one multiplication, and the count
    // of a chunk's line ends from the same CNT (with ADDV, GCC's own, dense
    // text took 64.4 cycles in neon_estimate.sh against 64.1).
    static std::uint64_t bits_by_byte(std::uint64_t bits) {
        return vget_lane_u64(vreinterpret_u64_u8(vcnt_u8(vcreate_u8(bits))), 0);
    }
    static int count_bits(std::uint64_t bits) {
        return static_cast<int>((bits_by_byte(bits) * 0x0101010101010101u) >> 56);
    }

    static void copy(unsigned char* dst, const unsigned char* src) { vst1q_u8_x4(dst, vld1q_u8_x4(src)); }

    // The digits of the bytes of v (0 for other, 1 for LF, 2 for CR), each
    // times its weight in its group of 4: 1, 3, 9 or 27.
    static uint8x16_t weighted_digits(uint8x16_t v) {
        const uint8x16_t lf_weights = {1, 3, 9, 27, 1, 3, 9, 27, 1, 3, 9, 27, 1, 3, 9, 27};
        const uint8x16_t cr_weights = vaddq_u8(lf_weights, lf_weights);
        return vorrq_u8(vandq_u8(vceqq_u8(v, vdupq_n_u8(10)), lf_weights),
                        vandq_u8(vceqq_u8(v, vdupq_n_u8(13)), cr_weights));
    }

    // The low halves of a and b, a's first, in one TRN1: GCC's own choice
    // is a move and an insert.
    [[gnu::always_inline]] static uint8x16_t low_halves(uint8x16_t a, uint8x16_t b) {
        uint8x16_t pair;
        asm("trn1 %0.2d, %1.2d, %2.2d" : "=w"(pair) : "w"(a), "w"(b));
        return pair;
    }

    // A chunk dense with line ends, 8 bytes at a time through the expansion
    // table: each group's bytes from three 8-byte lookups (TBL) over its
    // 16-byte source. Inlined, so that the chunk's vectors stay in registers.
    [[gnu::always_inline]] static unsigned char* convert_dense(const Chunk& v, const unsigned char*, unsigned char* o) {
        // The pattern of each group of 4 (pairwise sums of the weighted
        // digits, twice), then of each group of 8: q0 + 81 q1, and the
        // offset of its entry, 32 times that, one to a 32-bit lane.
        const uint8x16_t fours = vpaddq_u8(vpaddq_u8(weighted_digits(v.val[0]), weighted_digits(v.val[1])),
                                           vpaddq_u8(weighted_digits(v.val[2]), weighted_digits(v.val[3])));
        const uint16x8_t pairs = vreinterpretq_u16_u8(fours);
        const uint16x8_t pattern = vmlaq_n_u16(vandq_u16(pairs, vdupq_n_u16(0xFF)), vshrq_n_u16(pairs, 8), 81);
        static_assert(sizeof expand_table.control[0] == 32);
        const uint64x2_t low = vreinterpretq_u64_u32(vshll_n_u16(vget_low_u16(pattern), 5));
        const uint64x2_t high = vreinterpretq_u64_u32(vshll_high_n_u16(pattern, 5));
        const std::uint64_t offsets[4] = {vgetq_lane_u64(low, 0), vgetq_lane_u64(low, 1), vgetq_lane_u64(high, 0),
                                          vgetq_lane_u64(high, 1)};
        const auto* table = &expand_table.control[0][0];

        // The group's 8 bytes beside 13 and 10: its half of the chunk's
        // vector paired with a half of ends.
        const uint8x16_t ends = vreinterpretq_u8_u16(vdupq_n_u16(10 << 8 | 13));
        static_assert(expand_cr_at == 8 && expand_lf_at == 9);
#pragma GCC unroll 8
        for (int g = 0; g < 8; ++g) {
            const uint8x16_t source = g % 2 ? vextq_u8(v.val[g / 2], ends, 8) : low_halves(v.val[g / 2], ends);
            const unsigned char* entry = table + static_cast<std::uint32_t>(offsets[g / 2] >> (32 * (g % 2)));
            const uint8x8x3_t control = vld1_u8_x3(entry);
            const uint8x8x3_t out = {{vqtbl1_u8(source, control.val[0]), vqtbl1_u8(source, control.val[1]),
                                      vqtbl1_u8(source, control.val[2])}};
            vst1_u8_x3(o, out);
            // The length from the entry, not from the digits' sums as on
            // x86 (expand_group_ends): summing them made a dense chunk 69
            // cycles against 64 in neon_estimate.sh, the one measure here.
            o += entry[expand_length_at];
        }
        return o;
    }
};

}  // namespace

std::size_t neon(const unsigned char* in, std::size_t size, unsigned char* out) {
    return convert_with_vectors<Neon>(in, size, out);
}

}  // namespace morvane::kernels
