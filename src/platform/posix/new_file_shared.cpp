// What the output file does the same way on every POSIX host: the folder and
// the last part of the name, an exclusive temporary name beside the output,
// the check that a name holds this program's own file, and the clean-up of a
// file that was not published. Nothing here allocates memory, so no step of
// the run can fail for want of it once the buffers are had.
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/new_file.hpp"
#include "platform/posix/new_file_shared.hpp"
#include "platform/posix/retry.hpp"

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

int look_up_name(const PosixNewFile& out) {
    // The file systems that count a name's length in their own units (UTF-16
    // on exFAT and NTFS) answer a lookup by the same rule as a creation.
    struct stat status {};
    if (::fstatat(out.folder.native_handle(), out.leaf, &status, AT_SYMLINK_NOFOLLOW) == 0) {
        return EEXIST;
    }
    return errno == ENAMETOOLONG ? ENAMETOOLONG : 0;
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

void fresh_temporary_name(const PosixNewFile& out, char* name) {
    if (out.tag_alone) {
        write_tag(name);
        std::memmove(name, name + 1, tag_size);  // no leading dot: not hidden
    } else {
        const std::size_t leaf_size = std::strlen(out.leaf);
        std::memcpy(name, out.leaf, leaf_size);
        write_tag(name + leaf_size);
    }
}

bool open_temporary(PosixNewFile& out, File& file, unsigned permissions) {
    const int dir = out.folder.native_handle();
    // The output's name and a tag, unless the file system finds that too
    // long where the name itself fits (ENAMETOOLONG; fusefat says EPERM, or
    // from version 0.3 EINVAL, for a name past 255 bytes); then the tag
    // alone. Any other refusal, such as ntfs-3g's of a name Windows cannot
    // have (EINVAL), is the name's own: the creation fails.
    const std::size_t leaf_size = std::strlen(out.leaf);
    const bool past_255_bytes = leaf_size + tag_size > 255;
    out.tag_alone = leaf_size + tag_size >= PosixNewFile::temporary_room;
    for (unsigned attempt = 0; attempt < temporary_name_tries; ++attempt) {
        fresh_temporary_name(out, out.temporary);
        const int fd = retry_interrupted(
            [&] { return ::openat(dir, out.temporary, new_file_flags | O_CREAT | O_EXCL, permissions & 0777); });
        if (fd >= 0) {
            return take_file(out, file, fd);
        }
        if (errno != EEXIST) {
            const bool too_long = errno == ENAMETOOLONG || errno == EPERM || (errno == EINVAL && past_255_bytes);
            if (out.tag_alone || !too_long) {
                break;
            }
            out.tag_alone = true;
        }
    }
    out.temporary[0] = '\0';
    return false;
}

int create_under_name(NewFileHost& out, File& file, unsigned permissions) {
    // Nothing here names a file without risking a replacement, so the file
    // takes its name at the start; an interruption may then leave it
    // incomplete.
    drop_temporary(out);
    file = File();
    PosixNewFile& common = out;
    const int fd = retry_interrupted([&] {
        return ::openat(common.folder.native_handle(), common.leaf, new_file_flags | O_CREAT | O_EXCL,
                        permissions & 0777);
    });
    if (fd < 0) {
        return errno;
    }
    return take_file(out, file, fd) ? 0 : EIO;
}

bool is_this_file(const PosixNewFile& out, const struct stat& status) {
    return static_cast<std::uint64_t>(status.st_dev) == out.device &&
           static_cast<std::uint64_t>(status.st_ino) == out.inode;
}

bool is_ours(const PosixNewFile& out, const char* name) {
    struct stat status {};
    return ::fstatat(out.folder.native_handle(), name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           is_this_file(out, status);
}

int links_by_name(NewFileHost& out) {
    // The trial is a link under the output's own name, so that it also finds
    // a name the file system refuses only there (ntfs-3g's windows_names
    // takes "trail..morvane-xxxxxx" but not "trail."). It is then claimed
    // and removed: a file of another process's at the name by then, which
    // the link may have taken from the temporary name, is never left under
    // the new name, nor removed.
    const int dir = out.folder.native_handle();
    if (retry_interrupted([&] { return ::linkat(dir, out.temporary, dir, out.leaf, 0); }) != 0) {
        return errno;
    }
    return claim_and_remove(out, out.leaf) ? 0 : EEXIST;
}

int move_off(NewFileHost& out, const char* name, char* fresh) {
    for (unsigned attempt = 0; attempt < temporary_name_tries; ++attempt) {
        fresh_temporary_name(out, fresh);
        if (const int error = move_to_fresh_name(out, name, fresh); error != EEXIST) {
            return error;
        }
    }
    return EEXIST;
}

Claim claim(NewFileHost& out, const char* name, char* fresh) {
    if (move_off(out, name, fresh) != 0) {
        return Claim::not_moved;
    }
    if (is_ours(out, fresh)) {
        return Claim::ours;
    }
    move_back(out, fresh, name);
    return Claim::not_ours;
}

int claim_temporary(NewFileHost& out) {
    char fresh[PosixNewFile::temporary_room];
    // Another process's file found there is left at the temporary name, or,
    // if it took the name between this check and the claim, at the fresh one.
    switch (is_ours(out, out.temporary) ? claim(out, out.temporary, fresh) : Claim::not_ours) {
        case Claim::ours:
            std::strcpy(out.temporary, fresh);
            return 0;
        case Claim::not_ours:
            out.temporary[0] = '\0';  // another process's file: never touched again
            return EBUSY;
        case Claim::not_moved:
            break;
    }
    return EIO;
}

bool claim_and_remove(NewFileHost& out, const char* name) {
    const int dir = out.folder.native_handle();
    char fresh[PosixNewFile::temporary_room];
    switch (claim(out, name, fresh)) {
        case Claim::ours:
            ::unlinkat(dir, fresh, 0);
            return true;
        case Claim::not_ours:
            return false;
        case Claim::not_moved:
            break;
    }
    if (!is_ours(out, name)) {
        return false;
    }
    ::unlinkat(dir, name, 0);
    return true;
}

bool remove_if_ours(NewFileHost& out, const char* name) {
    // Another file, or none, is left as it is; a file that takes the name
    // between this check and the claim is left at the fresh name.
    return is_ours(out, name) && claim_and_remove(out, name);
}

void drop_temporary(NewFileHost& out) {
    if (out.temporary[0] != '\0') {
        remove_if_ours(out, out.temporary);
        out.temporary[0] = '\0';
    }
}

int rename_to_unseen_name(PosixNewFile& out, const char* from, const char* to) {
    const int dir = out.folder.native_handle();
    struct stat status {};
    if (::fstatat(dir, to, &status, AT_SYMLINK_NOFOLLOW) == 0) {
        return EEXIST;
    }
    if (errno != ENOENT) {
        return errno;
    }
    return retry_interrupted([&] { return ::renameat(dir, from, dir, to); }) == 0 ? 0 : errno;
}

void unmake_name(NewFileHost& out) {
    // Another process's file under the new name in place of this one: it
    // leaves the name for a fresh temporary one, and is never removed.
    char fresh[PosixNewFile::temporary_room];
    move_off(out, out.leaf, fresh);
}

}  // namespace posix_new_file

NewFile::Outcome NewFile::publish() {
    using namespace posix_new_file;
    if (!named_) {
        const int error = make_name(host_, file_);
        if (error != 0) {
            return outcome_of<Outcome>(error);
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
    if (named_) {
        remove_if_ours(host_, host_.leaf);
    }
}

}  // namespace morvane
