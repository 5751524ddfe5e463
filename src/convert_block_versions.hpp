// The versions behind convert_block, on raw pointers. Each has the contract of
// ConvertBlock in convert_block.hpp. The vector versions live in files of their
// own, compiled for their instruction set, and exist only on x86-64 builds.
#pragma once

#include <cstddef>

namespace morvane::versions {

std::size_t bytewise(const unsigned char* in, std::size_t size, unsigned char* out);
std::size_t table(const unsigned char* in, std::size_t size, unsigned char* out);
std::size_t words(const unsigned char* in, std::size_t size, unsigned char* out);

#if MORVANE_X86_VECTORS
std::size_t sse2(const unsigned char* in, std::size_t size, unsigned char* out);
std::size_t avx2(const unsigned char* in, std::size_t size, unsigned char* out);
#endif

}  // namespace morvane::versions
