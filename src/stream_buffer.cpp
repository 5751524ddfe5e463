#include "stream_buffer.hpp"

#include <cstring>

namespace morvane {

StreamBuffer make_stream_buffer(std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(::operator new[](size, stream_buffer_alignment, std::nothrow));
    if (bytes != nullptr) {
        std::memset(bytes, 0, size);
    }
    return StreamBuffer(bytes);
}

}  // namespace morvane
