#include "buffered_writer.hpp"

#include <utility>

namespace morvane {

BufferedWriter::BufferedWriter(File& file, StreamBuffer buffer, std::size_t buffer_size)
    : file_(file),
      buffer_(std::move(buffer)),
      buffer_size_(buffer_size),
      next_(buffer_.get()),
      end_(buffer_.get() + buffer_size) {}

bool BufferedWriter::flush() {
    if (failed_) {
        return false;
    }
    const std::span bytes(buffer_.get(), static_cast<std::size_t>(next_ - buffer_.get()));
    if (!file_.write_all(std::as_bytes(bytes))) {
        failed_ = true;
        return false;
    }
    written_ += bytes.size();
    next_ = buffer_.get();
    return true;
}

void BufferedWriter::preallocate(std::uint64_t size) {
    if (file_.preallocate(size)) {
        preallocated_ = size;
    } else {
        preallocating_ = false;
    }
}

bool BufferedWriter::finish() {
    if (!flush()) {
        return false;
    }
    // Preallocated space is a lower bound of the output and so all used,
    // unless the input shrank while it was read, or a request the host
    // refused (a full disk) set part of its space aside all the same. What is
    // left over goes back; if the host refuses, the file is still complete
    // and correct, so that is no failure of the conversion.
    if (preallocated_ > 0 || !preallocating_) {  // space was asked for
        file_.set_size(written_);
    }
    return true;
}

}  // namespace morvane
