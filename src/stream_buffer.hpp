// The size of the blocks in which both streams move bytes to and from files.
#pragma once

#include <cstddef>

namespace morvane {

inline constexpr std::size_t stream_buffer_size = std::size_t{64} * 1024;

}  // namespace morvane
