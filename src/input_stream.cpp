/*
 * Reads the file through one reused buffer and counts the bytes delivered, on which bytes_left()
 * depends.
 */
#include "input_stream.hpp"

#include <utility>

namespace morvane {

InputStream::InputStream(File& file, StreamBuffer buffer, std::size_t block_size,
                         std::optional<std::uint64_t> size_at_start)
    : file_(file), buffer_(std::move(buffer)), block_size_(block_size), size_at_start_(size_at_start.value_or(0)) {}

InputStream::Block InputStream::next_block() {
    const auto count = file_.read(std::as_writable_bytes(std::span(buffer_.get(), block_size_)));
    // Only a missing count is a failure; a count of 0 becomes the empty block that ends the input.
    if (!count) {
        return {{}, true};
    }
    bytes_read_ += *count;
    return {std::span(buffer_.get(), *count), false};
}

}  // namespace morvane
