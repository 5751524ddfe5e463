// The line-end filter: copies every input byte to the output and hands an LF
// after every CR. With the output's text form, an input CR is stored as
// 13 13 10 and an input LF as 13 10; every other byte is stored unchanged.
#pragma once

#include "input_stream.hpp"
#include "text_output_stream.hpp"

namespace morvane {

// Reads the input to its end, or until a read or a store fails, and hands
// the bytes to the output. Opens and closes neither stream.
void filter_line_ends(InputStream& input, TextOutputStream& output);

}  // namespace morvane
