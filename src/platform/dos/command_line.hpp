// The command line on DOS: the tail that DOS keeps in the program segment
// prefix, divided into arguments as DOS programs do it.
#pragma once

#include <cstddef>

namespace morvane {

// The most arguments a tail of 127 characters can hold, and room for the
// program's name and the closing null pointer.
inline constexpr std::size_t command_tail_room = 127;
inline constexpr std::size_t most_arguments = command_tail_room / 2 + 1 + 2;

struct CommandLine {
    int argc = 0;
    char* argv[most_arguments] = {};
    char text[command_tail_room + 1] = {};  // the arguments, each ended by a null byte
};

// Divides tail (size bytes, at most command_tail_room) at blanks and tabs; a
// double-quoted stretch keeps its blanks and tabs and loses its quotes, so
// that "" is an empty argument. argv[0] is program_name.
void divide_command_tail(const char* tail, std::size_t size, const char* program_name, CommandLine& line);

}  // namespace morvane
