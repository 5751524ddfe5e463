#include <cstdlib>

#include "platform/memory.hpp"

namespace morvane {

// The C library's aligned allocation, which reports failure by its result:
// the C++ runtime's aligned operator new, even in its nothrow form, throws
// inside and may have no memory left to throw with.
unsigned char* allocate_buffer(std::size_t size) noexcept {
    void* bytes = nullptr;
    return ::posix_memalign(&bytes, page_size, size) == 0 ? static_cast<unsigned char*>(bytes) : nullptr;
}

void release_buffer(unsigned char* bytes) noexcept { std::free(bytes); }

}  // namespace morvane
