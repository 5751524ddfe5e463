// Messages to the user: standard output only, in the host's text form.
#pragma once

#include <string_view>

namespace morvane {

// Writes the text to standard output and flushes it, so that it stands
// before anything the program does next.
void write_message(std::string_view text);

}  // namespace morvane
