// Helpers for tests that work on the real file system.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace morvane::testing {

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
