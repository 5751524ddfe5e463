/*
 * Pure string work on full paths: a temporary name is built first and only then given to
 * long_form, which leaves an already prefixed path unchanged.
 */
#include "platform/windows/long_paths.hpp"

namespace morvane {

namespace {

bool starts_with(std::wstring_view text, std::wstring_view start) { return text.substr(0, start.size()) == start; }

}  // namespace

std::wstring long_form(std::wstring_view full) {
    if (full.size() < classic_limit || starts_with(full, L"\\\\?\\") || starts_with(full, L"\\\\.\\")) {
        return std::wstring(full);
    }
    // Tested after the prefixes above, which also begin with two backslashes: \\server\share
    // becomes \\?\UNC\server\share.
    if (starts_with(full, L"\\\\")) {
        return L"\\\\?\\UNC\\" + std::wstring(full.substr(2));
    }
    return L"\\\\?\\" + std::wstring(full);
}

bool tag_fits(std::wstring_view full_name, std::size_t tag_size) {
    const std::size_t last_part = full_name.find_last_of(L'\\') + 1;  // 0 if there is no separator
    // With a tag of 15, a last part of 240 fits (255) and one of 241 does not.
    return full_name.size() - last_part + tag_size <= longest_last_part;
}

std::wstring temporary_beside(std::wstring_view full_name, std::wstring_view tag, bool tag_alone) {
    const std::size_t last_part = full_name.find_last_of(L'\\') + 1;
    std::wstring temporary(full_name);
    // An empty tag is appended instead, since substr(1) would throw on it.
    if ((tag_alone || !tag_fits(full_name, tag.size())) && !tag.empty()) {
        temporary.replace(last_part, std::wstring::npos, tag.substr(1));
    } else {
        temporary += tag;
    }
    return long_form(temporary);
}

}  // namespace morvane
