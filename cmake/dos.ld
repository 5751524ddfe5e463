/* MORVANE.COM: one segment, from offset 100h (after the program segment
   prefix) to at most 64 KiB. The image holds code, read-only data, data,
   zero-initialized data and the stack; past it lies the buffers' memory,
   which takes no room in the file. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(start)

/* The command tail in the program segment prefix: its length, then its
   characters and a CR. */
morvane_command_tail = 0x80;

SECTIONS
{
    . = 0x100;
    .text : { KEEP(*(.text.start)) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    /* A static constructor would need a start-up that runs it: the program
       has none to run. */
    .init_array : { KEEP(*(.init_array .init_array.* .ctors .ctors.* .preinit_array)) }
    ASSERT(SIZEOF(.init_array) == 0, "MORVANE.COM: something needs a static constructor")
    /* The stack and the zero-initialized data are zeros in the file, so
       that they are there wherever DOS loads it: DOS loads a .COM into as
       little as the file and 256 bytes past it, and there too the program
       runs its checks and says why it cannot convert. */
    .zeros : ALIGN(16) {
        KEEP(*(.stack))
        *(.bss .bss.* COMMON)
        . = ALIGN(16);
    }
    .arena (NOLOAD) : { *(.arena) }
    ASSERT(. <= 0x10000, "MORVANE.COM: the image and its buffers do not fit in 64 KiB")
    /DISCARD/ : { *(.eh_frame .eh_frame_hdr .comment .note .note.*) }
}
