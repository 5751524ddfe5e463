#include "conversion/filter_in_place.hpp"

#include <algorithm>
#include <cstddef>

#include "convert_block/convert_block.hpp"
#include "platform/memory.hpp"

namespace morvane::in_place {

namespace {

constexpr std::size_t gap = read_gap_size;

// A piece smaller than this, with more of the block to come, is not worth a
// kernel's call: the converted bytes are written out first, which gives the
// whole room below the unread input back.
constexpr std::size_t smallest_piece = 512;
static_assert(input_that_fits(gap) >= smallest_piece, "after a write, a piece of at least smallest_piece fits");

}  // namespace

// The buffer holds, from its start: the converted bytes not yet written
// (held), free room, and the block's unread input from next to end. A piece
// of the input is converted only if its output's room, three times its size
// and the kernel's slack, ends before the piece: a kernel may load its whole
// piece before it stores. The unread input moves up as the converted bytes
// grow; once too little room is left between them (text dense with line
// ends), the converted bytes are written and the room starts again at the
// buffer's start.
FilterEnd filter_line_ends(File& input, File& output, std::span<unsigned char> buffer) {
    unsigned char* const start = buffer.data();
    const std::size_t size = buffer.size();
    std::size_t held = 0;
    const auto write_held = [&] {
        const bool written = output.write_all(std::as_bytes(std::span(start, held)));
        held = 0;
        return written;
    };
    for (;;) {
        // A block of at least half the buffer, the converted bytes written
        // out first if they leave less; whole pages, at the buffer's end.
        if (held > 0 && size - held < gap + size / 2 && !write_held()) {
            return FilterEnd::write_failed;
        }
        const std::size_t block = (size - held - gap) / page_size * page_size;
        std::size_t next = size - block;
        const auto count = input.read(std::as_writable_bytes(std::span(start + next, block)));
        if (!count) {
            return FilterEnd::read_failed;
        }
        if (*count == 0) {
            return held == 0 || write_held() ? FilterEnd::end_of_input : FilterEnd::write_failed;
        }
        for (const std::size_t end = next + *count; next < end;) {
            const std::size_t piece = std::min(end - next, input_that_fits(next - held));
            if (piece < std::min(end - next, smallest_piece)) {
                if (!write_held()) {
                    return FilterEnd::write_failed;
                }
                continue;
            }
            held += convert_block(std::span(start + next, piece), start + held);
            next += piece;
        }
    }
}

}  // namespace morvane::in_place
