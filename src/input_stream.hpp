// The input side of the conversion: a file read exactly as stored, a whole
// block at a time into the stream's buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/file.hpp"
#include "stream_buffer.hpp"

namespace morvane {

class InputStream {
public:
    // Reads file, which the caller keeps open for the stream's life, in
    // blocks of up to block_size bytes into buffer. size_at_start is the
    // file's size as the caller found it, if known.
    InputStream(File& file, StreamBuffer buffer, std::size_t block_size, std::optional<std::uint64_t> size_at_start);

    struct Block {
        std::span<const unsigned char> bytes;  // empty at the end of the input
        bool read_failed = false;              // no bytes then
    };

    // The next block of the file. Its bytes stay valid until the next call.
    Block next_block();

    // How many bytes are still to come, going by the file's size when the
    // stream began; 0 if that size was not known (a FIFO, a device).
    std::uint64_t bytes_left() const { return size_at_start_ > bytes_read_ ? size_at_start_ - bytes_read_ : 0; }

private:
    File& file_;
    StreamBuffer buffer_;
    std::size_t block_size_;
    std::uint64_t size_at_start_;
    std::uint64_t bytes_read_ = 0;
};

}  // namespace morvane
