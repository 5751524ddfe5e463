// The kernels behind convert_block, on raw pointers; each has the contract of
// ConvertBlock in convert_block.hpp. The vector kernels live in files of their
// own, compiled for their instruction set, and exist only in x86-64 builds.
#pragma once

#include <cstddef>

namespace morvane::kernels {

// portable.cpp: any processor.
std::size_t table(const unsigned char* in, std::size_t size, unsigned char* out);
std::size_t words(const unsigned char* in, std::size_t size, unsigned char* out);

#if MORVANE_X86_VECTORS
std::size_t sse2(const unsigned char* in, std::size_t size, unsigned char* out);  // sse2.cpp
std::size_t avx2(const unsigned char* in, std::size_t size, unsigned char* out);  // avx2.cpp
#endif

}  // namespace morvane::kernels
