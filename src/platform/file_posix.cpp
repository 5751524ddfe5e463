// File services on POSIX hosts: plain system calls, no stdio, no translation.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/file.hpp"

namespace morvane {

namespace {

constexpr int read_flags = O_RDONLY | O_CLOEXEC | O_NOCTTY;

// open(2), retried when a signal interrupts it.
int open_retrying(const char* name, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The file descriptor a File holds.
int descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

File File::open_for_reading(const char* name) { return File(open_retrying(name, read_flags)); }

CreateResult File::create_new(const char* name) {
    const int fd = open_retrying(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) {
        return {File(fd), CreateResult::Outcome::created};
    }
    return {File(), errno == EEXIST ? CreateResult::Outcome::name_taken : CreateResult::Outcome::failed};
}

bool File::name_is_taken(const char* name) {
    const File probe(open_retrying(name, read_flags | O_NONBLOCK));
    return probe.is_open();
}

bool File::remove(const char* name) { return ::unlink(name) == 0; }

std::optional<std::size_t> File::read(std::span<std::byte> buffer) {
    for (;;) {
        const ssize_t n = ::read(descriptor(handle_), buffer.data(), buffer.size());
        if (n >= 0) {
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) {
            return std::nullopt;
        }
    }
}

bool File::write_all(std::span<const std::byte> data) {
    while (!data.empty()) {
        const ssize_t n = ::write(descriptor(handle_), data.data(), data.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;  // an error, or a file that takes no more bytes
        }
        data = data.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

std::optional<std::uint64_t> File::size() const {
    struct stat status {};
    if (::fstat(descriptor(handle_), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

bool File::preallocate(std::uint64_t size) {
#if defined(__linux__)
    // FALLOC_FL_KEEP_SIZE leaves the size alone: a reader sees only the bytes
    // written so far. Not every file system can do this; then nothing changes.
    int result;
    do {
        result = ::fallocate(descriptor(handle_), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    return result == 0;
#else
    (void)size;
    return false;
#endif
}

bool File::set_size(std::uint64_t size) {
    int result;
    do {
        result = ::ftruncate(descriptor(handle_), static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool File::release(Handle handle) {
    // POSIX leaves the descriptor's state unspecified after an interrupted
    // close; Linux, the BSDs and macOS release it either way, so it is never
    // closed twice.
    return ::close(descriptor(handle)) == 0;
}

}  // namespace morvane
