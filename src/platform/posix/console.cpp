#include <cstdio>

#include "platform/console.hpp"

namespace morvane {

void write_message(std::initializer_list<std::string_view> pieces) {
    // A console that takes no output leaves nowhere to report it.
    for (const std::string_view piece : pieces) {
        std::fwrite(piece.data(), 1, piece.size(), stdout);
    }
    std::fflush(stdout);
}

}  // namespace morvane
