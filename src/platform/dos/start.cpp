// The start of MORVANE.COM. DOS loads a .COM at offset 100h of one segment,
// after the program segment prefix (PSP), with every segment register on it
// and the whole of the largest free block of memory (PSP:2 gives the
// paragraph past its end), but only where 256 bytes lie past the file. The
// start-up checks the processor, divides the command tail at PSP:80h and ends
// the program through DOS with main's status. The zero-initialized data and
// the stack are zeros in the file (cmake/dos.ld), so that they are there
// wherever DOS loads the program: only the buffers depend on the memory.
#include <cstddef>
#include <cstdint>

#include "platform/dos/command_line.hpp"
#include "platform/dos/calls.hpp"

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

namespace {

constexpr char old_processor[] = "MORVANE requires a 386 or later processor.\r\n";

}  // namespace

// What FLAGS read back after bits 12-15 were cleared and after bits 12-14
// were set. A test build (MORVANE_TEST_PROCESSOR 8086 or 286) takes the
// bits that processor gives instead, to show what an older processor gets.
#if defined(MORVANE_TEST_PROCESSOR) && MORVANE_TEST_PROCESSOR == 8086
#define MORVANE_READ_CLEARED "orw $0xF000, %%ax\n\t"
#else
#define MORVANE_READ_CLEARED ""
#endif
#if defined(MORVANE_TEST_PROCESSOR) && MORVANE_TEST_PROCESSOR == 286
#define MORVANE_READ_SET "andw $0x0FFF, %%ax\n\t"
#else
#define MORVANE_READ_SET ""
#endif

// The first bytes of the image, at 100h. Up to morvane_processor_checked
// they are 8086 instructions (tests/dos/check_8086_start.py reads them): -m16
// code is 386 code, and an older processor runs it as other instructions or
// stops at it. An 8086 or 186 keeps FLAGS bits 12-15 set, a 286 in real mode
// keeps them clear, a 386 lets bits 12-14 change. .arch i8086 makes the
// assembler refuse a 186 or 386 instruction such as shl $4 or a 32-bit
// register; but under .code16gcc, pushf, call and ret are the 386's 32-bit
// forms even so: the 16-bit forms are named. The stack pointer's upper half
// must be zero: the compiler addresses the stack by ESP.
extern "C" [[gnu::naked, gnu::section(".text.start")]] void start() {
    asm volatile(
        ".arch i8086\n\t"
        // DOS may start a .COM with SP at FFFEh in a smaller block.
        "movw $morvane_stack + %c0, %%sp\n\t"
        "pushfw\n\t"
        "popw %%bx\n\t"  // FLAGS as DOS left them
        "movw %%bx, %%ax\n\t"
        "andw $0x0FFF, %%ax\n\t"
        "pushw %%ax\n\t"
        "popfw\n\t"
        "pushfw\n\t"
        "popw %%ax\n\t" MORVANE_READ_CLEARED
        "andw $0xF000, %%ax\n\t"
        "cmpw $0xF000, %%ax\n\t"
        "je 1f\n\t"  // an 8086 or 186: bits 12-15 stay set
        "movw %%bx, %%ax\n\t"
        "orw $0x7000, %%ax\n\t"
        "pushw %%ax\n\t"
        "popfw\n\t"
        "pushfw\n\t"
        "popw %%ax\n\t" MORVANE_READ_SET
        "pushw %%bx\n\t"
        "popfw\n\t"
        "testw $0x7000, %%ax\n\t"
        "jnz morvane_processor_checked\n"  // a 286 in real mode keeps them clear
        "1:\n\t"
        "movw $1, %%bx\n\t"  // standard output
        "movw $%c1, %%cx\n\t"
        "movw $%c2, %%dx\n\t"
        "movb $0x40, %%ah\n\t"
        "int $0x21\n\t"
        "movw $0x4C00, %%ax\n\t"
        "int $0x21\n"
        "morvane_processor_checked:\n\t"
        ".arch i386\n\t"
        "cld\n\t"
        "movl $morvane_stack + %c0, %%esp\n\t"
        "calll morvane_start\n\t"
        :
        : "i"(sizeof morvane_stack), "i"(sizeof old_processor - 1), "i"(old_processor));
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
