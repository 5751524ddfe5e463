// The memory of the streams' buffers, as the host gives it. Their sizes are
// the host's too, in the header the build names for it (buffer_sizes_*.hpp):
// page_size, input_block_size and output_buffer_size.
#pragma once

#include <cstddef>

#include MORVANE_BUFFER_SIZES

namespace morvane {

// size bytes starting on a page_size boundary, or nullptr if the host has
// not that much; nothing is thrown, whatever the limit. Hosts with a C
// library take its aligned allocation, which reports failure by its result:
// the C++ runtime's aligned operator new, even in its nothrow form, throws
// inside and may have no memory left to throw with.
unsigned char* allocate_buffer(std::size_t size) noexcept;

// Gives back what allocate_buffer gave; nullptr is ignored.
void release_buffer(unsigned char* bytes) noexcept;

}  // namespace morvane
