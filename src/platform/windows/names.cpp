/*
 * Converts file names between the program's bytes and UTF-16, and expands them to full paths.
 * wide_name and full_path both decode with wide_text, then let full_of ask Windows for the full
 * path. narrow_name encodes the other way with the same bit layout as wide_text, so the two must
 * change together.
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include "platform/windows/names.hpp"

#include <windows.h>

#include <cstdint>

#include "platform/windows/long_paths.hpp"

namespace morvane {

namespace {

std::wstring full_of(const std::wstring& name, bool& has_last_part) {
    wchar_t* last_part = nullptr;
    // With no buffer, the call returns the room needed, terminator included; the second call
    // returns the length without it. A length of size or more therefore means the path grew in
    // between, and counts as failure.
    const DWORD size = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (size == 0) {
        has_last_part = false;
        return {};
    }
    std::wstring full(size, L'\0');
    const DWORD length = ::GetFullPathNameW(name.c_str(), size, full.data(), &last_part);
    if (length == 0 || length >= size) {
        has_last_part = false;
        return {};
    }
    has_last_part = last_part != nullptr;
    full.resize(length);
    return full;
}

}  // namespace

// WTF-8 is UTF-8 in which a surrogate's own three bytes stand for a lone
// surrogate.
std::wstring wide_text(std::string_view text) {
    std::wstring out;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p != end) {
        std::uint32_t c = *p++;
        int more = 0;
        if (c >= 0xF0) {
            c &= 0x07;
            more = 3;
        } else if (c >= 0xE0) {
            c &= 0x0F;
            more = 2;
        } else if (c >= 0xC0) {
            c &= 0x1F;
            more = 1;
        }
        // A sequence cut short ends here, and the byte that broke it starts the next character.
        for (; more > 0 && p != end && (*p & 0xC0) == 0x80; --more) {
            c = c << 6 | (*p++ & 0x3F);
        }
        // U+1F4DD leaves 0xF4DD, which gives the pair D83D DCDD.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (c >> 10));
            out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<wchar_t>(c);
        }
    }
    return out;
}

std::string narrow_name(const wchar_t* name) {
    std::string out;
    for (const wchar_t* p = name; *p != 0; ++p) {
        std::uint32_t c = static_cast<std::uint16_t>(*p);
        // Looking at p[1] stays within the string: at the last unit it is the terminator, which
        // fails the range test. An unpaired surrogate falls through to the three-byte form.
        if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint16_t>(p[1]) - 0xDC00);
            ++p;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::wstring wide_name(const char* name) {
    const std::wstring wide = wide_text(name);
    bool has_last_part = false;
    const std::wstring full = full_of(wide, has_last_part);
    // A failed expansion is empty, so it too yields the name as typed.
    return full.size() < classic_limit ? wide : long_form(full);
}

std::wstring full_path(const char* name, bool& has_last_part) {
    const std::wstring full = full_of(wide_text(name), has_last_part);
    return full.empty() ? full : long_form(full);
}

}  // namespace morvane
