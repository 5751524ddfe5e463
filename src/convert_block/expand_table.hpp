// The table behind the kernels' paths for text dense with line ends. Each
// group of 8 input bytes is classed byte by byte as other, LF or CR, which
// makes one of 3^8 = 6561 patterns. The pattern's entry is a 32-byte shuffle
// control for a source that holds the group's 8 bytes, then a CR and an LF:
// it copies each byte of the group once, puts a CR before an LF, and a CR and
// an LF after a CR. So the group's converted bytes (at most 24) come from one
// 32-byte shuffle (AVX2, the source in both lanes), two 16-byte ones (SSSE3's
// pshufb) or three 8-byte table lookups (NEON's TBL). The last byte of the
// entry, past any converted byte, holds their count, so that one cache line
// gives both.
#pragma once

namespace morvane {

inline constexpr int expand_group = 8;
inline constexpr int expand_patterns = 6561;  // 3 to the power of expand_group

// Where the shuffle's source holds the CR and the LF it adds.
inline constexpr unsigned char expand_cr_at = 8;
inline constexpr unsigned char expand_lf_at = 9;

// Where an entry keeps the count of the group's converted bytes.
inline constexpr int expand_length_at = 31;

struct ExpandTable {
    alignas(64) unsigned char control[expand_patterns][32];
};

// Defined once, in expand_table.cpp, which is built without instruction-set
// flags: each kernel that reads it is built for its own.
extern const ExpandTable expand_table;

}  // namespace morvane
