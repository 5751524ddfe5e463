// The input side of the conversion: a file read exactly as stored, through a
// buffer, one byte at a time or a whole block at a time. A read failure ends
// the bytes like the end of the file does, and is remembered so that the
// caller can tell the two apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/file.hpp"
#include "stream_buffer.hpp"

namespace morvane {

class InputStream {
public:
    static constexpr int end_of_input = -1;

    // Opens the named file, to be read in blocks of block_size bytes; check
    // is_open() afterwards.
    static InputStream open(const char* name, std::size_t block_size = input_block_size);

    bool is_open() const { return file_.is_open(); }

    // The next byte (0 to 255), or end_of_input once the file has ended or a
    // read has failed.
    int get() {
        if (next_ == end_ && !refill()) {
            return end_of_input;
        }
        return *next_++;
    }

    // The bytes buffered and not yet taken, after reading the next block if
    // none are; they count as taken. Empty once the file has ended or a read
    // has failed. The bytes stay valid until the stream is used again.
    std::span<const unsigned char> take_block() {
        if (next_ == end_ && !refill()) {
            return {};
        }
        const std::span<const unsigned char> block(next_, end_);
        next_ = end_;
        return block;
    }

    // How many bytes are still to come, going by the file's size when it was
    // opened; 0 if that size was not known (a FIFO, a device).
    std::uint64_t bytes_left() const {
        const std::uint64_t unread = size_at_open_ > bytes_read_ ? size_at_open_ - bytes_read_ : 0;
        return unread + static_cast<std::uint64_t>(end_ - next_);
    }

    // True once a read has failed; the bytes before the failure were delivered.
    bool failed() const { return failed_; }

    void close() { file_ = File(); }

private:
    InputStream(File file, std::size_t block_size);
    bool refill();

    File file_;
    StreamBuffer buffer_;
    std::size_t block_size_;
    const unsigned char* next_ = nullptr;
    const unsigned char* end_ = nullptr;
    bool failed_ = false;
    std::uint64_t size_at_open_ = 0;
    std::uint64_t bytes_read_ = 0;
};

}  // namespace morvane
