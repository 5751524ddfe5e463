// The line-end filter in one buffer, which holds both the input and its
// conversion (the in-place strategy, in_place.hpp). Each block is read into
// the buffer's end and converted forward into its start, so that both file
// calls, the read and the write, take about the whole buffer at a time: on
// DOS, DOSBox takes about as long for a call of any size from 8 KiB up.
#pragma once

#include <cstddef>
#include <span>

#include "conversion/filter_end.hpp"
#include "platform/file.hpp"

namespace morvane::in_place {

// The room kept free between the converted bytes and a block being read:
// the block's first piece, a third of it, has room for its conversion. A
// larger gap makes fewer, larger pieces but smaller blocks.
inline constexpr std::size_t read_gap_size = 5 * std::size_t{1024};

// Converts input into output through buffer until one of FilterEnd's ends;
// at the end of the input, every converted byte is written. Opens and
// closes neither file. The buffer's size is whole pages (page_size), two at
// least and a page more than read_gap_size at least, so that every read
// asks for a page or more.
FilterEnd filter_line_ends(File& input, File& output, std::span<unsigned char> buffer);

}  // namespace morvane::in_place
