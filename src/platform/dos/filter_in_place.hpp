// The line-end filter on DOS: one buffer holds both the input and its
// conversion. Each block is read into the buffer's end and converted forward
// into its start, so that both DOS calls, the read and the write, take
// about the whole buffer at a time: DOSBox takes about as long for a call of
// any size from 8 KiB up.
#pragma once

#include <cstddef>
#include <span>

#include "filter_line_ends.hpp"
#include "platform/file.hpp"

namespace morvane {

// The room kept free between the converted bytes and a block being read:
// the block's first piece, a third of it, has room for its conversion. A
// larger gap makes fewer, larger pieces but smaller blocks.
inline constexpr std::size_t read_gap_size = 5 * std::size_t{1024};

// Converts input into output through buffer, whose size is whole pages
// (page_size) and larger than read_gap_size, until one of FilterEnd's ends;
// at the end of the input, every converted byte is written. Opens and
// closes neither file.
FilterEnd filter_line_ends(File& input, File& output, std::span<unsigned char> buffer);

}  // namespace morvane
