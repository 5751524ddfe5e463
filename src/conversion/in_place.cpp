#include "conversion/in_place.hpp"

#include <span>

#include "conversion/filter_in_place.hpp"

namespace morvane::in_place {

// The smallest buffer holds the gap and, past it, a block at least as large
// as its input's: a small input is read in one call.
static_assert(smallest_output_buffer_size >= read_gap_size);

Conversion::Conversion(std::optional<std::uint64_t> input_size)
    : size_(buffer_size_for(input_size)), buffer_(make_stream_buffer(size_)) {}

bool Conversion::has_memory() const { return buffer_ != nullptr; }

FilterEnd Conversion::run(File& input, File& output) {
    const FilterEnd end = filter_line_ends(input, output, std::span(buffer_.get(), size_));
    input.close();
    return end;
}

}  // namespace morvane::in_place
