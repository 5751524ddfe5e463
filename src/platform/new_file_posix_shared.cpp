// What the output file does the same way on every POSIX host: the folder and
// the last part of the name, an exclusive temporary name beside the output,
// the check that a name holds this program's own file, and the clean-up of a
// file that was not published. Nothing here allocates memory, so no step of
// the run can fail for want of it once the buffers are had.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/new_file.hpp"
#include "platform/new_file_posix_shared.hpp"
#include "platform/posix_retry.hpp"

namespace morvane {

namespace {

constexpr int new_file_flags = O_WRONLY | O_CLOEXEC | O_NOCTTY;

#if defined(O_PATH)
constexpr int folder_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// ".morvane-" and six characters that make a name unlikely to exist
// already; the exclusive creation or link settles it.
constexpr std::size_t tag_size = 15;

void write_tag(char* at) {
    static unsigned long counter = 0;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    unsigned long mix = static_cast<unsigned long>(now.tv_nsec) ^ (static_cast<unsigned long>(::getpid()) << 20) ^
                        (++counter * 0x9E3779B97F4A7C15u);
    constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::memcpy(at, ".morvane-", 9);
    for (int i = 9; i < 15; ++i) {
        at[i] = letters[mix % 36];
        mix /= 36;
    }
    at[tag_size] = '\0';
}

}  // namespace

bool NewFile::name_is_taken(const char* name) {
    // A dangling symbolic link, a FIFO or a device count, and none is opened.
    struct stat status {};
    return ::lstat(name, &status) == 0;
}

namespace posix_new_file {

bool open_folder(PosixNewFile& out, const char* name) {
    const char* slash = std::strrchr(name, '/');
    out.leaf = slash == nullptr ? name : slash + 1;
    if (*out.leaf == '\0') {
        return false;  // a name ending in a slash names a folder, never a new file
    }
    char folder[PATH_MAX];
    if (slash == nullptr) {
        std::strcpy(folder, ".");
    } else if (slash == name) {
        std::strcpy(folder, "/");
    } else {
        const std::size_t size = static_cast<std::size_t>(slash - name);
        if (size >= sizeof folder) {
            return false;  // longer than any path the host opens
        }
        std::memcpy(folder, name, size);
        folder[size] = '\0';
    }
    out.folder = File::adopt(retry_interrupted([&] { return ::open(folder, folder_flags); }));
    return out.folder.is_open();
}

bool take_file(PosixNewFile& out, File& file, int fd) {
    file = File::adopt(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return false;
    }
    out.device = static_cast<std::uint64_t>(status.st_dev);
    out.inode = static_cast<std::uint64_t>(status.st_ino);
    return true;
}

bool open_temporary(PosixNewFile& out, File& file, unsigned permissions) {
    const int dir = out.folder.native_handle();
    const std::size_t leaf_size = std::strlen(out.leaf);
    // The output's name and a tag, unless the file system finds that too
    // long where the name itself fits; then the tag alone.
    bool tag_alone = leaf_size + tag_size >= PosixNewFile::temporary_room;
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (tag_alone) {
            write_tag(out.temporary);
            std::memmove(out.temporary, out.temporary + 1, tag_size);  // no leading dot: not hidden
        } else {
            std::memcpy(out.temporary, out.leaf, leaf_size);
            write_tag(out.temporary + leaf_size);
        }
        const int fd = retry_interrupted(
            [&] { return ::openat(dir, out.temporary, new_file_flags | O_CREAT | O_EXCL, permissions & 0777); });
        if (fd >= 0) {
            return take_file(out, file, fd);
        }
        if (errno == ENAMETOOLONG && !tag_alone) {
            tag_alone = true;
        } else if (errno != EEXIST) {
            break;
        }
    }
    out.temporary[0] = '\0';
    return false;
}

int create_under_name(PosixNewFile& out, File& file, unsigned permissions) {
    // Nothing here names a file without risking a replacement, so the file
    // takes its name at the start; an interruption may then leave it
    // incomplete.
    drop_temporary(out);
    file = File();
    const int fd = retry_interrupted([&] {
        return ::openat(out.folder.native_handle(), out.leaf, new_file_flags | O_CREAT | O_EXCL, permissions & 0777);
    });
    if (fd < 0) {
        return errno;
    }
    return take_file(out, file, fd) ? 0 : EIO;
}

bool is_ours(const PosixNewFile& out, const char* leaf) {
    struct stat status {};
    return ::fstatat(out.folder.native_handle(), leaf, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           static_cast<std::uint64_t>(status.st_dev) == out.device &&
           static_cast<std::uint64_t>(status.st_ino) == out.inode;
}

bool links_by_name(PosixNewFile& out) {
    // A trial link under a second short name, removed at once.
    const int dir = out.folder.native_handle();
    char trial[tag_size + 1];
    for (int attempt = 0; attempt < 100; ++attempt) {
        write_tag(trial);
        if (retry_interrupted([&] { return ::linkat(dir, out.temporary, dir, trial, 0); }) == 0) {
            ::unlinkat(dir, trial, 0);
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

void drop_temporary(PosixNewFile& out) {
    if (out.temporary[0] != '\0' && is_ours(out, out.temporary)) {
        ::unlinkat(out.folder.native_handle(), out.temporary, 0);
    }
    out.temporary[0] = '\0';
}

}  // namespace posix_new_file

NewFile::Outcome NewFile::publish() {
    using namespace posix_new_file;
    if (!named_) {
        const int error = make_name(host_, file_);
        if (error != 0) {
            return error == EEXIST ? Outcome::name_taken : Outcome::failed;
        }
        // A file put at the temporary name by another process, or a /proc
        // that is not the host's own, would have given the name another file.
        if (!is_ours(host_, host_.leaf)) {
            unmake_name(host_);
            return Outcome::failed;
        }
        named_ = true;
        drop_temporary(host_);
    }
    if (!file_.close()) {
        return Outcome::failed;  // the host may not have kept every byte
    }
    published_ = true;
    return Outcome::done;
}

NewFile::~NewFile() {
    using namespace posix_new_file;
    if (published_ || !host_.folder.is_open()) {
        return;
    }
    drop_temporary(host_);
    if (named_ && is_ours(host_, host_.leaf)) {
        ::unlinkat(host_.folder.native_handle(), host_.leaf, 0);
    }
}

}  // namespace morvane
