// Messages to the user: standard output only, in the host's text form.
#pragma once

#include <initializer_list>
#include <string_view>

namespace morvane {

// Writes the pieces of one message to standard output, one after the other,
// and flushes them, so that the message stands before anything the program
// does next.
void write_message(std::initializer_list<std::string_view> pieces);

}  // namespace morvane
