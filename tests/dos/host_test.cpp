// The DOS host's own logic on this host, against the model of DOS's calls
// (dos/model.hpp): the command line's division, the messages' CR LF, the
// probe of a file's size, the probe of a name, and the output file's names,
// rename and removals, where MS-DOS is stricter than DOSBox or no DOSBox
// case reaches; and whole runs in which a call of DOS's fails.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert_block/convert_block.hpp"
#include "convert_file.hpp"
#include "dos/model.hpp"
#include "platform/dos/command_line.hpp"
#include "platform/console.hpp"
#include "platform/file.hpp"
#include "platform/memory.hpp"
#include "platform/new_file.hpp"
#include "reference_conversion.hpp"
#include "test_support.hpp"

namespace morvane {

// What MORVANE.COM links besides the host's files, as this host has it: the
// kernel, by the reference (the model gives the buffers' memory).
std::size_t convert_block(std::span<const unsigned char> in, unsigned char* out) {
    const std::string converted = testing::convert_by_reference(std::string(in.begin(), in.end()));
    std::memcpy(out, converted.data(), converted.size());
    return converted.size();
}

namespace {

using Outcome = NewFile::Outcome;

dos_model::Model& model() { return dos_model::model(); }

std::span<const std::byte> bytes(const std::string& text) { return std::as_bytes(std::span(text)); }

std::set<std::string> names() {
    std::set<std::string> all;
    for (const auto& [name, node] : model().nodes) {
        all.insert(name);
    }
    return all;
}

class DosHost : public ::testing::Test {
protected:
    // Drive C: with the current folder C:\WORK, drive E: with E:\DATA.
    void SetUp() override {
        dos_model::reset();
        model().drives['C'].current = "\\WORK";
        model().drives['E'].current = "\\DATA";
        model().add_folder("C:\\WORK");
        model().add_folder("E:\\DATA");
    }
    void TearDown() override {
        EXPECT_EQ(model().faults, std::vector<std::string>{}) << "calls that DOS does not allow";
        EXPECT_EQ(model().open.size(), 1U) << "a handle besides standard output left open";
    }
};

// --- The command line. -------------------------------------------------------

TEST(DosCommandLine, DividedAtBlanksAndTabsOutsideQuotes) {
    struct Case {
        std::string tail;
        std::vector<std::string> arguments;
    };
    std::string longest;  // 127 characters: 64 arguments, the most a tail holds
    for (int i = 0; i < 63; ++i) {
        longest += "x ";
    }
    longest += "y";
    std::vector<std::string> most(63, "x");
    most.push_back("y");
    const Case cases[] = {
        {"", {}},
        {"   \t ", {}},
        {" IN.TXT OUT.TXT", {"IN.TXT", "OUT.TXT"}},
        {"\tIN.TXT\t \tOUT.TXT\t", {"IN.TXT", "OUT.TXT"}},
        {" \"A B\"\tC", {"A B", "C"}},
        {" \"\" \"\"", {"", ""}},
        {" IN\".TXT\" OU\"T.T\"XT", {"IN.TXT", "OUT.TXT"}},
        {" \"an open quote \t to the end", {"an open quote \t to the end"}},
        {"\"", {""}},
        {longest, most},
        {std::string(127, '"'), {""}},
        {std::string(127, 'z'), {std::string(127, 'z')}},
    };
    for (const Case& c : cases) {
        ASSERT_LE(c.tail.size(), command_tail_room);
        CommandLine line;
        divide_command_tail(c.tail.data(), c.tail.size(), "MORVANE", line);
        ASSERT_EQ(line.argc, static_cast<int>(c.arguments.size()) + 1) << c.tail;
        EXPECT_STREQ(line.argv[0], "MORVANE");
        for (std::size_t i = 0; i < c.arguments.size(); ++i) {
            EXPECT_EQ(line.argv[i + 1], c.arguments[i]) << c.tail;
        }
        EXPECT_EQ(line.argv[line.argc], nullptr);
    }
}

// --- Messages. -----------------------------------------------------------------

// Every LF goes out as CR LF, wherever it falls against the console's
// buffer, and no write is empty (on a redirected file it would set its size).
TEST_F(DosHost, MessagesEndEachLineInCrLf) {
    for (std::size_t size = 1; size <= 400; ++size) {
        model().console.clear();
        model().console_writes.clear();
        const std::string line(size - 1, 'a');
        write_message({"[", line, "]\n", "\n"});
        ASSERT_EQ(model().console, "[" + line + "]\r\n\r\n") << "an LF as byte " << size + 2;
        for (const std::uint16_t count : model().console_writes) {
            EXPECT_GT(count, 0U);
        }
    }
    model().console.clear();
    write_message({std::string(300, '\n')});
    std::string all_cr_lf;
    for (int i = 0; i < 300; ++i) {
        all_cr_lf += "\r\n";
    }
    EXPECT_EQ(model().console, all_cr_lf);
}

// --- The input's probe. ----------------------------------------------------

// MS-DOS reports a file opened for reading as not yet written (40h), never
// as a device (80h): its size is known, and reading starts at its start.
TEST_F(DosHost, AFileHasItsSizeADeviceNone) {
    model().add_file("C:\\WORK\\IN.TXT", std::string(70000, 'x') + "end");
    File file = File::open_for_reading("in.txt");
    ASSERT_TRUE(file.is_open());
    EXPECT_EQ(file.size(), 70003U);
    std::byte first[4];
    EXPECT_EQ(file.read(first), 4U);
    EXPECT_EQ(file.size(), 70003U);
    File device = File::open_for_reading("SUB\\..\\NUL.TXT");
    ASSERT_TRUE(device.is_open());
    EXPECT_EQ(device.size(), std::nullopt);
}

// --- The output's name. ------------------------------------------------------

TEST_F(DosHost, NamesTakenInAnyForm) {
    model().add_file("C:\\WORK\\IN.TXT");
    model().add_folder("C:\\WORK\\SUB");
    const struct {
        const char* name;
        bool taken;
    } cases[] = {
        {"IN.TXT", true},       {"in.txt", true},     {".\\IN.TXT", true},    {"C:IN.TXT", true},
        {"\\WORK\\IN.TXT", true}, {"INPUTFILE.TXT", false}, {"OUT.TXT", false}, {"SUB", true},
        {"sub", true},          {"SUB\\", true},      {"SUB/", true},         {"NONE\\", false},
        {"NONE", false},        {"C:\\", true},       {"\\", true},           {"/", true},
        {"C:", true},           {"e:", true},         {"E:\\", true},         {"Q:", false},
        {"Q:\\", false},        {"Q:OUT.TXT", false}, {"NUL", true},          {"nul.txt", true},
        {"SUB\\Con", true},     {"sub\\lpt1.doc", true}, {"NONE\\NUL", false}, {"OUT?.TXT", false},
        {"*.*", false},         {"@:", false},        {"`:", false},          {"[:", false},
        {"1:", false},          {"@:\\", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NewFile::name_is_taken(c.name), c.taken) << c.name;
    }
}

// A name ending in a separator is looked up without it, in a copy as long
// as DOS's longest path: a folder named by the longest name DOS takes is
// found, and names longer still, which only a caller other than the command
// line could give (DOS refuses them, as the model notes), are none, nor
// overrun the copy.
TEST_F(DosHost, NamesEndingInASeparatorUpToTheLongest) {
    std::string longest = "C:";
    for (int i = 0; i < 13; ++i) {
        longest += "\\ABCDEFGH";
    }
    longest += "\\ABCDEF";
    model().add_folder(longest);
    longest += "\\";
    ASSERT_EQ(longest.size(), dos::longest_path);
    EXPECT_TRUE(NewFile::name_is_taken(longest.c_str()));
    for (const std::size_t size : {dos::longest_path + 1, dos::longest_path + 2, dos::longest_path + 3}) {
        const std::string name = std::string(size - 1, 'A') + "\\";
        EXPECT_FALSE(NewFile::name_is_taken(name.c_str())) << size << " characters";
        ASSERT_FALSE(model().faults.empty()) << size << " characters";
        EXPECT_EQ(model().faults.front(), "a name of 128 bytes or more, or none");
        model().faults.clear();
    }
}

// The new file is made under a temporary name in its folder, closed before
// it is renamed to the name it was asked for (in DOS's form of that name),
// and nothing else is left.
TEST_F(DosHost, PublishedUnderItsNameInDosForm) {
    model().add_folder("C:\\WORK\\SUB");
    model().add_file("C:\\WORK\\IN.TXT", "in");
    const std::string dots = [] {
        std::string text;
        for (int i = 0; i < 35; ++i) {
            text += ".\\";
        }
        return text + "OUT.TXT";
    }();
    const std::string up_and_down = [] {
        std::string text;
        for (int i = 0; i < 10; ++i) {
            text += "SUB\\..\\";
        }
        return text + "O.TXT";
    }();
    const struct {
        std::string name;
        std::string published;
    } cases[] = {
        {"OUT.TXT", "C:\\WORK\\OUT.TXT"},
        {"notesfordos.text", "C:\\WORK\\NOTESFOR.TEX"},
        {"MORVANE.$000", "C:\\WORK\\MORVANE.$00"},
        {"morvane.$00x", "C:\\WORK\\MORVANE.$00"},
        {"SUB/O.TXT", "C:\\WORK\\SUB\\O.TXT"},
        {"\\OUT.TXT", "C:\\OUT.TXT"},
        {"C:OUT.TXT", "C:\\WORK\\OUT.TXT"},
        {"E:OUT.TXT", "E:\\DATA\\OUT.TXT"},
        {"e:\\out.txt", "E:\\OUT.TXT"},
        {dots, "C:\\WORK\\OUT.TXT"},
        {up_and_down, "C:\\WORK\\O.TXT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::set<std::string> before = names();
        {
            NewFile::Created created = NewFile::create(c.name.c_str());
            ASSERT_EQ(created.outcome, Outcome::done);
            std::set<std::string> made = names();
            for (const std::string& name : before) {
                made.erase(name);
            }
            ASSERT_EQ(made.size(), 1U);
            const std::string temporary = *made.begin();
            EXPECT_NE(temporary, c.published);
            EXPECT_EQ(temporary.substr(0, temporary.rfind('\\') + 1), c.published.substr(0, c.published.rfind('\\') + 1))
                << "a temporary file " << temporary << " outside the output's folder";
            ASSERT_TRUE(created.file.file().write_all(bytes("converted")));
            EXPECT_EQ(created.file.publish(), Outcome::done);
        }
        std::set<std::string> after = before;
        after.insert(c.published);
        EXPECT_EQ(names(), after);
        EXPECT_EQ(model().nodes[c.published].data, "converted");
        model().nodes.erase(c.published);
    }
}

// A name DOS does not create is refused when the file is created, before
// anything is converted, and nothing is left.
TEST_F(DosHost, NamesDosRefusesFailAtCreation) {
    model().drives['R'].read_only = true;
    for (const char* name : {" OUT.TXT", "OUT\t.TXT", "IN.TXT.", "MORVANE.$01.", "OUT[1].TXT", "OUT,X", "OUT;X",
                             "OUT=X", "OUT+X", "A.B.C", "OUT..TXT", ".TXT", "SUB\\\\OUT.TXT", "NONE\\OUT.TXT",
                             "Q:OUT.TXT", "R:OUT.TXT", "OUT?.TXT", "*.*"}) {
        const std::set<std::string> before = names();
        EXPECT_EQ(NewFile::create(name).outcome, Outcome::failed) << name;
        EXPECT_EQ(names(), before) << name;
    }
}

TEST_F(DosHost, NameTakenBeforeCreation) {
    model().add_file("C:\\WORK\\OUT.TXT", "theirs");
    EXPECT_EQ(NewFile::create("out.txt").outcome, Outcome::name_taken);
    EXPECT_EQ(names(), (std::set<std::string>{"C:\\WORK", "C:\\WORK\\OUT.TXT", "E:\\DATA"}));
}

// Something that takes the name while the file is written is kept, and the
// run reports the name as taken.
TEST_F(DosHost, NameTakenDuringTheRun) {
    {
        NewFile::Created created = NewFile::create("OUT.TXT");
        ASSERT_EQ(created.outcome, Outcome::done);
        ASSERT_TRUE(created.file.file().write_all(bytes("converted")));
        model().add_file("C:\\WORK\\OUT.TXT", "theirs");
        EXPECT_EQ(created.file.publish(), Outcome::name_taken);
    }
    EXPECT_EQ(names(), (std::set<std::string>{"C:\\WORK", "C:\\WORK\\OUT.TXT", "E:\\DATA"}));
    EXPECT_EQ(model().nodes["C:\\WORK\\OUT.TXT"].data, "theirs");
}

// A file never published is closed, then removed.
TEST_F(DosHost, DroppedFileLeavesNothing) {
    model().free_bytes = 5;  // a full disk: the write fails part way
    {
        NewFile::Created created = NewFile::create("OUT.TXT");
        ASSERT_EQ(created.outcome, Outcome::done);
        EXPECT_FALSE(created.file.file().write_all(bytes("converted")));
    }
    EXPECT_EQ(names(), (std::set<std::string>{"C:\\WORK", "E:\\DATA"}));
}

std::string temporary_name(int n) {
    const char symbols[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    return std::string("C:\\WORK\\MORVANE.$") + symbols[n / 36] + symbols[n % 36];
}

// Leftovers of stopped runs, and folders, under temporary names: every
// temporary name is tried once, and the one left free is found.
TEST_F(DosHost, EveryTemporaryNameTried) {
    for (int n = 0; n < 36 * 36; ++n) {
        model().add_file(temporary_name(n));
    }
    const std::size_t calls = model().calls.size();
    EXPECT_EQ(NewFile::create("OUT.TXT").outcome, Outcome::failed);
    std::set<std::string> tried;
    for (std::size_t i = calls; i < model().calls.size(); ++i) {
        if (model().calls[i].starts_with("create_new C:\\WORK\\MORVANE.$")) {
            tried.insert(model().calls[i].substr(std::strlen("create_new ")));
        }
    }
    EXPECT_EQ(tried.size(), 36U * 36U);
    for (const int free : {0, 1, 35, 36, 37, 700, 36 * 36 - 1}) {
        model().nodes.erase(temporary_name(free));
        model().add_folder(temporary_name(0 == free ? 1 : 0));  // a folder of a temporary name, too
        {
            NewFile::Created created = NewFile::create("OUT.TXT");
            ASSERT_EQ(created.outcome, Outcome::done) << temporary_name(free);
            EXPECT_TRUE(model().has(temporary_name(free)));
        }
        EXPECT_FALSE(model().has(temporary_name(free)));
        model().add_file(temporary_name(free));
        model().add_file(temporary_name(0 == free ? 1 : 0));
    }
}

TEST_F(DosHost, OutputNamedAsTheOnlyFreeDecimalTemporaryName) {
    for (int n = 0; n < 99; ++n) {
        model().add_file(std::string("C:\\WORK\\MORVANE.$") + static_cast<char>('0' + n / 10) + static_cast<char>('0' + n % 10));
    }
    NewFile::Created created = NewFile::create("MORVANE.$99");
    ASSERT_EQ(created.outcome, Outcome::done);
    EXPECT_EQ(created.file.publish(), Outcome::done);
    EXPECT_TRUE(model().has("C:\\WORK\\MORVANE.$99"));
}

// The temporary name in the longest folder it fits in, and a folder one
// character longer: no name past the 128 bytes DOS takes.
TEST_F(DosHost, TemporaryNameFitsOrCannotCreate) {
    std::string folder = "C:";
    for (int i = 0; i < 12; ++i) {
        folder += "\\ABCDEFGH";
    }
    for (const std::string last : {"\\ABCD", "\\ABCDE"}) {
        const std::string here = folder + last;
        ASSERT_EQ(here.size(), last == "\\ABCD" ? 115U : 116U);
        model().add_folder(here);
        model().drives['C'].current = here.substr(2);
        NewFile::Created created = NewFile::create("O");
        // 127 characters and the null byte: C:\...\ABCD\MORVANE.$00
        if (last == "\\ABCD") {
            ASSERT_EQ(created.outcome, Outcome::done) << here;
            EXPECT_EQ(created.file.publish(), Outcome::done);
            EXPECT_TRUE(model().has(here + "\\O"));
        } else {
            EXPECT_EQ(created.outcome, Outcome::failed) << here;
            EXPECT_EQ(model().names_under(here + "\\"), std::set<std::string>{});
        }
    }
}

// The output's name is tried and removed before the temporary file takes a
// root folder's last entry.
TEST_F(DosHost, RootFolderWithOneEntryLeft) {
    model().drives['A'].root_entries_left = 1;
    {
        NewFile::Created created = NewFile::create("A:\\OUT.TXT");
        ASSERT_EQ(created.outcome, Outcome::done);
        EXPECT_EQ(created.file.publish(), Outcome::done);
    }
    EXPECT_TRUE(model().has("A:\\OUT.TXT"));
    EXPECT_EQ(NewFile::create("A:\\OUT2.TXT").outcome, Outcome::failed);
    EXPECT_EQ(model().names_under("A:\\"), std::set<std::string>{"A:\\OUT.TXT"});
}

// --- Whole runs in which a call fails. --------------------------------------------

const std::string run_input = [] {  // two blocks of the largest buffer, and more
    std::string text;
    for (int i = 0; text.size() < 70000; ++i) {
        text += std::string(static_cast<std::size_t>(i % 90), 'a') + (i % 3 == 0 ? "\n" : "\r");
    }
    return text;
}();

struct RunEnd {
    std::string message;
    std::map<std::string, std::size_t> left;  // what is new in the model, with its size
    std::string output;                       // the bytes of C:\WORK\OUT.TXT, if new
};

// Converts IN.TXT to OUT.TXT in C:\WORK, with the model's failing call as set.
RunEnd run_conversion() {
    const std::set<std::string> before = names();
    model().console.clear();
    model().uses = 0;
    convert_file("IN.TXT", "OUT.TXT");
    RunEnd end{model().console, {}, {}};
    for (const auto& [name, node] : model().nodes) {
        if (before.count(name) == 0) {
            end.left[name] = node.data.size();
        }
    }
    if (end.left.count("C:\\WORK\\OUT.TXT") != 0) {
        end.output = model().nodes["C:\\WORK\\OUT.TXT"].data;
    }
    for (const auto& [name, size] : end.left) {
        model().nodes.erase(name);
    }
    return end;
}

const std::string cannot_create = "Cannot create OUT.TXT.  Operation aborted.\r\n";

// Chosen calls that fail, and then every call of a run in turn, for an
// empty, a small and a large input. A run ends in the whole conversion
// under the name and no message, or in a message and nothing left beside
// the input; only a drive that never removes the name's trial keeps that
// empty file.
TEST_F(DosHost, FailedCallsEndInTheFileOrAMessageAndNothingLeft) {
    model().add_file("C:\\WORK\\IN.TXT", run_input);
    const std::string converted = testing::convert_by_reference(run_input);
    const std::map<std::string, std::size_t> whole{{"C:\\WORK\\OUT.TXT", converted.size()}};
    const struct {
        const char* what;
        const char* call;
        std::size_t at;
        std::size_t times;
        std::string message;
        std::map<std::string, std::size_t> left;
    } rows[] = {
        {"the input's device information", "device_info", 1, 1, "File error.\r\n", {}},
        {"the seek to the input's end", "seek", 2, 1, "File error.\r\n", {}},
        {"the seek back to the input's start", "seek", 3, 1, "File error.\r\n", {}},
        {"the trial's close, once", "close", 1, 1, "", whole},
        {"the trial's delete, once", "remove", 1, 1, "", whole},
        {"the trial's delete, every time", "remove", 1, SIZE_MAX, cannot_create, {{"C:\\WORK\\OUT.TXT", 0}}},
        {"the second read", "read", 2, 1, "File error.\r\n", {}},
        {"the first write", "write", 1, 1, "Error writing OUT.TXT.  Operation aborted.\r\n", {}},
        {"the input's close, once", "close", 2, 1, "", whole},
        {"the publishing close, once", "close", 3, 1, "", whole},
        {"the rename", "rename", 1, 1, "Error writing OUT.TXT.  Operation aborted.\r\n", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        model().fail_call = row.call;
        model().fail_at = row.at;
        model().fail_times = row.times;
        const RunEnd end = run_conversion();
        EXPECT_EQ(end.message, row.message);
        EXPECT_EQ(end.left, row.left);
        if (row.left == whole) {
            EXPECT_PRED_FORMAT2(testing::same_bytes, end.output, converted);
        }
    }

    model().fail_call.clear();
    const std::set<std::string> messages = {"File error.\r\n", cannot_create,
                                            "Error writing OUT.TXT.  Operation aborted.\r\n",
                                            "Not enough memory for OUT.TXT.  Operation aborted.\r\n",
                                            "File OUT.TXTalready exists!  Operation aborted.\r\n"};
    for (const std::string& input : {std::string(), std::string("one\rtwo\n"), run_input}) {
        model().nodes["C:\\WORK\\IN.TXT"].data = input;
        const std::string expected = testing::convert_by_reference(input);
        model().fail_at = 0;
        model().fail_times = 1;
        const RunEnd clean = run_conversion();
        ASSERT_EQ(clean.left, (std::map<std::string, std::size_t>{{"C:\\WORK\\OUT.TXT", expected.size()}}));
        ASSERT_PRED_FORMAT2(testing::same_bytes, clean.output, expected);
        const std::size_t calls = model().uses;
        for (std::size_t n = 1; n <= calls; ++n) {
            SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(calls) + " failed, input of " +
                         std::to_string(input.size()) + " bytes");
            model().fail_at = n;
            const RunEnd end = run_conversion();
            if (end.message.empty()) {
                EXPECT_EQ(end.left, clean.left);
                EXPECT_PRED_FORMAT2(testing::same_bytes, end.output, expected);
            } else {
                EXPECT_EQ(messages.count(end.message), 1U) << end.message;
                EXPECT_EQ(end.left, (std::map<std::string, std::size_t>{}));
            }
            EXPECT_EQ(model().faults, std::vector<std::string>{});
            model().faults.clear();
            // DOS closes at the program's end what a failed close left open.
            std::erase_if(model().open, [](const auto& entry) { return entry.first != dos::standard_output; });
        }
    }
}

}  // namespace
}  // namespace morvane
