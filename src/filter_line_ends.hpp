// The line-end filter of the two buffers (conversion/two_buffers.hpp): the
// conversion loop. It takes the input a block at a time and converts each
// block (convert_block: CR to 13 13 10, LF to 13 10, every other byte as it
// is) straight into the output's buffer.
#pragma once

#include "buffered_writer.hpp"
#include "conversion/filter_end.hpp"
#include "input_stream.hpp"

namespace morvane {

// Converts the input into the output until one of FilterEnd's ends. Opens
// and closes neither; the bytes still in the output's buffer are written by
// its finish().
FilterEnd filter_line_ends(InputStream& input, BufferedWriter& output);

}  // namespace morvane
