// The memory of the input's and the output's buffers, and their sizes: the
// input is read in blocks of input_block_size bytes, the output written in
// blocks of about output_buffer_size bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace morvane {

inline constexpr std::size_t input_block_size = std::size_t{1024} * 1024;
inline constexpr std::size_t output_buffer_size = std::size_t{1024} * 1024;

// Buffers start on a page boundary: the kernel copies to and from such memory
// much faster than to memory a few bytes off it.
inline constexpr std::align_val_t stream_buffer_alignment{4096};

struct ReleaseStreamBuffer {
    void operator()(unsigned char* bytes) const noexcept { ::operator delete[](bytes, stream_buffer_alignment); }
};

using StreamBuffer = std::unique_ptr<unsigned char[], ReleaseStreamBuffer>;

// A zero-filled buffer of size bytes, or none if there is not enough memory.
// Filling it touches every page now, so the memory a run uses is the same
// for small and large files.
StreamBuffer make_stream_buffer(std::size_t size);

}  // namespace morvane
