// The start of MORVANE.COM. DOS loads a .COM at offset 100h of one segment,
// after the program segment prefix (PSP), with every segment register on it
// and the whole of the largest free block of memory (PSP:2 gives the
// paragraph past its end), but only where 256 bytes lie past the file. The
// start-up divides the command tail at PSP:80h and ends the program through
// DOS with main's status. The stack and the zero-initialized data are zeros
// in the file (cmake/dos.ld), so that they are there wherever DOS loads the
// program: only the buffers depend on the memory it gives.
#include <cstddef>
#include <cstdint>

#include "platform/command_line_dos.hpp"
#include "platform/dos_calls.hpp"

// The program's main, by its symbol: C++ lets no function call main itself,
// as a C library's start-up does.
extern "C" int program_main(int argc, char* argv[]) asm("main");

// The program's stack, below the buffers' memory (see cmake/dos.ld). The
// deepest calls take under 1 KiB (-fstack-usage); the rest is for the
// interrupt handlers that run on it.
extern "C" {
[[gnu::section(".stack"), gnu::used]] alignas(16) unsigned char morvane_stack[2048];
[[noreturn]] void morvane_start();
extern const volatile unsigned char morvane_command_tail[128];  // at PSP:80h (cmake/dos.ld)
}

// The first bytes of the image, at 100h. The stack pointer's upper half must
// be zero: the compiler addresses the stack by ESP.
extern "C" [[gnu::naked, gnu::section(".text.start")]] void start() {
    asm volatile(
        "cld\n\t"
        "movl $morvane_stack + %c0, %%esp\n\t"
        "calll morvane_start\n\t"
        :
        : "i"(sizeof morvane_stack));
}

namespace {

morvane::CommandLine command_line;

}  // namespace

extern "C" void morvane_start() {
    // Copied first: DOS's calls that search for a name write over it.
    const volatile unsigned char* const tail = morvane_command_tail;
    char copy[morvane::command_tail_room];
    std::size_t size = tail[0] < sizeof copy ? tail[0] : sizeof copy;
    for (std::size_t i = 0; i < size; ++i) {
        copy[i] = static_cast<char>(tail[1 + i]);
    }
    morvane::divide_command_tail(copy, size, "MORVANE", command_line);
    morvane::dos::exit(static_cast<std::uint8_t>(program_main(command_line.argc, command_line.argv)));
}
