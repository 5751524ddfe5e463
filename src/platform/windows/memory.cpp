// The buffers' memory on Windows: the C runtime's aligned allocation.
#include <malloc.h>

#include "platform/memory.hpp"

namespace morvane {

unsigned char* allocate_buffer(std::size_t size) noexcept {
    return static_cast<unsigned char*>(::_aligned_malloc(size, page_size));
}

void release_buffer(unsigned char* bytes) noexcept { ::_aligned_free(bytes); }

}  // namespace morvane
