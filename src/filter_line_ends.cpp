#include "filter_line_ends.hpp"

#include "convert_block.hpp"

namespace morvane {

void filter_line_ends(InputStream& input, TextOutputStream& output) {
    for (auto block = input.take_block(); !block.empty(); block = input.take_block()) {
        unsigned char* room = output.reserve_stored(converted_room(block.size()));
        if (room == nullptr) {
            return;
        }
        output.commit_stored(convert_block(block, room));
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
