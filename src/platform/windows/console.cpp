// Messages on Windows. A console gets them through its wide interface, so a
// name in any script shows as typed; redirected, they are UTF-8, the one
// encoding that holds every name, with each "\n" stored as CR LF.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/console.hpp"
#include "platform/windows/names.hpp"

namespace morvane {

void write_message(std::initializer_list<std::string_view> pieces) {
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (out != INVALID_HANDLE_VALUE && out != nullptr && ::GetConsoleMode(out, &mode)) {
        std::wstring text;
        for (const std::string_view piece : pieces) {
            for (const wchar_t c : wide_text(piece)) {
                if (c == L'\n') {
                    text += L'\r';
                }
                text += c;
            }
        }
        DWORD written = 0;
        ::WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    // Standard output is in text form here: the C runtime stores "\n" as CR
    // LF. A console that takes no output leaves nowhere to report it.
    for (const std::string_view piece : pieces) {
        std::fwrite(piece.data(), 1, piece.size(), stdout);
    }
    std::fflush(stdout);
}

}  // namespace morvane
