// The start of MORVANE.COM. DOS loads a .COM at offset 100h of one segment,
// after the program segment prefix (PSP), with every segment register on it
// and the whole of the largest free block of memory (PSP:2 gives the
// paragraph past its end). The start-up checks that its stack lies within
// that memory, zeroes .bss, divides the command tail at PSP:80h and ends the
// program through DOS with main's status.
#include <cstddef>
#include <cstdint>

#include "platform/command_line_dos.hpp"
#include "platform/dos_calls.hpp"

// The program's main, by its symbol: C++ lets no function call main itself,
// as a C library's start-up does.
extern "C" int program_main(int argc, char* argv[]) asm("main");

// The program's stack, above .bss and below the buffers' memory (see
// cmake/dos.ld), so that it never moves whatever memory DOS gives. The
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
        "movw %%cs:2, %%ax\n\t"  // the paragraph past the program's memory
        "movw %%cs, %%bx\n\t"
        "subw %%bx, %%ax\n\t"  // the program's paragraphs
        "cmpw $0x1000, %%ax\n\t"
        "jae 1f\n\t"  // the whole segment
        "shlw $4, %%ax\n\t"
        "cmpw $morvane_stack + %c0, %%ax\n\t"
        "jae 1f\n\t"
        "movw $0x4C00, %%ax\n\t"  // too little memory even for the stack: end at once
        "int $0x21\n"
        "1:\n\t"
        "movl $morvane_stack + %c0, %%esp\n\t"
        "movw $__bss_start, %%di\n\t"
        "movw $__bss_end, %%cx\n\t"
        "subw %%di, %%cx\n\t"
        "xorw %%ax, %%ax\n\t"
        "rep stosb\n\t"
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
