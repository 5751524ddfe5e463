// A conversion of a file past 4 GiB, for builds whose sizes in memory are 32
// bits wide: the counts of bytes read, written and still to come must not
// wrap. The input is sparse (zeros but for a few line ends around the 4 GiB
// mark and at the end), so it costs no disk space; the output is real.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "convert_file.hpp"
#include "test_support.hpp"

namespace morvane {
namespace {

constexpr std::uint64_t four_gib = std::uint64_t{1} << 32;

struct Mark {
    std::uint64_t at;  // in the input
    char byte;
};

void write_at(int fd, std::uint64_t at, const std::string& bytes) {
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)), static_cast<ssize_t>(bytes.size()));
}

std::string read_at(int fd, std::uint64_t at, std::size_t size) {
    std::string bytes(size, '?');
    const ssize_t n = ::pread(fd, bytes.data(), size, static_cast<off_t>(at));
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
}

TEST(LargeFile, ConvertsAnInputPast4GiB) {
    const std::uint64_t input_size = four_gib + 100;
    const std::vector<Mark> marks = {
        {0, '\r'}, {four_gib - 2, '\r'}, {four_gib - 1, '\n'}, {four_gib, '\r'}, {input_size - 1, '\n'},
    };
    testing::TempDir dir;
    const int in = ::open((dir / "in").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(in, 0);
    ASSERT_EQ(::ftruncate(in, static_cast<off_t>(input_size)), 0);
    for (const Mark& mark : marks) {
        write_at(in, mark.at, std::string(1, mark.byte));
    }
    ASSERT_EQ(::close(in), 0);

    const testing::ChildResult result = testing::run_in_child([&] {
        if (::chdir(dir.path().c_str()) != 0) {
            ::_exit(3);
        }
        convert_file("in", "out");
    });
    ASSERT_TRUE(result.exited_normally);
    EXPECT_EQ(result.output, "");

    // Each mark's converted bytes, where the bytes added before it put them.
    const int out = ::open((dir / "out").c_str(), O_RDONLY);
    ASSERT_GE(out, 0);
    std::uint64_t added = 0;
    for (const Mark& mark : marks) {
        const std::string expected = mark.byte == '\r' ? "\r\r\n" : "\r\n";
        EXPECT_EQ(read_at(out, mark.at + added, expected.size()), expected) << "input byte " << mark.at;
        if (mark.at > 0) {
            // A zero, or the LF of the mark just before.
            const bool after_a_mark = mark.at == four_gib - 1 || mark.at == four_gib;
            EXPECT_EQ(read_at(out, mark.at + added - 1, 1), std::string(1, after_a_mark ? '\n' : '\0'))
                << "the byte before input byte " << mark.at;
        }
        added += expected.size() - 1;
    }
    EXPECT_EQ(::lseek(out, 0, SEEK_END), static_cast<off_t>(input_size + added));
    ::close(out);
}

}  // namespace
}  // namespace morvane
