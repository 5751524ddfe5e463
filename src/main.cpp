// MORVANE's front end: decides between the help text, a refusal and a
// conversion. Every run ends with exit status 0; the message alone tells
// success from refusal.
#include <cstring>
#include <string_view>

#include "convert_file.hpp"
#include "platform/console.hpp"
#include "platform/process.hpp"

#if defined(_WIN32)
#include <string>
#include <vector>

#include "platform/windows/names.hpp"
#endif

namespace {

constexpr std::string_view help_text =
    "\n"
    "\n"
    "MORVANE Copyright (C) 2026 the MORVANE developers\n"
    "\n"
    "A FREEWARE utility to convert an ASCII file lacking a Carriage Return/Linefeed\n"
    "(13;10; 0D/0A) to a file containing CR/LF's.  This is great for text files\n"
    "coming off the Internet and any other files that have only Carriage Returns\n"
    "without Linefeeds.  If you don't know what these things are, then you might\n"
    "not need this program, but if you do, here's how it works:\n"
    "\n"
    "\n"
    "MORVANE [oldfile.txt] [newfile.txt]\n"
    "\n"
    "\n"
    "The oldfile.txt is the file with only CR's.  The NEWFILE.TXT will be the newly\n"
    "-formatted file contain CR/LF's--the type of text file PELM requires.\n"
    "\n"
    "\n"
    "MORVANE does NOT alter your Original file; PELM creates a *NEW FILE*, which\n"
    "can be used with PELM.\n"
    "\n";

constexpr std::string_view names_missing = "Specify both input AND output file.  MORVANE /? for HELP.\n";
constexpr std::string_view same_names = "Please use a different name for the OUTPUT FILE.\n";

// The front end proper, on the arguments as byte strings (UTF-8 on Windows).
int run_command(int argc, char* argv[]) {
    morvane::prepare_process();
    // A missing argument counts as an empty one; arguments after the second
    // are not looked at.
    const char* const input_name = argc > 1 ? argv[1] : "";
    const char* const output_name = argc > 2 ? argv[2] : "";

    if (std::strcmp(input_name, "/?") == 0) {
        morvane::write_message({help_text});
    } else if (*input_name == '\0' || *output_name == '\0') {
        morvane::write_message({names_missing});
    } else if (std::strcmp(input_name, output_name) == 0) {
        morvane::write_message({same_names});
    } else {
        morvane::convert_file(input_name, output_name);
    }
    return 0;
}

}  // namespace

#if defined(_WIN32)
// Windows hands over the command line in UTF-16; the names go on as UTF-8,
// so that every name in any script reaches the file system and the messages
// exactly as typed.
int wmain(int argc, wchar_t* argv[]) {
    std::vector<std::string> names;
    for (int i = 0; i < argc; ++i) {
        names.push_back(morvane::narrow_name(argv[i]));
    }
    std::vector<char*> args;
    for (std::string& name : names) {
        args.push_back(name.data());
    }
    args.push_back(nullptr);
    return run_command(argc, args.data());
}
#else
int main(int argc, char* argv[]) { return run_command(argc, argv); }
#endif
