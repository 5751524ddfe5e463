#include "console.hpp"

#include <cstdio>

namespace morvane {

void write_message(std::string_view text) {
    // A console that takes no output leaves nowhere to report it.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace morvane
