// The buffers' memory on POSIX hosts: the C library's aligned allocation.
#include <cstdlib>

#include "platform/memory.hpp"

namespace morvane {

unsigned char* allocate_buffer(std::size_t size) noexcept {
    void* bytes = nullptr;
    return ::posix_memalign(&bytes, page_size, size) == 0 ? static_cast<unsigned char*>(bytes) : nullptr;
}

void release_buffer(unsigned char* bytes) noexcept { std::free(bytes); }

}  // namespace morvane
