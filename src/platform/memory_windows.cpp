#include <malloc.h>

#include "platform/memory.hpp"

namespace morvane {

// The C library's aligned allocation, which reports failure by its result:
// the C++ runtime's aligned operator new, even in its nothrow form, throws
// inside and may have no memory left to throw with.
unsigned char* allocate_buffer(std::size_t size) noexcept {
    return static_cast<unsigned char*>(::_aligned_malloc(size, page_size));
}

void release_buffer(unsigned char* bytes) noexcept { ::_aligned_free(bytes); }

}  // namespace morvane
