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
#include <cstring>

#include "platform/new_file.hpp"
#include "platform/posix_retry.hpp"

namespace morvane {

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

}  // namespace

NewFile::Created NewFile::create(const char* name, unsigned permissions) {
    Created created{NewFile(), Outcome::failed};
    NewFile& out = created.file;
    if (!out.open_folder(name)) {
        return created;
    }
    const int dir = static_cast<int>(out.folder_.handle_);
    const auto descriptor_way = [&]() -> bool {
        const int fd = static_cast<int>(out.file_.handle_);
        if (links_by_descriptor(fd, dir)) {
            out.way_ = Way::by_descriptor;
        } else if (links_through_proc(fd, dir)) {
            out.way_ = Way::through_proc;
        } else {
            return false;
        }
        return true;
    };

    const int fd = retry_interrupted(
        [&] { return ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC | O_NOCTTY, permissions & 0777); });
    if (fd >= 0) {
        if (!out.adopt(fd)) {
            return created;
        }
        if (descriptor_way()) {
            created.outcome = Outcome::done;
            return created;
        }
        out.file_ = File();  // never to be named: a temporary name instead
    } else if (!unsupported(errno)) {
        return created;
    }

    if (!out.open_temporary(permissions)) {
        return created;
    }
    if (out.links_by_name()) {
        if (!descriptor_way()) {
            out.way_ = out.renames_by_name() ? Way::rename_temporary : Way::link_temporary;
        }
        created.outcome = Outcome::done;
        return created;
    }
    if (out.renames_by_name()) {
        out.way_ = Way::rename_temporary;
        created.outcome = Outcome::done;
        return created;
    }
    created.outcome = out.create_under_name(permissions);
    return created;
}

bool NewFile::renames_by_name() {
    // A trial rename to a second short name and back. If the way back is
    // taken meanwhile, the temporary name follows the file.
    const int dir = static_cast<int>(folder_.handle_);
    char trial[sizeof(".morvane-xxxxxx")];
    std::memcpy(trial, ".morvane-rename", sizeof trial);
    for (int attempt = 0; attempt < 36; ++attempt) {
        trial[sizeof trial - 2] = "abcdefghijklmnopqrstuvwxyz0123456789"[attempt];
        if (::renameat2(dir, temporary_, dir, trial, RENAME_NOREPLACE) == 0) {
            if (::renameat2(dir, trial, dir, temporary_, RENAME_NOREPLACE) != 0) {
                std::memcpy(temporary_, trial, sizeof trial);
            }
            return true;
        }
        if (errno != EEXIST && errno != EINTR) {
            return false;
        }
    }
    return false;
}

int NewFile::make_name() {
    const int dir = static_cast<int>(folder_.handle_);
    const int fd = static_cast<int>(file_.handle_);
    int result = 0;
    switch (way_) {
        case Way::by_descriptor:
            result = retry_interrupted([&] { return ::linkat(fd, "", dir, leaf_, AT_EMPTY_PATH); });
            break;
        case Way::through_proc: {
            const ProcPath path(fd);
            result = retry_interrupted([&] { return ::linkat(AT_FDCWD, path.text, dir, leaf_, AT_SYMLINK_FOLLOW); });
            break;
        }
        case Way::rename_temporary:
            result = retry_interrupted([&] { return ::renameat2(dir, temporary_, dir, leaf_, RENAME_NOREPLACE); });
            break;
        case Way::link_temporary:
            result = retry_interrupted([&] { return ::linkat(dir, temporary_, dir, leaf_, 0); });
            break;
        case Way::direct:
            break;
    }
    return result == 0 ? 0 : errno;
}

void NewFile::unmake_name() {
    const int dir = static_cast<int>(folder_.handle_);
    if (way_ == Way::rename_temporary) {
        // The file is another process's, moved here from the temporary
        // name: it goes back there.
        ::renameat2(dir, leaf_, dir, temporary_, RENAME_NOREPLACE);
    } else {
        ::unlinkat(dir, leaf_, 0);  // only the link this program made
    }
}

}  // namespace morvane
