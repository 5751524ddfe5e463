// File names on Windows. The program carries every name as the bytes it
// shows in its messages: UTF-8, or, for the odd name that is not valid
// UTF-16 (a lone surrogate), its WTF-8 form, so that every name Windows can
// hand over comes back to it exactly.
#pragma once

#include <string>
#include <string_view>

namespace morvane {

// The UTF-8 (WTF-8) form of a name from the command line, and back.
std::string narrow_name(const wchar_t* name);
std::wstring wide_text(std::string_view text);

// The UTF-16 name for the W functions: as typed, or, where its full path
// reaches the classic limits (windows/long_paths.hpp), the full path in the long
// form (\\?\C:\... or \\?\UNC\server\share\...), which every Windows version
// since 2000 accepts with no setting.
std::wstring wide_name(const char* name);

// The full path of a name, in the long form where it is long; empty if the
// name has none. A name that ends in a separator has no last part.
std::wstring full_path(const char* name, bool& has_last_part);

}  // namespace morvane
