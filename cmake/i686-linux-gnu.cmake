# Cross-compiles for 32-bit x86 Linux with Debian's cross compiler (package
# g++-i686-linux-gnu; unlike g++-multilib it installs beside the other cross
# compilers). The programs are linked statically, so that an x86-64 Linux
# host runs them and their tests natively, without the 32-bit C library
# installed. (Under qemu-i386 7.2 a forked child hangs, and the tests fork.)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(MORVANE_TARGET i686-linux-gnu)
set(CMAKE_C_COMPILER ${MORVANE_TARGET}-gcc)
set(CMAKE_CXX_COMPILER ${MORVANE_TARGET}-g++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

set(CMAKE_FIND_ROOT_PATH /usr/${MORVANE_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
