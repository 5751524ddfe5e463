// The form of each full path the Windows build hands to the host: the
// output's and its temporary file's, on a drive and on a network share, at
// every length around the point where the temporary name (15 characters
// longer) crosses the limits while the output's does not.
#include "platform/windows/long_paths.hpp"

#include <gtest/gtest.h>

#include <string>

namespace morvane {
namespace {

constexpr std::wstring_view tag = L".morvane-0a1b2c";
constexpr std::size_t refused_from = 260;  // MAX_PATH: the classic calls take at most 259 characters
// A folder of 248 characters or more is refused by the classic calls (they
// keep room for an 8.3 name), so from there every path goes in the long form.
constexpr std::size_t long_from = 248;

bool is_long(const std::wstring& path) { return path.rfind(L"\\\\?\\", 0) == 0; }

// What the path names, whatever its form.
std::wstring plain(const std::wstring& path) {
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        return L"\\\\" + path.substr(8);
    }
    return is_long(path) ? path.substr(4) : path;
}

// A full path of exactly length characters: start, then folders of at most
// 100 characters, each with its separator, then the output's name.
std::wstring full_path_of(const std::wstring& start, std::size_t length) {
    const std::wstring name = L"out.txt";
    std::wstring path = start;
    std::size_t room = length - start.size() - name.size();
    while (room > 0) {
        const std::size_t chunk = room <= 101 ? room : room - 101 >= 2 ? 101 : room - 2;
        path += std::wstring(chunk - 1, L'd') + L'\\';
        room -= chunk;
    }
    return path + name;
}

TEST(LongPaths, EveryPathOfTheRunAroundTheLimitsTakesTheFormItsOwnLengthNeeds) {
    for (const std::wstring start : {L"C:\\", L"\\\\server\\share\\"}) {
        for (std::size_t length = 230; length <= 280; ++length) {
            const std::wstring full = full_path_of(start, length);
            ASSERT_EQ(full.size(), length);
            const std::wstring name = long_form(full);
            const std::wstring temporary = temporary_beside(name, tag);
            EXPECT_EQ(plain(name), full);
            EXPECT_EQ(plain(temporary), full + std::wstring(tag));
            EXPECT_EQ(is_long(name), length >= long_from) << length;
            EXPECT_EQ(is_long(temporary), length + tag.size() >= long_from) << length;
            // Nothing at or past the limit goes as typed.
            EXPECT_TRUE(is_long(name) || name.size() < refused_from) << length;
            EXPECT_TRUE(is_long(temporary) || temporary.size() < refused_from) << length;
        }
    }
}

TEST(LongPaths, OutputsOf245To247CharactersHaveATemporaryNameInTheLongForm) {
    for (std::size_t length = 245; length <= 247; ++length) {
        const std::wstring name = long_form(full_path_of(L"C:\\", length));
        EXPECT_FALSE(is_long(name)) << length;
        const std::wstring temporary = temporary_beside(name, tag);
        EXPECT_EQ(temporary.size(), 4 + length + tag.size());
        EXPECT_TRUE(is_long(temporary)) << length;
    }
}

TEST(LongPaths, NetworkSharesTakeTheUncLongForm) {
    const std::wstring full = full_path_of(L"\\\\server\\share\\", 250);
    EXPECT_EQ(long_form(full), L"\\\\?\\UNC\\server\\share\\" + full.substr(15));
    const std::wstring temporary = temporary_beside(long_form(full_path_of(L"\\\\server\\share\\", 240)), tag);
    EXPECT_EQ(temporary.rfind(L"\\\\?\\UNC\\server\\share\\", 0), 0u);
}

TEST(LongPaths, PathsAlreadyInALongOrDeviceFormStayAsTheyAre) {
    for (const std::wstring start : {L"\\\\?\\C:\\", L"\\\\?\\UNC\\server\\share\\", L"\\\\.\\"}) {
        for (const std::size_t length : {40u, 247u, 248u, 300u}) {
            const std::wstring full = full_path_of(start, length);
            EXPECT_EQ(long_form(full), full);
        }
    }
    EXPECT_EQ(long_form(L"\\\\.\\NUL"), L"\\\\.\\NUL");
    const std::wstring long_name = full_path_of(L"\\\\?\\C:\\", 100);
    EXPECT_EQ(temporary_beside(long_name, tag), long_name + std::wstring(tag));
}

TEST(LongPaths, ATemporaryNameNeverGrowsALastPartPast255Characters) {
    // Last parts of 240 and 241 characters: the tag fits after the first only.
    const std::wstring folder = L"C:\\work\\";
    for (const std::size_t part : {200u, 240u, 241u, 255u}) {
        const std::wstring name = folder + std::wstring(part, L'n');
        const std::wstring temporary = temporary_beside(long_form(name), tag);
        const std::wstring expected =
            part + tag.size() <= 255 ? name + std::wstring(tag) : folder + std::wstring(tag.substr(1));
        EXPECT_EQ(plain(temporary), expected) << part;
        EXPECT_TRUE(is_long(temporary) || temporary.size() < long_from) << part;
    }
}

TEST(LongPaths, ANameAndTagTheHostRefusedGiveWayToTheTagAloneInTheFormItsLengthNeeds) {
    // Names the host refuses with the tag though they fit in 255 characters
    // (Linux's 255 bytes under Wine), beside short and long folders.
    for (const std::size_t length : {40u, 240u, 247u, 300u}) {
        const std::wstring full = full_path_of(L"C:\\", length);
        const std::wstring name = long_form(full);
        ASSERT_TRUE(tag_fits(name, tag.size())) << length;
        const std::wstring temporary = temporary_beside(name, tag, true);
        const std::wstring folder = full.substr(0, full.find_last_of(L'\\') + 1);
        EXPECT_EQ(plain(temporary), folder + std::wstring(tag.substr(1))) << length;
        EXPECT_EQ(is_long(temporary), plain(temporary).size() >= long_from) << length;
    }
    EXPECT_TRUE(tag_fits(L"C:\\" + std::wstring(240, L'n'), tag.size()));
    EXPECT_FALSE(tag_fits(L"C:\\" + std::wstring(241, L'n'), tag.size()));
    EXPECT_FALSE(tag_fits(L"\\\\?\\C:\\" + std::wstring(241, L'n'), tag.size()));
}

}  // namespace
}  // namespace morvane
