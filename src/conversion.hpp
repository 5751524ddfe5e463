// The memory and the loop of one conversion, each host's own way: two
// buffers, the input's and the output's, with the streams and the line-end
// filter (conversion.cpp); or on DOS one buffer in which the input is read
// and converted in place (platform/dos/conversion.cpp), since DOS's file
// calls cost the same whatever their size and fewer calls are faster.
#pragma once

#include <cstdint>
#include <optional>

#include "filter_line_ends.hpp"
#include "platform/file.hpp"
#include "stream_buffer.hpp"

namespace morvane {

class Conversion {
public:
    // Takes the memory for an input of input_size bytes, or of unknown size.
    explicit Conversion(std::optional<std::uint64_t> input_size);

    // False if there was not enough memory: then nothing may be converted.
    bool has_memory() const;

    // Converts input into output, closes input, and writes out the rest of
    // the conversion. Returns what ended it; write_failed too if the rest
    // could not be written.
    FilterEnd run(File& input, File& output);

private:
    std::optional<std::uint64_t> input_size_;
    BufferSizes sizes_;
    StreamBuffer first_;   // the input's buffer, or DOS's one buffer
    StreamBuffer second_;  // the output's buffer; none on DOS
};

}  // namespace morvane
