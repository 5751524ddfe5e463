// The test programs' choice of kernel: convert_block runs the kernel chosen
// here, or the first runnable one until a test chooses. Linked in place of
// the command's choose_first_runnable.cpp.
#pragma once

#include <string_view>

#include "convert_block/convert_block.hpp"

namespace morvane::testing {

// Makes convert_block run the kernel of that name from now on. False, and no
// change, if this processor cannot run it or there is none of that name.
bool choose_kernel(std::string_view name);

// The kernel convert_block runs now.
const ConvertBlockKernel& chosen_kernel();

// Reads --kernel=NAME from the command line, as the tests' CTest entries pass
// it, and chooses that kernel. Returns the exit status a test program ends
// with at once: CTest's "skipped" (kernel_skipped) when this processor cannot
// run the kernel, 2 on a flag without a name; none otherwise.
inline constexpr int kernel_skipped = 77;
int choose_kernel_from_arguments(int& argc, char** argv);

}  // namespace morvane::testing
