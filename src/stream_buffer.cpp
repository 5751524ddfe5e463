#include "stream_buffer.hpp"

#include <algorithm>
#include <cstdlib>

#include "convert_block/convert_block.hpp"

#if defined(_WIN32)
#include <malloc.h>
#endif

namespace morvane {

namespace {

constexpr std::size_t page = 4096;

constexpr std::size_t whole_pages(std::size_t size) { return (size + page - 1) / page * page; }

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

// The C library's aligned allocation, which reports failure by its result:
// the C++ runtime's aligned operator new, even in its nothrow form, throws
// inside and may have no memory left to throw with.
StreamBuffer make_stream_buffer(std::size_t size) {
#if defined(_WIN32)
    return StreamBuffer(static_cast<unsigned char*>(::_aligned_malloc(size, stream_buffer_alignment)));
#else
    void* bytes = nullptr;
    return StreamBuffer(::posix_memalign(&bytes, stream_buffer_alignment, size) == 0 ? static_cast<unsigned char*>(bytes)
                                                                                      : nullptr);
#endif
}

void ReleaseStreamBuffer::operator()(unsigned char* bytes) const noexcept {
#if defined(_WIN32)
    ::_aligned_free(bytes);
#else
    std::free(bytes);
#endif
}

}  // namespace morvane
