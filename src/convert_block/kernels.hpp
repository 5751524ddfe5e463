// The kernels behind convert_block, on raw pointers; each has the contract of
// ConvertBlock in convert_block.hpp. The vector kernels live in files of their
// own, compiled for their instruction set; the build's list
// (cmake/kernels.cmake) names those of the target processor.
#pragma once

#include <cstddef>

#include "convert_block/kernel_list.hpp"

namespace morvane::kernels {

#define MORVANE_DECLARE_KERNEL(name, needs, runs_here) \
    std::size_t name(const unsigned char* in, std::size_t size, unsigned char* out);
MORVANE_KERNEL_LIST(MORVANE_DECLARE_KERNEL)
#undef MORVANE_DECLARE_KERNEL

}  // namespace morvane::kernels
