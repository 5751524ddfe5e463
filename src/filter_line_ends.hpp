// The line-end filter: the conversion loop. It takes the input a block at a
// time and converts each block (convert_block: CR to 13 13 10, LF to 13 10,
// every other byte as it is) straight into the output's buffer.
#pragma once

#include "buffered_writer.hpp"
#include "input_stream.hpp"

namespace morvane {

// What ended the filter.
enum class FilterEnd {
    end_of_input,  // every byte read was converted and committed to the output
    read_failed,   // reading the input failed; the bytes before it were converted
    write_failed,  // writing the output failed; the rest of the input was not read
};

// Converts the input into the output until one of the above happens. Opens
// and closes neither; the bytes still in the output's buffer are written by
// its finish().
FilterEnd filter_line_ends(InputStream& input, BufferedWriter& output);

}  // namespace morvane
