#include "filter_line_ends.hpp"

#include <algorithm>
#include <cstddef>
#include <span>

#include "convert_block.hpp"

namespace morvane {

// Each input block is converted in pieces that surely fit in the output's
// free room (three bytes stored for every byte in the worst case), so that
// the buffer fills almost completely before it is stored, whatever the text:
// it is stored once its room is down to a 64th of its size.
// Every input byte yields at least one stored byte, so the bytes still to
// come tell the output how much more it will store at least.
void filter_line_ends(InputStream& input, TextOutputStream& output) {
    const std::size_t smallest_piece = output.buffer_size() / 64;
    static_assert(converted_room(TextOutputStream::smallest_buffer_size / 64) <=
                  TextOutputStream::smallest_buffer_size);
    for (;;) {
        output.expect_at_least(input.bytes_left());
        auto block = input.take_block();
        if (block.empty()) {
            return;
        }
        while (!block.empty()) {
            const std::span<unsigned char> room =
                output.reserve_stored(converted_room(std::min(block.size(), smallest_piece)));
            if (room.empty()) {
                return;
            }
            const std::size_t fits = (room.size() - convert_block_slack) / 3;
            const auto piece = block.first(std::min(block.size(), fits));
            output.commit_stored(convert_block(piece, room.data()));
            block = block.subspan(piece.size());
        }
    }
}

void filter_line_ends_bytewise(InputStream& input, TextOutputStream& output) {
    for (int c = input.get(); c != InputStream::end_of_input; c = input.get()) {
        const auto byte = static_cast<unsigned char>(c);
        if (!output.put(byte)) {
            return;
        }
        if (byte == '\r' && !output.put('\n')) {
            return;
        }
    }
}

}  // namespace morvane
