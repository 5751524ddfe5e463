// The command as a user meets it: one table of runs of the built program,
// with the arguments and the files beforehand going in, and standard output,
// standard error, the exit status and the files afterwards coming out.
//
// The program under test is named on this test's command line after any
// test-framework flags (a launcher may come first, as in
// "emulator program.exe"), or else by the environment variable
// MORVANE_COMMAND; --gtest_list_tests needs neither. With --kernel=NAME, the
// program is a test build that converts with that kernel, and the table is
// skipped where this processor cannot run it. With --host=windows first, the
// table expects what a Windows build does: messages ending in CR LF, and
// names that ignore letter case and may be devices.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kernel_choice.hpp"
#include "reference_conversion.hpp"
#include "test_support.hpp"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using testing::Files;

std::vector<std::string> command_under_test;
fs::path help_file;
bool windows_host = false;

struct RunResult {
    std::string out;
    std::string err;
    std::optional<int> exit_status;  // none if the program did not exit normally
    Files files;                     // every file in the working folder afterwards
};

// Every file under folder, by its path from there.
Files files_in(const fs::path& folder) {
    Files files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_directory()) {
            files[fs::relative(entry.path(), folder).generic_string()] = testing::read_file(entry.path());
        }
    }
    return files;
}

RunResult run_command(const std::vector<std::string>& args, const Files& before) {
    testing::TempDir work;
    testing::TempDir capture;
    for (const auto& [name, bytes] : before) {
        fs::create_directories((work / name).parent_path());
        testing::write_file(work / name, bytes);
    }
    const fs::path out_path = capture / "stdout";
    const fs::path err_path = capture / "stderr";

    std::vector<std::string> words = command_under_test;
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
            ::chdir(work.path().c_str()) != 0) {
            ::_exit(126);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);

    RunResult result;
    result.out = testing::read_file(out_path);
    result.err = testing::read_file(err_path);
    if (WIFEXITED(status)) {
        result.exit_status = WEXITSTATUS(status);
    }
    result.files = files_in(work.path());
    return result;
}

const std::string names_missing = "Specify both input AND output file.  MORVANE /? for HELP.\n";
const std::string same_names = "Please use a different name for the OUTPUT FILE.\n";
const std::string file_error = "File error.\n";

const std::string cr_text = "first line\rsecond line\r";
const std::string dos_text = "first line\r\r\nsecond line\r\r\n";
const std::string old_text = "an older file\r\n";

// Enough text of every kind of line end to go through the fast conversion
// and across the buffers.
const std::string long_text = [] {
    std::string text;
    const char* const lines[] = {"a line with a CR\r", "one with CR LF\r\n", "one with LF\n", "\r", "\n\r", "plain"};
    for (int i = 0; text.size() < 3 * 1024 * 1024 + 17; ++i) {
        text += lines[i % 6];
        text += std::string(static_cast<std::size_t>(i % 97), static_cast<char>('A' + i % 26));
    }
    return text;
}();

struct Outcome {
    std::string out;  // "<help>" stands for the whole help text
    Files after;
};

struct Case {
    const char* what;
    std::vector<std::string> args;
    Files before;
    std::string out;  // "<help>" stands for the whole help text
    Files after;
    std::optional<Outcome> on_windows = std::nullopt;  // where Windows differs
};

