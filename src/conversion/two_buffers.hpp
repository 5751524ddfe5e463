// The conversion in two buffers, the input's and the output's, with the
// streams and the line-end filter (filter_line_ends.hpp): every host but
// DOS. Its interface is every strategy's (conversion.hpp).
#pragma once

#include <cstdint>
#include <optional>

#include "conversion/filter_end.hpp"
#include "platform/file.hpp"
#include "stream_buffer.hpp"

namespace morvane::two_buffers {

class Conversion {
public:
    explicit Conversion(std::optional<std::uint64_t> input_size);
    bool has_memory() const;
    FilterEnd run(File& input, File& output);

private:
    std::optional<std::uint64_t> input_size_;
    BufferSizes sizes_;
    StreamBuffer input_block_;    // the input stream's, a block at a time
    StreamBuffer output_buffer_;  // the writer's
};

}  // namespace morvane::two_buffers
