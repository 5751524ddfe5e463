// The line-end filter: copies every input byte to the output and hands an LF
// after every CR. With the output's text form, an input CR is stored as
// 13 13 10 and an input LF as 13 10; every other byte is stored unchanged.
#pragma once

#include "input_stream.hpp"
#include "text_output_stream.hpp"

namespace morvane {

// Reads the input to its end, or until a read or a store fails, and hands
// the bytes to the output. Opens and closes neither stream. Converts a whole
// input block at a time, straight into the output's buffer.
void filter_line_ends(InputStream& input, TextOutputStream& output);

// The same, one byte at a time through get() and put(): the reference that
// the block-at-a-time filter must match byte for byte.
void filter_line_ends_bytewise(InputStream& input, TextOutputStream& output);

}  // namespace morvane
