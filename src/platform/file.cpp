// What a file handle does the same way on every host.
#include "platform/file.hpp"

#include <utility>

namespace morvane {

File::~File() {
    if (is_open()) {
        release(handle_);
    }
}

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, no_native_handle)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (is_open()) {
            release(handle_);
        }
        handle_ = std::exchange(other.handle_, no_native_handle);
    }
    return *this;
}

bool File::close() { return release(std::exchange(handle_, no_native_handle)); }

}  // namespace morvane
