# Builds MORVANE.COM for MS-DOS in real mode with Debian's i686 cross
# compiler (package g++-i686-linux-gnu; g++-multilib would remove the other
# cross compilers): -m16 code that runs on a 386, in one 64 KiB segment (the
# tiny model), with no C library; the program brings its start-up and the
# few C functions it calls. The linker writes an ELF file by cmake/dos.ld;
# the build makes the flat .COM of it (cmake/dos.cmake).
set(CMAKE_SYSTEM_NAME DOS)
set(CMAKE_SYSTEM_PROCESSOR i386)

set(MORVANE_TARGET i686-linux-gnu)
set(CMAKE_CXX_COMPILER ${MORVANE_TARGET}-g++)
set(CMAKE_LINKER ${MORVANE_TARGET}-ld)
set(CMAKE_OBJCOPY ${MORVANE_TARGET}-objcopy)

# -ffreestanding: no C library to assume. -fbuiltin all the same, so that the
# kernels' small fixed-size copies stay moves and not calls.
set(CMAKE_CXX_FLAGS_INIT "-m16 -march=i386 -ffreestanding -fbuiltin -fno-exceptions -fno-rtti \
-fno-asynchronous-unwind-tables -fno-pic -fno-stack-protector -fno-threadsafe-statics \
-ffunction-sections -fdata-sections")
# -O2, not -O3: the segment has little room for unrolled loops.
set(CMAKE_CXX_FLAGS_RELEASE "-O2" CACHE STRING "Flags of the Release build")
set(CMAKE_CXX_LINK_EXECUTABLE
    "<CMAKE_LINKER> -m elf_i386 --gc-sections --no-warn-rwx-segments -T ${CMAKE_CURRENT_LIST_DIR}/dos.ld <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
# The compiler cannot link a program without the project's start-up.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
