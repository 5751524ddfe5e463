#include "text_output_stream.hpp"

#include <algorithm>
#include <span>
#include <utility>

#include "stream_buffer.hpp"

namespace morvane {

TextOutputStream TextOutputStream::create(const char* name, CreateError& error, std::size_t buffer_size) {
    return TextOutputStream(File::create_new(name, error), std::max(buffer_size, smallest_buffer_size));
}

TextOutputStream::TextOutputStream(File file, std::size_t buffer_size)
    : file_(std::move(file)), buffer_size_(buffer_size) {
    if (file_.is_open()) {
        buffer_ = make_stream_buffer(buffer_size_);
        next_ = buffer_.get();
        end_ = next_ + buffer_size_;
    }
}

bool TextOutputStream::flush() {
    if (failed_ || !file_.is_open()) {
        failed_ = true;
        return false;
    }
    const std::span bytes(buffer_.get(), static_cast<std::size_t>(next_ - buffer_.get()));
    if (!file_.write_all(std::as_bytes(bytes))) {
        failed_ = true;
        return false;
    }
    stored_ += bytes.size();
    next_ = buffer_.get();
    return true;
}

void TextOutputStream::reserve(std::uint64_t size) {
    if (file_.is_open() && file_.reserve_space(size)) {
        reserved_ = size;
    } else {
        reserving_ = false;
    }
}

bool TextOutputStream::close() {
    const bool stored = flush();
    // Space set aside is a lower bound of the output and so all used, unless
    // the input shrank while it was read. What is left over goes back; if the
    // host refuses, the file is still complete and correct, so that is no
    // failure of the conversion.
    if (stored && reserved_ > stored_) {
        file_.set_size(stored_);
    }
    const bool closed = file_.is_open() && file_.close();
    return stored && closed;
}

}  // namespace morvane
