// Linked into a test build of the command beside src/main.cpp: the program
// converts with the one kernel named by MORVANE_PINNED_KERNEL, so that the
// whole-command table runs on each kernel. The shipped command never has
// this; it always takes the first of the priority list that the processor
// runs.
#include <cstdio>
#include <cstdlib>

#include "kernel_choice.hpp"

namespace {

[[maybe_unused]] const bool pinned = [] {
    if (!morvane::testing::choose_kernel(MORVANE_PINNED_KERNEL)) {
        std::fprintf(stderr, "this processor does not run the " MORVANE_PINNED_KERNEL " kernel\n");
        std::exit(morvane::testing::kernel_skipped);
    }
    return true;
}();

}  // namespace
