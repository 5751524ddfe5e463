// The streams' buffers on hosts with paged virtual memory (POSIX, Windows):
// large blocks, so that a file takes few calls; a buffer's pages are touched
// only as they are used, so a large one costs nothing it does not use.
#pragma once

#include <cstddef>

namespace morvane {

// Buffers start on a page boundary: the kernel copies to and from such memory
// much faster than to memory a few bytes off it.
inline constexpr std::size_t page_size = 4096;

inline constexpr std::size_t input_block_size = std::size_t{1024} * 1024;
inline constexpr std::size_t output_buffer_size = std::size_t{1024} * 1024;

}  // namespace morvane
