// File services on POSIX hosts: plain system calls, no stdio, no translation.
#include "platform/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/posix/retry.hpp"

namespace morvane {

File File::open_for_reading(const char* name) {
    return File(retry_interrupted([&] { return ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY); }));
}

std::optional<std::size_t> File::read(std::span<std::byte> buffer) {
    const ssize_t n = retry_interrupted([&] { return ::read(handle_, buffer.data(), buffer.size()); });
    if (n < 0) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(n);
}

bool File::write_all(std::span<const std::byte> data) {
    while (!data.empty()) {
        const ssize_t n = retry_interrupted([&] { return ::write(handle_, data.data(), data.size()); });
        if (n <= 0) {
            return false;  // an error, or a file that takes no more bytes
        }
        data = data.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

std::optional<std::uint64_t> File::size() const {
    struct stat status {};
    if (retry_failed([&] { return ::fstat(handle_, &status); }) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

std::optional<unsigned> File::permissions() const {
    struct stat status {};
    if (retry_failed([&] { return ::fstat(handle_, &status); }) != 0) {
        return std::nullopt;
    }
    return static_cast<unsigned>(status.st_mode & 0777);
}

bool File::preallocate(std::uint64_t size) {
#if defined(__linux__)
    // FALLOC_FL_KEEP_SIZE leaves the size alone: a reader sees only the bytes
    // written so far. Not every file system can do this; then nothing changes.
    return retry_interrupted([&] { return ::fallocate(handle_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)); }) ==
           0;
#else
    (void)size;
    return false;
#endif
}

bool File::set_size(std::uint64_t size) {
    return retry_interrupted([&] { return ::ftruncate(handle_, static_cast<off_t>(size)); }) == 0;
}

bool File::release(NativeHandle handle) {
    // POSIX leaves the descriptor's state unspecified after an interrupted
    // close; Linux, the BSDs and macOS release it either way, so it is never
    // closed twice.
    return ::close(handle) == 0;
}

}  // namespace morvane