const std::vector<Case> cases = {
    {"no arguments", {}, {}, names_missing, {}},
    {"one argument", {"in.txt"}, {{"in.txt", cr_text}}, names_missing, {{"in.txt", cr_text}}},
    {"empty input name", {"", "out.txt"}, {}, names_missing, {}},
    {"empty output name", {"in.txt", ""}, {{"in.txt", cr_text}}, names_missing, {{"in.txt", cr_text}}},
    {"empty name before the help switch", {"", "/?"}, {}, names_missing, {}},
    {"help", {"/?"}, {}, "<help>", {}},
    {"help, the second argument unread", {"/?", "out.txt"}, {}, "<help>", {}},
    {"help switch as output name is a name", {"absent.txt", "/?"}, {}, file_error, {}},
    {"minus form is a name", {"-?", "out.txt"}, {}, file_error, {}},
    {"longer switch is a name", {"/?x", "out.txt"}, {}, file_error, {}},
    {"same name twice", {"in.txt", "in.txt"}, {{"in.txt", cr_text}}, same_names, {{"in.txt", cr_text}}},
    {"same name twice, no such file", {"absent.txt", "absent.txt"}, {}, same_names, {}},
    {"names differing in case",
     {"in.txt", "IN.TXT"},
     {{"in.txt", cr_text}},
     "",
     {{"in.txt", cr_text}, {"IN.TXT", dos_text}},
     Outcome{"File IN.TXTalready exists!  Operation aborted.\n", {{"in.txt", cr_text}}}},
    {"NUL as the output name",
     {"in.txt", "NUL"},
     {{"in.txt", cr_text}},
     "",
     {{"in.txt", cr_text}, {"NUL", dos_text}},
     Outcome{"File NULalready exists!  Operation aborted.\n", {{"in.txt", cr_text}}}},
    {"third argument ignored",
     {"in.txt", "out.txt", "more"},
     {{"in.txt", cr_text}},
     "",
     {{"in.txt", cr_text}, {"out.txt", dos_text}}},
    {"names with blanks",
     {"my notes.txt", "dos notes.txt"},
     {{"my notes.txt", cr_text}},
     "",
     {{"my notes.txt", cr_text}, {"dos notes.txt", dos_text}}},
    {"empty input", {"in.txt", "out.txt"}, {{"in.txt", ""}}, "", {{"in.txt", ""}, {"out.txt", ""}}},
    {"missing input", {"absent.txt", "out.txt"}, {}, file_error, {}},
    {"missing input, output taken",
     {"absent.txt", "out.txt"},
     {{"out.txt", old_text}},
     file_error,
     {{"out.txt", old_text}}},
    {"output taken",
     {"in.txt", "out.txt"},
     {{"in.txt", cr_text}, {"out.txt", old_text}},
     "File out.txtalready exists!  Operation aborted.\n",
     {{"in.txt", cr_text}, {"out.txt", old_text}}},
    {"output in a missing folder",
     {"in.txt", "none/out.txt"},
     {{"in.txt", cr_text}},
     "Cannot create none/out.txt.  Operation aborted.\n",
     {{"in.txt", cr_text}}},
    {"output in a missing folder, DOS separator",
     {"in.txt", "none\\out.txt"},
     {{"in.txt", cr_text}},
     "",
     {{"in.txt", cr_text}, {"none\\out.txt", dos_text}},
     Outcome{"Cannot create none\\out.txt.  Operation aborted.\n", {{"in.txt", cr_text}}}},
};

// The conversions themselves, the part of the table that depends on the
// kernel: run with each one.
const std::vector<Case> conversion_cases = {
    {"conversion", {"in.txt", "out.txt"}, {{"in.txt", cr_text}}, "", {{"in.txt", cr_text}, {"out.txt", dos_text}}},
    {"a long file",
     {"in.txt", "out.txt"},
     {{"in.txt", long_text}},
     "",
     {{"in.txt", long_text}, {"out.txt", testing::convert_by_reference(long_text)}}},
};

// A path of 300 characters: a folder of 200, then a file name.
const std::string long_folder = std::string(200, 'd');
const std::string long_input = long_folder + "/" + std::string(95, 'i') + ".txt";
const std::string long_output = long_folder + "/" + std::string(95, 'o') + ".txt";

