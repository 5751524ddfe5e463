/*
 * Pure text work that asks the system nothing: temporary_beside builds the temporary name, then
 * passes it through long_form, which leaves an already prefixed path alone.
 */
#include "platform/windows/long_paths.hpp"

namespace morvane {

namespace {

constexpr std::size_t longest_last_part = 255;

bool starts_with(std::wstring_view text, std::wstring_view start) { return text.substr(0, start.size()) == start; }

}  // namespace

std::wstring long_form(std::wstring_view full) {
    if (full.size() < classic_limit || starts_with(full, L"\\\\?\\") || starts_with(full, L"\\\\.\\")) {
        return std::wstring(full);
    }
    // Tested after the prefixes above, which also begin with two backslashes; \\server\share
    // becomes \\?\UNC\server\share.
    if (starts_with(full, L"\\\\")) {
        return L"\\\\?\\UNC\\" + std::wstring(full.substr(2));
    }
    return L"\\\\?\\" + std::wstring(full);
}

std::wstring temporary_beside(std::wstring_view full_name, std::wstring_view tag) {
    const std::size_t last_part = full_name.find_last_of(L'\\') + 1;  // 0 if there is no separator
    std::wstring temporary(full_name);
    // A 250-character last part and a 10-character tag make 260, so the tag replaces the part;
    // substr(1) would throw on an empty tag.
    if (full_name.size() - last_part + tag.size() > longest_last_part && !tag.empty()) {
        temporary.replace(last_part, std::wstring::npos, tag.substr(1));
    } else {
        temporary += tag;
    }
    return long_form(temporary);
}

}  // namespace morvane
