// Which form of a full path goes to Windows. The classic Win32 calls refuse
// a path of MAX_PATH (260) characters or more, and folders already at 248
// (room for an 8.3 name); the long form (\\?\C:\... or \\?\UNC\server\...)
// has no such limit and every Windows version since 2000 accepts it with no
// setting. Plain C++, so that every build, not only the Windows one, tests
// the decision.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace morvane {

// The length from which a full path goes in the long form.
inline constexpr std::size_t classic_limit = 248;

// A full path (as GetFullPathNameW gives it) in the form to hand to the W
// functions: unchanged while shorter than classic_limit or already in the
// long or device form (\\?\, \\.\), else in the long form.
std::wstring long_form(std::wstring_view full);

// The most characters (UTF-16 units) a file system allows in a name, the
// last part of a path.
inline constexpr std::size_t longest_last_part = 255;

// Whether the output full_name's last part with a tag of tag_size
// characters appended stays within longest_last_part.
bool tag_fits(std::wstring_view full_name, std::size_t tag_size);

// The full path of a temporary file beside the output full_name (in either
// form): the output's name with tag appended, or the tag alone (without its
// leading dot) where tag_alone is true or where the name's last part would
// grow past longest_last_part. Its own length decides its form, not the
// output's.
std::wstring temporary_beside(std::wstring_view full_name, std::wstring_view tag, bool tag_alone = false);

}  // namespace morvane
