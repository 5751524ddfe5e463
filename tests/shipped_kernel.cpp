// Prints the name of the kernel the command converts with on this processor:
// the first runnable one, as choose_first_runnable.cpp takes it.
// check_kernel_choice.sh runs it under qemu as other processors.
#include <cstdio>

#include "convert_block/convert_block.hpp"

int main() {
    std::puts(morvane::runnable_kernels().front().name);
    return 0;
}
