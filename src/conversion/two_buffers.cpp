/*
 * Takes both buffers at construction, then hands them to an input stream and a writer for one run.
 */
#include "conversion/two_buffers.hpp"

#include <utility>

#include "buffered_writer.hpp"
#include "filter_line_ends.hpp"
#include "input_stream.hpp"

namespace morvane::two_buffers {

// The buffers are made from sizes_, so it must stay declared before them.
Conversion::Conversion(std::optional<std::uint64_t> input_size)
    : input_size_(input_size),
      sizes_(buffer_sizes_for(input_size)),
      input_block_(make_stream_buffer(sizes_.input_block)),
      output_buffer_(make_stream_buffer(sizes_.output_buffer)) {}

bool Conversion::has_memory() const { return input_block_ && output_buffer_; }

FilterEnd Conversion::run(File& input_file, File& output_file) {
    // The buffers move out here, so run works once per object.
    InputStream input(input_file, std::move(input_block_), sizes_.input_block, input_size_);
    BufferedWriter output(output_file, std::move(output_buffer_), sizes_.output_buffer);
    const FilterEnd end = filter_line_ends(input, output);
    input_file.close();
    // After a failed read or write, bytes still in the writer's buffer are dropped.
    if (end == FilterEnd::end_of_input && !output.finish()) {
        return FilterEnd::write_failed;
    }
    return end;
}

}  // namespace morvane::two_buffers
