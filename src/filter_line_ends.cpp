#include "filter_line_ends.hpp"

#include <algorithm>
#include <cstddef>
#include <span>

#include "convert_block/convert_block.hpp"

namespace morvane {

// Every block is converted in pieces that surely fit the output's free room,
// so that the buffer fills almost completely before it is written, whatever
// the text. Every input byte yields at least one output byte, so the bytes
// still to come tell the output how much more it will write at least.
FilterEnd filter_line_ends(InputStream& input, BufferedWriter& output) {
    static_assert(input_that_fits(BufferedWriter::smallest_buffer_size / BufferedWriter::flush_fraction) >= 1,
                  "the free room the writer keeps must fit at least one input byte");
    for (;;) {
        output.expect_at_least(input.bytes_left());
        const InputStream::Block block = input.next_block();
        if (block.read_failed) {
            return FilterEnd::read_failed;
        }
        if (block.bytes.empty()) {
            return FilterEnd::end_of_input;
        }
        for (auto rest = block.bytes; !rest.empty();) {
            const std::span<unsigned char> room = output.prepare(converted_room(rest.size()));
            if (room.empty()) {
                return FilterEnd::write_failed;
            }
            const auto piece = rest.first(std::min(rest.size(), input_that_fits(room.size())));
            output.commit(convert_block(piece, room.data()));
            rest = rest.subspan(piece.size());
        }
    }
}

}  // namespace morvane
