#include "filter_line_ends.hpp"

namespace morvane {

void filter_line_ends(InputStream& input, TextOutputStream& output) {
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
