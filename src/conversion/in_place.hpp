// The conversion in one buffer: the input's and the output's buffers as
// one, which the line-end filter uses in place (filter_in_place.hpp): DOS's.
// It takes as much memory as the two would, so that the same inputs convert
// in the same memory. Its interface is every strategy's (conversion.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "conversion/filter_end.hpp"
#include "platform/file.hpp"
#include "stream_buffer.hpp"

namespace morvane::in_place {

// The one buffer's size for an input of input_size bytes, or of unknown
// size: the two buffers' (buffer_sizes_for) together.
inline std::size_t buffer_size_for(std::optional<std::uint64_t> input_size) {
    const BufferSizes sizes = buffer_sizes_for(input_size);
    return sizes.input_block + sizes.output_buffer;
}

class Conversion {
public:
    explicit Conversion(std::optional<std::uint64_t> input_size);
    bool has_memory() const;
    FilterEnd run(File& input, File& output);

private:
    std::size_t size_;    // the buffer's
    StreamBuffer buffer_;  // the input read into its end, converted towards its start
};

}  // namespace morvane::in_place
