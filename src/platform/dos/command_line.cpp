#include "platform/dos/command_line.hpp"

namespace morvane {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

void divide_command_tail(const char* tail, std::size_t size, const char* program_name, CommandLine& line) {
    line.argc = 0;
    line.argv[line.argc++] = const_cast<char*>(program_name);
    char* out = line.text;
    std::size_t i = 0;
    for (;;) {
        while (i < size && is_blank(tail[i])) {
            ++i;
        }
        if (i == size) {
            break;
        }
        // Each argument takes no more room than its characters and the blank
        // or end after them, so the text never outgrows the tail.
        line.argv[line.argc++] = out;
        bool quoted = false;
        for (; i < size && (quoted || !is_blank(tail[i])); ++i) {
            if (tail[i] == '"') {
                quoted = !quoted;
            } else {
                *out++ = tail[i];
            }
        }
        *out++ = '\0';
    }
    line.argv[line.argc] = nullptr;
}

}  // namespace morvane
