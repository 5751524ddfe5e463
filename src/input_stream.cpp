#include "input_stream.hpp"

#include <span>
#include <utility>

#include "stream_buffer.hpp"

namespace morvane {

InputStream InputStream::open(const char* name, std::size_t block_size) {
    return InputStream(File::open_for_reading(name), block_size);
}

InputStream::InputStream(File file, std::size_t block_size) : file_(std::move(file)), block_size_(block_size) {
    if (file_.is_open()) {
        buffer_ = make_stream_buffer(block_size_);
        size_at_open_ = file_.size().value_or(0);
    }
}

bool InputStream::refill() {
    if (failed_ || !file_.is_open()) {
        return false;
    }
    const auto count = file_.read(std::as_writable_bytes(std::span(buffer_.get(), block_size_)));
    if (!count) {
        failed_ = true;
        return false;
    }
    next_ = buffer_.get();
    end_ = next_ + *count;
    bytes_read_ += *count;
    return *count != 0;
}

}  // namespace morvane
