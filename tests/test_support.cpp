/*
 * Compares conversion results and gives tests real files, temporary folders and child processes to
 * work with. same_files settles the names first, then passes each pair of contents to same_bytes,
 * whose failure message shows short excerpts of both sides. The comparisons report through an
 * AssertionResult, while the helpers throw std::runtime_error when a system call or stream fails.
 */
#include "test_support.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace morvane::testing {

namespace {

// The bytes from offset, at most window of them, printable ASCII as itself
// and every other byte in hex.
std::string excerpt(std::string_view bytes, std::size_t offset, std::size_t window) {
    std::string shown = "\"";
    // substr throws for an offset past the end, hence the clamp; a window reaching past the end is
    // merely cut short.
    for (const char c : bytes.substr(std::min(offset, bytes.size()), window)) {
        // Where char is signed, a byte such as 0x80 would be negative and print as ffffff80.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && byte != '\\' && byte != '"') {
            shown += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            shown += hex;
        }
    }
    shown += '"';
    return shown;
}

}  // namespace

::testing::AssertionResult same_bytes(const char* actual_text, const char* expected_text, std::string_view actual,
                                      std::string_view expected) {
    if (actual == expected) {
        return ::testing::AssertionSuccess();
    }
    const std::size_t common = std::min(actual.size(), expected.size());
    // When one side is a prefix of the other, this is the shorter length: "ab" against "abc"
    // differs at offset 2.
    const std::size_t at =
        static_cast<std::size_t>(std::mismatch(actual.begin(), actual.begin() + common, expected.begin()).first -
                                 actual.begin());
    constexpr std::size_t before = 16;
    constexpr std::size_t window = 48;
    // The sizes are unsigned, so subtracting near the start would wrap. A difference at 100 is
    // shown from 84, one at 5 from 0.
    const std::size_t from = at > before ? at - before : 0;
    return ::testing::AssertionFailure() << actual_text << " and " << expected_text << " differ: " << actual.size()
                                         << " and " << expected.size() << " bytes, first at offset " << at
                                         << "; from offset " << from << ":\n  " << excerpt(actual, from, window)
                                         << "\n  " << excerpt(expected, from, window);
}

::testing::AssertionResult same_files(const char* actual_text, const char* expected_text, const Files& actual,
                                      const Files& expected) {
    std::ostringstream names;
    const auto list = [&names](const Files& files) {
        for (const auto& [name, bytes] : files) {
            names << " \"" << name << "\" (" << bytes.size() << " bytes)";
        }
    };
    // The size test must come first, because std::equal gets no end for expected. Maps iterate in
    // key order, so equal name sets line up pair by pair.
    const bool same_names = actual.size() == expected.size() &&
                      std::equal(actual.begin(), actual.end(), expected.begin(),
                                 [](const auto& a, const auto& b) { return a.first == b.first; });
    if (!same_names) {
        names << actual_text << " holds";
        list(actual);
        names << ", " << expected_text << " holds";
        list(expected);
        return ::testing::AssertionFailure() << names.str();
    }
    for (const auto& [name, bytes] : actual) {
        const std::string what = "\"" + name + "\"";
        // The names already match, so at() finds its key.
        if (::testing::AssertionResult same = same_bytes(what.c_str(), "what it should hold", bytes, expected.at(name));
            !same) {
            return same;
        }
    }
    return ::testing::AssertionSuccess();
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "morvane-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    // mkdtemp has replaced the X characters in place, so pattern now holds the real folder name.
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Tests may leave read-only files and folders behind.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Catches a failed open too, since the stream then stays in its failed state through the
    // write.
    if (!file) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

ChildResult run_in_child(const std::function<void()>& body) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) {
        throw std::runtime_error("cannot make a pipe");
    }
    // Text still buffered here would be copied into the child and come out in its captured output.
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("cannot fork");
    }
    if (pid == 0) {
        ::close(pipe_ends[0]);
        ::dup2(pipe_ends[1], STDOUT_FILENO);
        ::close(pipe_ends[1]);
        body();
        // _exit does not flush stdio buffers, so output still held there would be lost.
        std::fflush(stdout);
        ::_exit(0);
    }
    ::close(pipe_ends[1]);
    ChildResult result;
    char chunk[4096];
    // Reading ends once no write end is open, so the parent must close its own first. Draining
    // before waitpid keeps a child that fills the pipe from blocking forever.
    for (;;) {
        const ssize_t n = ::read(pipe_ends[0], chunk, sizeof chunk);
        if (n <= 0) {
            break;
        }
        result.output.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The exit code has meaning only after a normal exit; death by a signal or a nonzero code
    // gives false.
    result.exited_normally = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

}  // namespace morvane::testing