const std::vector<Case> name_cases = {
    {"names in Japanese",
     {"日本語.txt", "日本語-dos.txt"},
     {{"日本語.txt", cr_text}},
     "",
     {{"日本語.txt", cr_text}, {"日本語-dos.txt", dos_text}}},
    {"a Japanese name taken, the message shows it as typed",
     {"日本語.txt", "既存.txt"},
     {{"日本語.txt", cr_text}, {"既存.txt", old_text}},
     "File 既存.txtalready exists!  Operation aborted.\n",
     {{"日本語.txt", cr_text}, {"既存.txt", old_text}}},
    {"names with an emoji",
     {"notes 📝.txt", "notes 📝 dos.txt"},
     {{"notes 📝.txt", cr_text}},
     "",
     {{"notes 📝.txt", cr_text}, {"notes 📝 dos.txt", dos_text}}},
    {"an emoji name in a missing folder",
     {"notes 📝.txt", "📁/out.txt"},
     {{"notes 📝.txt", cr_text}},
     "Cannot create 📁/out.txt.  Operation aborted.\n",
     {{"notes 📝.txt", cr_text}}},
    {"names in the Latin range",
     {"café.txt", "résumé €.txt"},
     {{"café.txt", cr_text}},
     "",
     {{"café.txt", cr_text}, {"résumé €.txt", dos_text}}},
    {"a path of 300 characters",
     {long_input, long_output},
     {{long_input, cr_text}},
     "",
     {{long_input, cr_text}, {long_output, dos_text}}},
    {"a path of 300 characters, missing", {long_output, "out.txt"}, {}, file_error, {}},
};

// Standard output on Windows is in text form, as on DOS: each "\n" of a
// message arrives as CR LF.
std::string as_host_prints(const std::string& message) {
    if (!windows_host) {
        return message;
    }
    std::string out;
    for (const char c : message) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

void expect_as_the_table_says(const std::vector<Case>& table) {
    const std::string help = testing::read_file(help_file);
    for (const Case& c : table) {
        const Outcome expected = windows_host && c.on_windows ? *c.on_windows : Outcome{c.out, c.after};
        const RunResult result = run_command(c.args, c.before);
        EXPECT_EQ(result.out, as_host_prints(expected.out == "<help>" ? help : expected.out)) << c.what;
        EXPECT_EQ(result.err, "") << c.what;
        EXPECT_EQ(result.exit_status, 0) << c.what;
        EXPECT_PRED_FORMAT2(testing::same_files, result.files, expected.after) << c.what;
    }
}

TEST(Command, BehavesAsTheTableSays) {
    std::vector<Case> all = cases;
    all.insert(all.end(), name_cases.begin(), name_cases.end());
    expect_as_the_table_says(all);
}

TEST(Conversion, ConvertsAsTheTableSays) { expect_as_the_table_says(conversion_cases); }

}  // namespace
}  // namespace morvane

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // --kernel=NAME: the program under test converts with that kernel, so
    // the table is skipped where this processor cannot run it.
    if (const int status = morvane::testing::choose_kernel_from_arguments(argc, argv)) {
        return status;
    }
    int first = 1;
    if (argc > 1 && std::string(argv[1]) == "--host=windows") {
        morvane::windows_host = true;
        first = 2;
    }
    if (argc > first) {
        morvane::command_under_test.assign(argv + first, argv + argc);
    } else if (const char* command = std::getenv("MORVANE_COMMAND")) {
        morvane::command_under_test = {command};
    } else if (!GTEST_FLAG_GET(list_tests)) {  // listing the tests runs no program
        std::fprintf(stderr, "name the program to test, or set MORVANE_COMMAND\n");
        return 2;
    }
    // The program runs in a temporary folder, so a relative path must not be.
    if (!morvane::command_under_test.empty()) {
        morvane::command_under_test.front() = std::filesystem::absolute(morvane::command_under_test.front()).string();
    }
    const char* help = std::getenv("MORVANE_HELP_TEXT");
    morvane::help_file = help ? help : MORVANE_HELP_TEXT;
    return RUN_ALL_TESTS();
}
