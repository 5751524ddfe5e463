// The output file on Linux. It is an unnamed file in the output's folder
// (O_TMPFILE), linked under its name once complete: linkat never replaces a
// name, and an unnamed file vanishes with the process that holds it, however
// that process ends. Linking needs the file's descriptor to be linkable: by
// the descriptor itself (from Linux 6.10 on, or with privileges), else
// through /proc/self/fd. Which way works is learnt when the file is created,
// by links to "." that can only fail; where neither does, or the file system
// has no unnamed files, the file gets a temporary name beside the output.
//
// A temporary file is published by its descriptor where that can be linked
// (a file put at the temporary name meanwhile cannot take its place), then
// its temporary name is removed; a kill between the two leaves a second name
// of the complete file. Without a linkable descriptor it is renamed with
// RENAME_NOREPLACE, which never leaves a second name, and else linked by
// name. Where the file system can neither link nor rename without replacing
// (FAT drivers in user space, exFAT), it is created under its name at the
// start: the last resort, which a kill can leave incomplete.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/new_file.hpp"
#include "platform/new_file_posix_shared.hpp"
#include "platform/posix_retry.hpp"

namespace morvane {

using namespace posix_new_file;

namespace {

// Errors that say that the file system, not the folder, has no unnamed files.
bool unsupported(int error) {
    return error == EOPNOTSUPP || error == ENOTSUP || error == EPERM || error == EINVAL || error == ENOSYS ||
           error == EISDIR || error == EXDEV;
}

struct ProcPath {
    char text[32];
    explicit ProcPath(int fd) { std::snprintf(text, sizeof text, "/proc/self/fd/%d", fd); }
};

// Whether the open file can be linked by its descriptor, or through /proc.
// A link to "." fails with EEXIST once the file has been found, and with
// ENOENT where it cannot be; nothing is ever created.
bool links_by_descriptor(int fd, int dir) {
    return retry_interrupted([&] { return ::linkat(fd, "", dir, ".", AT_EMPTY_PATH); }) != 0 && errno == EEXIST;
}

bool links_through_proc(int fd, int dir) {
    const ProcPath path(fd);
    return retry_interrupted([&] { return ::linkat(AT_FDCWD, path.text, dir, ".", AT_SYMLINK_FOLLOW); }) != 0 &&
           errno == EEXIST;
}

// Whether the temporary name renames without replacing: a trial rename to
// a second short name and back. If the way back is taken meanwhile, the
// temporary name follows the file.
bool renames_by_name(PosixNewFile& out) {
    const int dir = out.folder.native_handle();
    char trial[sizeof(".morvane-xxxxxx")];
    std::memcpy(trial, ".morvane-rename", sizeof trial);
    for (int attempt = 0; attempt < 36; ++attempt) {
        trial[sizeof trial - 2] = "abcdefghijklmnopqrstuvwxyz0123456789"[attempt];
        if (::renameat2(dir, out.temporary, dir, trial, RENAME_NOREPLACE) == 0) {
            if (::renameat2(dir, trial, dir, out.temporary, RENAME_NOREPLACE) != 0) {
                std::memcpy(out.temporary, trial, sizeof trial);
            }
            return true;
        }
        if (errno != EEXIST && errno != EINTR) {
            return false;
        }
    }
    return false;
}

// The way the open file is linked by its descriptor, if any.
bool choose_descriptor_way(NewFileHost& out, const File& file) {
    const int fd = file.native_handle();
    const int dir = out.folder.native_handle();
    if (links_by_descriptor(fd, dir)) {
        out.way = NewFileHost::Way::by_descriptor;
    } else if (links_through_proc(fd, dir)) {
        out.way = NewFileHost::Way::through_proc;
    } else {
        return false;
    }
    return true;
}

}  // namespace

NewFile::Created NewFile::create(const char* name, unsigned permissions) {
    using Way = NewFileHost::Way;
    Created created{NewFile(), Outcome::failed};
    NewFile& out = created.file;
    NewFileHost& host = out.host_;
    if (!open_folder(host, name)) {
        return created;
    }
    const int dir = host.folder.native_handle();
    const int fd = retry_interrupted(
        [&] { return ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC | O_NOCTTY, permissions & 0777); });
    if (fd >= 0) {
        if (!take_file(host, out.file_, fd)) {
            return created;
        }
        if (choose_descriptor_way(host, out.file_)) {
            created.outcome = Outcome::done;
            return created;
        }
        out.file_ = File();  // never to be named: a temporary name instead
    } else if (!unsupported(errno)) {
        return created;
    }

    if (!open_temporary(host, out.file_, permissions)) {
        return created;
    }
    if (links_by_name(host)) {
        if (!choose_descriptor_way(host, out.file_)) {
            host.way = renames_by_name(host) ? Way::rename_temporary : Way::link_temporary;
        }
        created.outcome = Outcome::done;
        return created;
    }
    if (renames_by_name(host)) {
        host.way = Way::rename_temporary;
        created.outcome = Outcome::done;
        return created;
    }
    const int error = create_under_name(host, out.file_, permissions);
    out.named_ = error == 0;
    created.outcome = error == 0 ? Outcome::done : error == EEXIST ? Outcome::name_taken : Outcome::failed;
    return created;
}

namespace posix_new_file {

int make_name(NewFileHost& out, const File& file) {
    using Way = NewFileHost::Way;
    const int dir = out.folder.native_handle();
    const int fd = file.native_handle();
    int result = 0;
    switch (out.way) {
        case Way::by_descriptor:
            result = retry_interrupted([&] { return ::linkat(fd, "", dir, out.leaf, AT_EMPTY_PATH); });
            break;
        case Way::through_proc: {
            const ProcPath path(fd);
            result =
                retry_interrupted([&] { return ::linkat(AT_FDCWD, path.text, dir, out.leaf, AT_SYMLINK_FOLLOW); });
            break;
        }
        case Way::rename_temporary:
            result =
                retry_interrupted([&] { return ::renameat2(dir, out.temporary, dir, out.leaf, RENAME_NOREPLACE); });
            break;
        case Way::link_temporary:
            result = retry_interrupted([&] { return ::linkat(dir, out.temporary, dir, out.leaf, 0); });
            break;
    }
    return result == 0 ? 0 : errno;
}

void unmake_name(NewFileHost& out) {
    const int dir = out.folder.native_handle();
    if (out.way == NewFileHost::Way::rename_temporary) {
        // The file is another process's, moved here from the temporary
        // name: it goes back there.
        ::renameat2(dir, out.leaf, dir, out.temporary, RENAME_NOREPLACE);
    } else {
        ::unlinkat(dir, out.leaf, 0);  // only the link this program made
    }
}

}  // namespace posix_new_file

}  // namespace morvane
