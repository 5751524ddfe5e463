# The kernels of the block conversion, in priority order: convert_block runs
# the first one the processor can run. This list is the one place a kernel's
# needs are written. The build compiles each vector kernel's source for them,
# dispatch.cpp checks them at run time (through the generated
# convert_block/kernel_list.hpp), and the tests run once with each kernel of
# the list (tests/CMakeLists.txt), skipping those this processor cannot run.
#
#   vector_kernel(NAME SOURCE PROCESSORS NEEDS [FEATURE...])
#     PROCESSORS  regular expression on the target's CMAKE_SYSTEM_PROCESSOR
#     NEEDS       what the processor must have, in words
#     FEATURE     an instruction-set extension by GCC's name: the source is
#                 compiled with -mFEATURE, and the kernel runs only where the
#                 processor says it has FEATURE (x86::Feature in
#                 src/convert_block/x86_features.hpp, which reads CPUID
#                 whoever made the processor). None: every processor the
#                 kernel is built for has what it needs.
#   portable_kernel(NAME NEEDS [SOURCE])
#     a kernel in plain C++, built for every processor: in SOURCE, or in
#     portable.cpp.
#   x86_kernel(NAME SOURCE NEEDS)
#     a kernel in C++ with inline assembly for every x86 processor from the
#     386 on, in 16-, 32- and 64-bit code alike; built whatever
#     MORVANE_VECTORS says.
#
# The vector kernels are left out when MORVANE_VECTORS is off. The MS-DOS
# build holds one kernel, MORVANE_DOS_KERNEL, and no list to choose from: a
# 386 has no CPUID to choose by, and the program's segment little room.

set(morvane_x86 "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
set(morvane_arm64 "^(aarch64|arm64|ARM64)$")

macro(morvane_kernel_list)
  vector_kernel(avx2 avx2.cpp "${morvane_x86}" "AVX2, BMI1 and POPCNT" avx2 bmi popcnt)
  vector_kernel(ssse3 ssse3.cpp "${morvane_x86}" "SSSE3" ssse3)
  vector_kernel(sse2 sse2.cpp "${morvane_x86}" "SSE2" sse2)
  vector_kernel(neon neon.cpp "${morvane_arm64}" "AArch64 (NEON is part of it)")
  portable_kernel(words32 "any processor" words32.cpp)
  portable_kernel(words "any processor")
  portable_kernel(table "any processor")
  # Last: its one test of four words a step suits processors that pay for
  # every instruction alike, as a 386 and DOSBox at a fixed cycle rate do;
  # where instructions overlap, the word loops are faster on prose.
  x86_kernel(asm386 asm386.cpp "a 386 or later")
endmacro()

set(MORVANE_DOS_KERNEL asm386 CACHE STRING "The one kernel of the MS-DOS build (any portable or x86 kernel)")

# What the list makes of it, for the target processor: MORVANE_KERNELS (the
# names in priority order), the sources added to target, the generated
# header, and MORVANE_KERNEL_CHOICE, the command's choice of kernel:
# choose_first_runnable.cpp, or only_kernel.cpp in a build of one kernel.
function(add_convert_block_kernels target)
  set(only "")
  if(CMAKE_SYSTEM_NAME STREQUAL "DOS")
    set(only ${MORVANE_DOS_KERNEL})
  endif()
  set(kernels "")
  set(entries "")
  set(checks_cpu 0)
  set(vectors OFF)
  macro(add_entry name needs check)
    list(APPEND kernels ${name})
    string(APPEND entries "    KERNEL(${name}, \"${needs}\", ${check}) \\\n")
  endmacro()
  macro(vector_kernel name source processors needs)
    if(MORVANE_VECTORS AND CMAKE_SYSTEM_PROCESSOR MATCHES "${processors}")
      set(options "")
      set(check "")
      foreach(feature ${ARGN})
        list(APPEND options -m${feature})
        string(APPEND check "::morvane::x86::has(::morvane::x86::Feature::${feature}) && ")
        set(checks_cpu 1)
      endforeach()
      if(MINGW AND "avx2" IN_LIST ARGN)
        # GCC for Windows cannot align the stack to 32 bytes, yet may spill
        # AVX registers with aligned moves; have the assembler make every
        # vector move an unaligned one.
        list(APPEND options -Wa,-muse-unaligned-vector-move)
      endif()
      target_sources(${target} PRIVATE src/convert_block/${source})
      set_source_files_properties(src/convert_block/${source} TARGET_DIRECTORY ${target}
                                  PROPERTIES COMPILE_OPTIONS "${options}")
      add_entry(${name} "${needs}" "${check}true")
      set(vectors ON)
    endif()
  endmacro()
  macro(portable_kernel name needs)
    if(NOT only OR "${name}" STREQUAL "${only}")
      set(source ${ARGN})
      if(NOT source)
        set(source portable.cpp)
      endif()
      target_sources(${target} PRIVATE src/convert_block/${source})
      add_entry(${name} "${needs}" "true")
    endif()
  endmacro()
  macro(x86_kernel name source needs)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "${morvane_x86}" AND (NOT only OR "${name}" STREQUAL "${only}"))
      target_sources(${target} PRIVATE src/convert_block/${source})
      add_entry(${name} "${needs}" "true")
    endif()
  endmacro()

  morvane_kernel_list()

  if(only AND NOT kernels STREQUAL only)
    message(FATAL_ERROR "MORVANE_DOS_KERNEL: no portable or x86 kernel called ${only}")
  endif()
  if(vectors)
    # The dense paths' table, once, without instruction-set flags.
    target_sources(${target} PRIVATE src/convert_block/expand_table.cpp)
  endif()
  set(checks_include "")
  if(checks_cpu)
    target_sources(${target} PRIVATE src/convert_block/x86_features.cpp)
    set(checks_include "#include \"convert_block/x86_features.hpp\"\n\n")
  endif()
  set(header "// Generated by the build from cmake/kernels.cmake: the kernels of this build\n")
  string(APPEND header "// in priority order, each with what it needs in words and the check that\n")
  string(APPEND header "// this processor has it.\n#pragma once\n\n${checks_include}")
  string(APPEND header "#define MORVANE_KERNEL_LIST(KERNEL) \\\n${entries}\n")
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/convert_block/kernel_list.hpp CONTENT "${header}" @ONLY)
  target_include_directories(${target} PUBLIC ${PROJECT_BINARY_DIR}/generated)
  set(MORVANE_KERNELS ${kernels} PARENT_SCOPE)
  if(only)
    set(MORVANE_KERNEL_CHOICE src/convert_block/only_kernel.cpp PARENT_SCOPE)
  else()
    set(MORVANE_KERNEL_CHOICE src/convert_block/choose_first_runnable.cpp PARENT_SCOPE)
  endif()
endfunction()
