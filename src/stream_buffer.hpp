// The memory of the input's and the output's buffers, and their sizes: the
// input is read in blocks of at most input_block_size bytes, the output
// written in blocks of about output_buffer_size bytes at most. A small input
// gets buffers no larger than it needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

// input_block_size, output_buffer_size and page_size: the host's choice.
#include "platform/memory.hpp"

namespace morvane {

// The smallest output buffer the writer works with.
inline constexpr std::size_t smallest_output_buffer_size = 8192;
static_assert(smallest_output_buffer_size <= output_buffer_size && smallest_output_buffer_size % page_size == 0);

struct BufferSizes {
    std::size_t input_block;
    std::size_t output_buffer;
};

// The buffers for an input of input_size bytes, or of unknown size: whole
// pages, enough to take the input in one block and its conversion in one
// write where it is small, and the largest sizes otherwise.
BufferSizes buffer_sizes_for(std::optional<std::uint64_t> input_size);

struct ReleaseStreamBuffer {
    void operator()(unsigned char* bytes) const noexcept;
};

using StreamBuffer = std::unique_ptr<unsigned char[], ReleaseStreamBuffer>;

// A buffer of size bytes on a page boundary, or none if there is not enough
// memory; nothing is thrown, whatever the limit.
StreamBuffer make_stream_buffer(std::size_t size);

}  // namespace morvane
