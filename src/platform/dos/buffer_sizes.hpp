// The buffers' sizes on DOS, where code, data, buffers and stack share one
// 64 KiB segment. DOS's read and write calls cost about as much as the
// conversion at 2 KiB a call; from 8 KiB, DOSBox takes about as long for a
// call of any size (0.6 ms), so the fewest calls are fastest. The conversion
// takes both buffers as one and converts in it in place
// (conversion/in_place.hpp): as large as fits beside the program, which the
// build checks (cmake/dos.ld).
#pragma once

#include <cstddef>

namespace morvane {

// A paragraph, the unit DOS gives memory in; it keeps buffers aligned for
// the 32-bit moves.
inline constexpr std::size_t page_size = 16;

inline constexpr std::size_t input_block_size = 26 * std::size_t{1024};
inline constexpr std::size_t output_buffer_size = 26 * std::size_t{1024};

}  // namespace morvane
