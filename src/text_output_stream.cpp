#include "text_output_stream.hpp"

#include <span>
#include <utility>

#include "stream_buffer.hpp"

namespace morvane {

TextOutputStream TextOutputStream::create(const char* name, CreateError& error) {
    return TextOutputStream(File::create_new(name, error));
}

TextOutputStream::TextOutputStream(File file) : file_(std::move(file)) {
    if (file_.is_open()) {
        buffer_ = make_stream_buffer(output_buffer_size);
        next_ = buffer_.get();
        end_ = next_ + output_buffer_size;
    }
}

bool TextOutputStream::flush() {
    if (failed_ || !file_.is_open()) {
        failed_ = true;
        return false;
    }
    const std::span held(buffer_.get(), static_cast<std::size_t>(next_ - buffer_.get()));
    if (!file_.write_all(std::as_bytes(held))) {
        failed_ = true;
        return false;
    }
    next_ = buffer_.get();
    return true;
}

bool TextOutputStream::close() {
    const bool stored = flush();
    const bool closed = file_.is_open() && file_.close();
    return stored && closed;
}

}  // namespace morvane
