// The conversion run on the real file system: its messages, the order of its
// checks, and what it leaves behind on every refusal and failure. Each run
// happens in a child process working in a temporary folder, so that its
// standard output, its working folder and its limits are its own.
#include "convert_file.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "stream_buffer.hpp"
#include "test_support.hpp"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

const std::string sample_in = "one\rtwo\r";
const std::string sample_out = "one\r\r\ntwo\r\r\n";
const std::string existing = "an existing file\n";

// Runs the conversion with the given names inside folder and returns what it
// wrote to standard output.
std::string run_conversion(
    const fs::path& folder, const std::string& in, const std::string& out,
    const std::function<void()>& prepare = [] {}) {
    const testing::ChildResult result = testing::run_in_child([&] {
        if (::chdir(folder.c_str()) != 0) {
            ::_exit(3);
        }
        prepare();
        convert_file(in.c_str(), out.c_str());
    });
    EXPECT_TRUE(result.exited_normally);
    return result.output;
}

bool exists(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

class ConvertFile : public ::testing::Test {
protected:
    std::string run(
        const std::string& in, const std::string& out, const std::function<void()>& prepare = [] {}) {
        return run_conversion(dir.path(), in, out, prepare);
    }
    bool exists(const std::string& name) const { return morvane::exists(dir.path() / name); }

    TempDir dir;
};

TEST_F(ConvertFile, ConvertsIntoANewFileSilently) {
    write_file(dir / "in.txt", sample_in);
    EXPECT_EQ(run("in.txt", "out.txt"), "");
    EXPECT_EQ(read_file(dir / "out.txt"), sample_out);
    EXPECT_EQ(read_file(dir / "in.txt"), sample_in);
}

TEST_F(ConvertFile, EmptyInputGivesAnEmptyFile) {
    write_file(dir / "in.txt", "");
    EXPECT_EQ(run("in.txt", "out.txt"), "");
    ASSERT_TRUE(exists("out.txt"));
    EXPECT_EQ(fs::file_size(dir / "out.txt"), 0u);
}

TEST_F(ConvertFile, OutputIsAnOrdinaryFileReadableAndWritableLessTheUmask) {
    write_file(dir / "in.txt", sample_in);
    EXPECT_EQ(run("in.txt", "out.txt", [] { ::umask(027); }), "");
    struct stat info {};
    ASSERT_EQ(::lstat((dir / "out.txt").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// The copy is no more open to others than the original: its permission bits
// are the input's less the umask, exactly as cp gives them in the same
// folder; set-user-ID, set-group-ID and sticky never carry over.
TEST_F(ConvertFile, OutputHasTheInputsPermissionsLessTheUmaskAsCpGives) {
    const mode_t modes[] = {0600, 0640, 0750, 0400, 0644, 06755, 01777};
    const mode_t umasks[] = {022, 077, 002};
    for (const mode_t mode : modes) {
        for (const mode_t mask : umasks) {
            char what[64];
            std::snprintf(what, sizeof what, "input mode %04o, umask %03o", static_cast<unsigned>(mode),
                          static_cast<unsigned>(mask));
            const fs::path folder = dir.path() / ("m" + std::to_string(mode) + "u" + std::to_string(mask));
            fs::create_directory(folder);
            write_file(folder / "in.txt", sample_in);
            ASSERT_EQ(::chmod((folder / "in.txt").c_str(), mode), 0);
            EXPECT_EQ(run_conversion(folder, "in.txt", "out.txt", [mask] { ::umask(mask); }), "") << what;
            const testing::ChildResult copied = testing::run_in_child([&] {
                ::umask(mask);
                ::execlp("cp", "cp", (folder / "in.txt").c_str(), (folder / "cp.txt").c_str(), nullptr);
                ::_exit(127);
            });
            ASSERT_TRUE(copied.exited_normally);
            struct stat ours {};
            struct stat theirs {};
            ASSERT_EQ(::lstat((folder / "out.txt").c_str(), &ours), 0) << what;
            ASSERT_EQ(::lstat((folder / "cp.txt").c_str(), &theirs), 0) << what;
            EXPECT_EQ(ours.st_mode & 07777, theirs.st_mode & 07777) << what;
            EXPECT_EQ(ours.st_mode & 07777, mode & 0777 & ~mask) << what;
            EXPECT_EQ(read_file(folder / "out.txt"), sample_out) << what;
        }
    }
}

TEST_F(ConvertFile, MissingInputIsReportedBeforeTheOutputIsLookedAt) {
    EXPECT_EQ(run("absent.txt", "out.txt"), "File error.\n");
    EXPECT_FALSE(exists("out.txt"));

    write_file(dir / "out.txt", existing);
    EXPECT_EQ(run("absent.txt", "out.txt"), "File error.\n");
    EXPECT_EQ(read_file(dir / "out.txt"), existing);
}

// Every kind of taken name is refused with the name as typed, and neither
// file changes. The name runs straight into "already".
TEST_F(ConvertFile, RefusesEveryTakenOutputName) {
    struct TakenName {
        const char* what;
        std::string name;
        std::function<void(const fs::path&)> make;
    };
    const std::vector<TakenName> cases = {
        {"ordinary file", "out.txt", [](const fs::path& d) { write_file(d / "out.txt", existing); }},
        {"read-only file", "ro.txt",
         [](const fs::path& d) {
             write_file(d / "ro.txt", existing);
             fs::permissions(d / "ro.txt", fs::perms::owner_read);
         }},
        {"name through a folder", "./sub/../out.txt",
         [](const fs::path& d) {
             fs::create_directory(d / "sub");
             write_file(d / "out.txt", existing);
         }},
        {"folder", "folder", [](const fs::path& d) { fs::create_directory(d / "folder"); }},
        {"FIFO without a writer", "fifo", [](const fs::path& d) { ::mkfifo((d / "fifo").c_str(), 0600); }},
        {"dangling symbolic link", "link", [](const fs::path& d) { fs::create_symlink("target", d / "link"); }},
    };
    int number = 0;
    for (const TakenName& c : cases) {
        const fs::path folder = dir.path() / std::to_string(++number);
        fs::create_directory(folder);
        write_file(folder / "in.txt", sample_in);
        c.make(folder);
        EXPECT_EQ(run_conversion(folder, "in.txt", c.name), "File " + c.name + "already exists!  Operation aborted.\n")
            << c.what;
        EXPECT_EQ(read_file(folder / "in.txt"), sample_in) << c.what;
        if (fs::is_regular_file(folder / c.name)) {
            EXPECT_EQ(read_file(folder / c.name), existing) << c.what;
        }
        EXPECT_FALSE(morvane::exists(folder / "target")) << c.what << ": the link's target was created";
    }
}

// The probe finds a file it may not read free; the exclusive creation must
// still refuse it rather than truncate it. Root reads every file, so a run as
// root converts as an ordinary user.
TEST_F(ConvertFile, RefusesAnExistingFileItCannotRead) {
    write_file(dir / "in.txt", sample_in);
    write_file(dir / "locked.txt", existing);
    fs::permissions(dir / "locked.txt", fs::perms::none);
    fs::permissions(dir.path(), fs::perms::all);
    const auto as_ordinary_user = [] {
        constexpr id_t nobody = 65534;
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)) {
            ::_exit(4);
        }
    };
    EXPECT_EQ(run("in.txt", "locked.txt", as_ordinary_user), "File locked.txtalready exists!  Operation aborted.\n");
    fs::permissions(dir / "locked.txt", fs::perms::owner_read);
    EXPECT_EQ(read_file(dir / "locked.txt"), existing);
}

TEST_F(ConvertFile, OutputThatCannotBeCreatedIsReported) {
    write_file(dir / "in.txt", sample_in);
    EXPECT_EQ(run("in.txt", "missing/out.txt"), "Cannot create missing/out.txt.  Operation aborted.\n");
    EXPECT_FALSE(exists("missing"));
    EXPECT_EQ(read_file(dir / "in.txt"), sample_in);
}

TEST_F(ConvertFile, ReadFailureRemovesTheOutputAndIsReported) {
    fs::create_directory(dir / "folder");
    EXPECT_EQ(run("folder", "out.txt"), "File error.\n");
    EXPECT_FALSE(exists("out.txt"));
}

// A file size limit makes the store fail: in the final store of a small
// output, or part way through a large one, after a short write, and also
// when disk space was set aside for the output beforehand. The incomplete
// file must go and the failure must be reported.
TEST_F(ConvertFile, WriteFailureRemovesTheOutputAndIsReported) {
    struct Case {
        const char* what;
        std::size_t input_size;
        rlim_t limit;
    };
    const Case cases[] = {
        {"final store", 100, 150},
        {"part way", 3 * input_block_size, input_block_size + 100},
        {"space set aside", 6 * input_block_size, 5 * input_block_size + 100},
    };
    for (const Case& c : cases) {
        const std::string input(c.input_size, '\r');
        write_file(dir / "in.txt", input);
        const auto limit_file_size = [&c] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{c.limit, c.limit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        };
        EXPECT_EQ(run("in.txt", "out.txt", limit_file_size), "Error writing out.txt.  Operation aborted.\n") << c.what;
        EXPECT_FALSE(exists("out.txt")) << c.what;
        EXPECT_EQ(read_file(dir / "in.txt"), input) << c.what;
    }
}

}  // namespace
}  // namespace morvane
