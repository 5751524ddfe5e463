#include "input_stream.hpp"

#include <span>
#include <utility>

#include "stream_buffer.hpp"

namespace morvane {

InputStream InputStream::open(const char* name) { return InputStream(File::open_for_reading(name)); }

InputStream::InputStream(File file) : file_(std::move(file)) {
    if (file_.is_open()) {
        buffer_ = make_stream_buffer(input_block_size);
        size_at_open_ = file_.size().value_or(0);
    }
}

bool InputStream::refill() {
    if (failed_ || !file_.is_open()) {
        return false;
    }
    const auto count = file_.read(std::as_writable_bytes(std::span(buffer_.get(), input_block_size)));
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
