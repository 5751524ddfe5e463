// The conversion on DOS: the input's and the output's buffers as one, which
// the line-end filter uses in place (filter_in_place.hpp). It takes as much
// memory as the two would, so that the same inputs convert in the same
// memory.
#include "conversion.hpp"

#include <span>

#include "platform/dos/filter_in_place.hpp"

namespace morvane {

// The smallest buffer holds the gap and, past it, a block at least as large
// as its input's: a small input is read in one call.
static_assert(smallest_output_buffer_size >= read_gap_size);

Conversion::Conversion(std::optional<std::uint64_t> input_size)
    : input_size_(input_size),
      sizes_(buffer_sizes_for(input_size)),
      first_(make_stream_buffer(sizes_.input_block + sizes_.output_buffer)) {}

bool Conversion::has_memory() const { return first_ != nullptr; }

FilterEnd Conversion::run(File& input, File& output) {
    const FilterEnd end =
        filter_line_ends(input, output, std::span(first_.get(), sizes_.input_block + sizes_.output_buffer));
    input.close();
    return end;
}

}  // namespace morvane
