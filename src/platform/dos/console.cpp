// Messages on DOS: standard output is in text form there, so every "\n" of a
// message goes out as CR LF, through DOS's handle 1 (a console or a
// redirected file alike).
#include <cstddef>

#include "platform/console.hpp"
#include "platform/dos/calls.hpp"

namespace morvane {

void write_message(std::initializer_list<std::string_view> pieces) {
    // A console that takes no output leaves nowhere to report it.
    char text[128];
    std::size_t held = 0;
    // Never a write of no bytes: on a redirected file that sets its size.
    const auto write_out = [&] {
        if (held > 0) {
            dos::write(dos::standard_output, text, static_cast<std::uint16_t>(held));
        }
        held = 0;
    };
    for (const std::string_view piece : pieces) {
        for (const char c : piece) {
            if (held + 2 > sizeof text) {
                write_out();
            }
            if (c == '\n') {
                text[held++] = '\r';
            }
            text[held++] = c;
        }
    }
    write_out();
}

}  // namespace morvane
