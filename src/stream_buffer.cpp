#include "stream_buffer.hpp"

#include <algorithm>

#include "convert_block/convert_block.hpp"

namespace morvane {

namespace {

constexpr std::size_t whole_pages(std::size_t size) { return (size + page_size - 1) / page_size * page_size; }

}  // namespace

BufferSizes buffer_sizes_for(std::optional<std::uint64_t> input_size) {
    if (!input_size || *input_size >= input_block_size) {
        return {input_block_size, output_buffer_size};
    }
    // One byte more than the input, so that the first read takes all of it.
    const std::size_t block = whole_pages(static_cast<std::size_t>(*input_size) + 1);
    const std::size_t output =
        std::clamp(whole_pages(converted_room(block)), smallest_output_buffer_size, output_buffer_size);
    return {block, output};
}

StreamBuffer make_stream_buffer(std::size_t size) { return StreamBuffer(allocate_buffer(size)); }

void ReleaseStreamBuffer::operator()(unsigned char* bytes) const noexcept { release_buffer(bytes); }

}  // namespace morvane
