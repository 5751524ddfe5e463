// The sizes of the two streams' buffers. The input is read in blocks of
// input_block_size; the output buffer holds the converted bytes of at least
// one whole block, and is stored when the next block might not fit.
#pragma once

#include <cstddef>

#include "convert_block.hpp"

namespace morvane {

inline constexpr std::size_t input_block_size = std::size_t{256} * 1024;
inline constexpr std::size_t output_buffer_size = std::size_t{1024} * 1024 + convert_block_slack;

static_assert(output_buffer_size >= converted_room(input_block_size));

}  // namespace morvane
