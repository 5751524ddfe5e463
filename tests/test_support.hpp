// Helpers for tests that work on the real file system.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace morvane::testing {

// Compares bytes that may run to megabytes, for EXPECT_PRED_FORMAT2 and
// ASSERT_PRED_FORMAT2: on a difference it reports both sizes and the first
// differing offset with a few bytes around it, where EXPECT_EQ would print
// both in full and build a line diff of them, which a wrong conversion of a
// few MiB makes grow past any memory.
::testing::AssertionResult same_bytes(const char* actual_text, const char* expected_text, std::string_view actual,
                                      std::string_view expected);

// Files by their path, each with its bytes.
using Files = std::map<std::string, std::string>;

// The same for a set of files: the same names, and each file's bytes as
// same_bytes compares them.
::testing::AssertionResult same_files(const char* actual_text, const char* expected_text, const Files& actual,
                                      const Files& expected);

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

// What a piece of code wrote to standard output while it ran in a child
// process, and whether the child ended normally.
struct ChildResult {
    std::string output;
    bool exited_normally = false;
};

// Runs body in a forked child whose standard output goes to a pipe, and
// returns what it wrote. The child ends when body returns.
ChildResult run_in_child(const std::function<void()>& body);

}  // namespace morvane::testing
