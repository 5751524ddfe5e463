# Cross-compiles for 32-bit x86 Linux with Debian's cross compiler (package
# g++-i686-linux-gnu; unlike g++-multilib it installs beside the other cross
# compilers). The tests run under qemu-user (package qemu-user) with the
# target's libraries from /usr/i686-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(MORVANE_TARGET i686-linux-gnu)
set(CMAKE_C_COMPILER ${MORVANE_TARGET}-gcc)
set(CMAKE_CXX_COMPILER ${MORVANE_TARGET}-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-i386 -L /usr/${MORVANE_TARGET})

set(CMAKE_FIND_ROOT_PATH /usr/${MORVANE_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
