// The output side of the conversion: a buffered writer of bytes that are
// already converted. The filter converts straight into the writer's buffer
// (prepare, then commit), and the writer writes the buffer to the file once
// it is nearly full, and at the end (finish).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/file.hpp"
#include "stream_buffer.hpp"

namespace morvane {

class BufferedWriter {
public:
    // The buffer is written out once its free room is below a
    // flush_fraction-th of its size and more is asked for.
    static constexpr std::size_t flush_fraction = 64;

    // The smallest buffer the writer works with.
    static constexpr std::size_t smallest_buffer_size = smallest_output_buffer_size;

    // Writes to file, which the caller keeps open for the writer's life,
    // through buffer, of buffer_size bytes (at least smallest_buffer_size).
    BufferedWriter(File& file, StreamBuffer buffer, std::size_t buffer_size);

    // The free room of the buffer: at least min_size bytes, or at least
    // flush_threshold() if that is less, after writing out the buffer first
    // if less is free. Empty once a write has failed.
    std::span<unsigned char> prepare(std::size_t min_size) {
        if (static_cast<std::size_t>(end_ - next_) < std::min(min_size, flush_threshold()) && !flush()) {
            return {};
        }
        return {next_, end_};
    }

    // Keeps the first count bytes of the room that prepare lent.
    void commit(std::size_t count) { next_ += count; }

    std::size_t flush_threshold() const { return buffer_size_ / flush_fraction; }

    // Tells the writer that at least more bytes will follow those committed
    // so far. It has the host preallocate disk space for them when that is
    // worth a call; no byte of the file changes.
    void expect_at_least(std::uint64_t more) {
        if (preallocating_ && written_ + held() + more >= preallocated_ + smallest_preallocation) {
            preallocate(written_ + held() + more);
        }
    }

    // Writes out what the buffer holds, then gives back any disk space
    // preallocated beyond the file's end, a refused request's included.
    // Returns false if anything committed was not written.
    bool finish();

private:
    bool flush();
    void preallocate(std::uint64_t size);
    std::uint64_t held() const { return static_cast<std::uint64_t>(next_ - buffer_.get()); }

    // Space is preallocated in steps of at least this much; smaller files do
    // without.
    static constexpr std::uint64_t smallest_preallocation = std::uint64_t{4} << 20;

    File& file_;
    StreamBuffer buffer_;
    std::size_t buffer_size_;
    unsigned char* next_;
    unsigned char* end_;
    bool failed_ = false;
    std::uint64_t written_ = 0;       // bytes written to the file
    std::uint64_t preallocated_ = 0;  // bytes of disk space preallocated
    bool preallocating_ = true;       // false once the host has refused
};

}  // namespace morvane
