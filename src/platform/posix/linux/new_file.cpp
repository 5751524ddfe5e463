// The output file on Linux. It is an unnamed file in the output's folder
// (O_TMPFILE), linked under its name once complete: linkat never replaces a
// name, and an unnamed file vanishes with the process that holds it, however
// that process ends. Linking needs the file's descriptor to be linkable: by
// the descriptor itself (from Linux 6.10 on, or with privileges), else
// through /proc/self/fd where that leads to this very file. Which works is
// learnt when the file is created, by links to "." that can only fail.
//
// Where neither does, or the file system has no unnamed files, the file gets
// a temporary name beside the output, and is published by renames that never
// replace a name: first to a fresh temporary name, where it is checked to be
// this file, then to its name. The file has one name at every moment, so a
// kill leaves at most the temporary one, and a process that swaps files in
// and state of the temporary name during the run never gets one of them
// published: it cannot reach the fresh name, which it has not seen. Where the
// file system renames only by replacing (ntfs-3g), the file is linked, by
// its descriptor where it can be, else by its temporary name, which is then
// removed; a kill between the two leaves a second name of the complete file.
// A temporary name that is published by or removed is claimed at a fresh
// name first (posix_new_file::claim), so that another process's file put
// there is neither; such a file is moved back only by a rename that cannot
// replace, else left where it is. Whether the file system links is learnt
// by a trial link to a second fresh temporary name, removed at once: nothing
// is put under the output's name before the complete file.
// Where the file system answers that it has no links and cannot rename
// without replacing (FAT drivers in user space, exFAT), the file is created
// under its name at the start: the last resort, which a kill can leave
// incomplete. Any other failure of a trial ends the creation.
#include "platform/new_file.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/posix/new_file_shared.hpp"
#include "platform/posix/retry.hpp"

namespace morvane {

using namespace posix_new_file;

namespace {

using Way = NewFileHost::Way;
using Link = NewFileHost::Link;

// Errors that say that the file system, not the folder, has no unnamed files.
bool unsupported(int error) {
    return error == EOPNOTSUPP || error == ENOTSUP || error == EPERM || error == EINVAL || error == ENOSYS ||
           error == EISDIR || error == EXDEV;
}

struct ProcPath {
    char text[32];
    explicit ProcPath(int fd) { std::snprintf(text, sizeof text, "/proc/self/fd/%d", fd); }
};

// Links the open file fd under name in the folder, by the way state.link says.
int link_file(const NewFileHost& state, int fd, const char* name) {
    const int dir = state.folder.native_handle();
    switch (state.link) {
        case Link::descriptor:
            return retry_interrupted([&] { return ::linkat(fd, "", dir, name, AT_EMPTY_PATH); });
        case Link::proc: {
            const ProcPath path(fd);
            return retry_interrupted([&] { return ::linkat(AT_FDCWD, path.text, dir, name, AT_SYMLINK_FOLLOW); });
        }
        case Link::temporary_name:
            break;
    }
    return retry_interrupted([&] { return ::linkat(dir, state.temporary, dir, name, 0); });
}

// Whether the open file can be linked by its descriptor, or through /proc;
// notes which in state.link. A link to "." fails with EEXIST once the file has
// been found, and with ENOENT where it cannot be; nothing is ever created.
// A /proc that is not the host's own may lead to another file.
bool links_descriptor(NewFileHost& state, int fd) {
    for (const Link link : {Link::descriptor, Link::proc}) {
        state.link = link;
        if (link_file(state, fd, ".") == 0 || errno != EEXIST) {
            continue;
        }
        struct stat status {};
        if (link == Link::descriptor || (retry_interrupted([&] { return ::stat(ProcPath(fd).text, &status); }) == 0 &&
                                         is_this_file(state, status))) {
            return true;
        }
    }
    return false;
}

// A rename that fails rather than replace anything: 0, or the error.
int rename_no_replace(const NewFileHost& state, const char* from, const char* to) {
    const int dir = state.folder.native_handle();
    return retry_interrupted([&] { return ::renameat2(dir, from, dir, to, RENAME_NOREPLACE); }) == 0 ? 0 : errno;
}

// Whether the file system renames without replacing: the temporary file
// moved to a fresh temporary name, where it then stays. Any failure leads
// on to the trial link, which is as safe a way.
bool renames_without_replacing(NewFileHost& state) {
    char fresh[PosixNewFile::temporary_room];
    for (unsigned attempt = 0; attempt < temporary_name_tries; ++attempt) {
        fresh_temporary_name(state, fresh);
        const int error = rename_no_replace(state, state.temporary, fresh);
        if (error == 0) {
            std::strcpy(state.temporary, fresh);
            return true;
        }
        if (error != EEXIST) {
            return false;  // EINVAL where the file system has no such rename
        }
    }
    return false;
}

// What an unnamed file in the folder came to.
enum class Unnamed {
    linkable,  // created, and linkable by its descriptor or through /proc
    not_here,  // none to be had, or not linkable: a temporary name instead
    failed,
};

Unnamed create_unnamed(NewFileHost& state, File& file, unsigned permissions) {
    const int dir = state.folder.native_handle();
    const int fd = retry_interrupted(
        [&] { return ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC | O_NOCTTY, permissions & 0777); });
    if (fd < 0) {
        return unsupported(errno) ? Unnamed::not_here : Unnamed::failed;
    }
    if (!take_file(state, file, fd, nullptr)) {
        return Unnamed::failed;
    }
    if (links_descriptor(state, fd)) {
        return Unnamed::linkable;
    }
    file = File();  // never to be named
    return Unnamed::not_here;
}

}  // namespace

namespace posix_new_file {

int make_ready(NewFileHost& state, File& file, unsigned permissions) {
    switch (create_unnamed(state, file, permissions)) {
        case Unnamed::linkable:
            state.way = Way::link;
            return 0;
        case Unnamed::not_here:
            break;
        case Unnamed::failed:
            return EIO;
    }
    if (!open_temporary(state, file, permissions)) {
        return EIO;
    }
    // The trial rename leaves the file at a fresh temporary name.
    if (renames_without_replacing(state)) {
        state.way = Way::rename;
        return 0;
    }
    state.way = Way::link;
    const int error = link_or_create_under_name(state, file, permissions);
    if (error == 0 && !state.named && !links_descriptor(state, file.native_handle())) {
        state.link = Link::temporary_name;
    }
    return error;
}

int make_name(NewFileHost& state, const File& file) {
    // Where the temporary name names the file, it is claimed first: the
    // file that another process put there is never given the new name.
    if (state.way == Way::rename || state.link == Link::temporary_name) {
        if (const int error = claim_temporary(state); error != 0) {
            return error;
        }
    }
    if (state.way == Way::link) {
        return link_file(state, file.native_handle(), state.leaf) == 0 ? 0 : errno;
    }
    if (const int error = rename_no_replace(state, state.temporary, state.leaf); error != 0) {
        return error;
    }
    state.temporary[0] = '\0';  // the file has left it
    return 0;
}

int rename_to_fresh(NewFileHost& state, const char* from, const char* to) {
    return state.way == Way::rename ? rename_no_replace(state, from, to) : rename_to_unseen_name(state, from, to);
}

void move_back(NewFileHost& state, const char* from, const char* to) {
    // Elsewhere only a rename that replaces could move it, or a link whose
    // second name could not then be removed safely: it stays where it is.
    if (state.way == Way::rename) {
        rename_no_replace(state, from, to);
    }
}

}  // namespace posix_new_file

}  // namespace morvane
