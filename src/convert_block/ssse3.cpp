// The SSSE3 kernel: the SSE2 kernel's loop, with a path of its own for chunks
// dense with line ends, the 16-byte form of the AVX2 kernel's. Each group of
// 4 input bytes is classed byte by byte as other, LF or CR, which makes one
// of 3^4 = 81 patterns. The pattern's entry holds a 16-byte shuffle control
// that copies each byte of the group once, an LF twice and a CR three times,
// and 16 bytes to exclusive-or into the result: 7 turns the first copy of an
// LF into a CR (10 ^ 7 = 13) and the third copy of a CR into an LF. So a
// group's converted bytes (at most 12) come from one shuffle and one
// exclusive-or. The table is small enough to stay in the nearest cache.
#include <tmmintrin.h>

#include "convert_block/sse2_ops.hpp"
#include "convert_block/vector_loop.hpp"

namespace morvane::kernels {

namespace {

constexpr int group = 4;
constexpr int patterns = 81;  // 3 to the power of group

// A pattern's entry. The last byte of flips, which falls on an output byte
// past the group's (there are at most 12), holds the count of converted bytes.
struct GroupEntry {
    unsigned char control[16];
    unsigned char flips[16];
};

// One entry per pattern for each place of the group in its 16-byte vector, as
// the shuffle takes its bytes from the whole vector.
struct GroupTable {
    alignas(32) GroupEntry entry[16 / group][patterns];
};

constexpr GroupTable make_group_table() {
    GroupTable table{};
    for (int place = 0; place < 16 / group; ++place) {
        for (int pattern = 0; pattern < patterns; ++pattern) {
            GroupEntry& entry = table.entry[place][pattern];
            int at = 0;
            int digits = pattern;
            for (int i = 0; i < group; ++i, digits /= 3) {
                const auto byte = static_cast<unsigned char>(place * group + i);
                switch (digits % 3) {
                    case 0:  // another byte: itself
                        entry.control[at++] = byte;
                        break;
                    case 1:  // LF: 13 10
                        entry.flips[at] = 7;
                        entry.control[at++] = byte;
                        entry.control[at++] = byte;
                        break;
                    default:  // CR: 13 13 10
                        entry.control[at++] = byte;
                        entry.control[at++] = byte;
                        entry.flips[at] = 7;
                        entry.control[at++] = byte;
                        break;
                }
            }
            entry.flips[15] = static_cast<unsigned char>(at);
            while (at < 16) {
                entry.control[at++] = 0x80;  // a zero byte, overwritten by what follows
            }
        }
    }
    return table;
}

constexpr GroupTable group_table = make_group_table();

struct Ssse3 : Sse2 {
    // Line ends in a chunk from which the group table is faster.
    static constexpr int dense = 6;

    // The offsets of the entries of the four groups of v in their place's
    // table, one to a 32-bit lane: the class of a byte (0 for other, 1 for
    // LF, 2 for CR) is its base-3 digit, and an entry is 32 bytes.
    static __m128i entry_offsets(__m128i v) {
        const __m128i lf = _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(10)), _mm_set1_epi8(1));
        const __m128i cr = _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(13)), _mm_set1_epi8(2));
        // Pairs of digits, then fours: 32 (d0 + 3 d1), then p0 + 9 p1.
        const __m128i pairs = _mm_maddubs_epi16(_mm_or_si128(lf, cr), _mm_set1_epi16(96 << 8 | 32));
        return _mm_madd_epi16(pairs, _mm_set1_epi32(9 << 16 | 1));
    }

    // One group through its entry.
    static unsigned char* convert_group(__m128i source, const GroupEntry* entry, unsigned char* o) {
        const auto control = _mm_load_si128(reinterpret_cast<const __m128i*>(entry->control));
        const auto flips = _mm_load_si128(reinterpret_cast<const __m128i*>(entry->flips));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_xor_si128(_mm_shuffle_epi8(source, control), flips));
        return o + entry->flips[15];
    }

    // A chunk dense with line ends, 4 bytes at a time through the group
    // table; every load of the chunk comes before its first store.
    static unsigned char* convert_dense(const unsigned char* c, unsigned char* o) {
        __m128i sources[4];
        for (int v = 0; v < 4; ++v) {
            sources[v] = load(c + 16 * v);
        }
        // The 16 offsets, 16 bits each, in the order of the groups.
        const __m128i low = _mm_packs_epi32(entry_offsets(sources[0]), entry_offsets(sources[1]));
        const __m128i high = _mm_packs_epi32(entry_offsets(sources[2]), entry_offsets(sources[3]));
        const auto* const base = reinterpret_cast<const unsigned char*>(group_table.entry);
#if defined(__x86_64__)
        // Four offsets to a general register, taken out by shifts.
        const std::uint64_t words[4] = {
            static_cast<std::uint64_t>(_mm_cvtsi128_si64(low)),
            static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(low, low))),
            static_cast<std::uint64_t>(_mm_cvtsi128_si64(high)),
            static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(high, high))),
        };
        for (int g = 0; g < 16; ++g) {
            const auto offset = static_cast<std::uint16_t>(words[g / 4] >> (16 * (g % 4)));
            const auto* entry = reinterpret_cast<const GroupEntry*>(base + offset) + (g % 4) * patterns;
            o = convert_group(sources[g / 4], entry, o);
        }
#else
        alignas(16) std::uint16_t offsets[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(offsets), low);
        _mm_store_si128(reinterpret_cast<__m128i*>(offsets + 8), high);
        for (int g = 0; g < 16; ++g) {
            const auto* entry = reinterpret_cast<const GroupEntry*>(base + offsets[g]) + (g % 4) * patterns;
            o = convert_group(sources[g / 4], entry, o);
        }
#endif
        return o;
    }
};

}  // namespace

std::size_t ssse3(const unsigned char* in, std::size_t size, unsigned char* out) {
    return convert_with_vectors<Ssse3>(in, size, out);
}

}  // namespace morvane::kernels
