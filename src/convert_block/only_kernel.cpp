// The command's convert_block in a build of one kernel (the MS-DOS one,
// cmake/kernels.cmake): that kernel, called directly, with no list to choose
// from. Test programs link a choice of their own in place of this file.
#include "convert_block/convert_block.hpp"
#include "convert_block/kernels.hpp"

namespace morvane {

#define MORVANE_COUNT_KERNEL(name, needs, check) +1
static_assert(0 MORVANE_KERNEL_LIST(MORVANE_COUNT_KERNEL) == 1, "a build of one kernel lists one");
#undef MORVANE_COUNT_KERNEL

std::size_t convert_block(std::span<const unsigned char> in, unsigned char* out) {
#define MORVANE_CALL_KERNEL(name, needs, check) return kernels::name(in.data(), in.size(), out);
    MORVANE_KERNEL_LIST(MORVANE_CALL_KERNEL)
#undef MORVANE_CALL_KERNEL
}

}  // namespace morvane
