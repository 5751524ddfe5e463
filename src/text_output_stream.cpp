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
    stored_ += held.size();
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
