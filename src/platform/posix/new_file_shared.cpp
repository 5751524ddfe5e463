// What the output file does the same way on every POSIX host: its creation
// up to the host's own way (make_ready), the folder and the last part of the
// name, an exclusive temporary name beside the output, the trial link, the
// check that a name holds this program's own file, the publication, and the
// clean-up of a file that was not published. Nothing here allocates memory,
// so no step of the run can fail for want of it once the buffers are had.
#include "platform/posix/new_file_shared.hpp"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/new_file.hpp"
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
    static std::uint64_t counter = 0;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t mix = static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(::getpid()) << 20) ^
                        (++counter * 0x9E3779B97F4A7C15u);
    constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::memcpy(at, ".morvane-", 9);
    for (int i = 9; i < 15; ++i) {
        at[i] = letters[mix % 36];
        mix /= 36;
    }
    at[tag_size] = '\0';
}

bool is_dot_or_blank(char c) { return c == '.' || c == ' '; }

// The bytes at the end of a name that are dots or blanks, which NTFS under
// Windows' rules refuses at a name's end: a temporary name ends in them too.
std::size_t ending_size(const char* name, std::size_t size) {
    std::size_t ending = 0;
    while (ending < size && is_dot_or_blank(name[size - 1 - ending])) {
        ++ending;
    }
    return ending;
}

// Characters that FAT, and NTFS under Windows' rules, refuse anywhere in a
// name.
bool is_refused_somewhere(char c) { return (c > 0 && c < 32) || std::strchr("\"*:<>?\\|", c) != nullptr; }

// The part of a name before its first dot, where it is short enough to be one
// of the device names that Windows' rules refuse with any extension (CON,
// AUX, COM1, ...): 0 where it is not.
std::size_t device_part_size(const char* name) {
    const char* dot = std::strchr(name, '.');
    const std::size_t size = dot == nullptr ? 0 : static_cast<std::size_t>(dot - name);
    return size <= 4 ? size : 0;
}

// The temporary name of a name too long to carry a tag: the tag alone, with
// what of the name a file system may refuse in it, so that such a name is
// still refused when the temporary file is created: its device part before
// the tag's dot ("AUX.morvane-xxxxxx"; without one the dot goes, so that the
// name is not hidden), each character refused anywhere (once), its ending of
// dots and blanks (at most a few).
void write_tag_alone(const char* leaf, char* name) {
    constexpr std::size_t most_of_ending = 4;
    std::size_t at = device_part_size(leaf);
    std::memcpy(name, leaf, at);
    write_tag(name + at);
    if (at == 0) {
        std::memmove(name, name + 1, tag_size);
        at = tag_size - 1;
    } else {
        at += tag_size;
    }
    for (const char* c = leaf; *c != '\0'; ++c) {
        if (is_refused_somewhere(*c) && std::memchr(name, *c, at) == nullptr) {
            name[at++] = *c;
        }
    }
    const std::size_t leaf_size = std::strlen(leaf);
    const std::size_t ending = std::min(ending_size(leaf, leaf_size), most_of_ending);
    std::memcpy(name + at, leaf + leaf_size - ending, ending);
    name[at + ending] = '\0';
}

}  // namespace

bool NewFile::name_is_taken(const char* name) {
    // A dangling symbolic link, a FIFO or a device count, and none is opened.
    struct stat status {};
    return retry_interrupted([&] { return ::lstat(name, &status); }) == 0;
}

namespace posix_new_file {

bool open_folder(PosixNewFile& state, const char* name) {
    const char* slash = std::strrchr(name, '/');
    state.leaf = slash == nullptr ? name : slash + 1;
    if (*state.leaf == '\0') {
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
    state.folder = File::adopt(retry_interrupted([&] { return ::open(folder, folder_flags); }));
    return state.folder.is_open();
}

int look_up_name(const PosixNewFile& state) {
    // The file systems that count a name's length in their own units (UTF-16
    // on exFAT and NTFS) answer a lookup by the same rule as a creation.
    struct stat status {};
    if (retry_interrupted(
            [&] { return ::fstatat(state.folder.native_handle(), state.leaf, &status, AT_SYMLINK_NOFOLLOW); }) == 0) {
        return EEXIST;
    }
    return errno == ENAMETOOLONG ? ENAMETOOLONG : 0;
}

bool take_file(PosixNewFile& state, File& file, int fd, const char* name) {
    file = File::adopt(fd);
    // Where the descriptor cannot say which file it is, the name just created
    // can: nothing but a process that watches the folder and replaces the
    // name within that moment makes them differ.
    struct stat status {};
    if (retry_failed([&] { return ::fstat(fd, &status); }) != 0 &&
        (name == nullptr || retry_failed([&] {
                                return ::fstatat(state.folder.native_handle(), name, &status, AT_SYMLINK_NOFOLLOW);
                            }) != 0)) {
        return false;
    }
    state.device = static_cast<std::uint64_t>(status.st_dev);
    state.inode = static_cast<std::uint64_t>(status.st_ino);
    return true;
}

void fresh_temporary_name(const PosixNewFile& state, char* name) {
    if (state.tag_alone) {
        write_tag_alone(state.leaf, name);
        return;
    }
    // The name with the tag before its ending of dots and blanks: "trail."
    // gives "trail.morvane-xxxxxx.", which is refused where "trail." is.
    const std::size_t leaf_size = std::strlen(state.leaf);
    const std::size_t ending = ending_size(state.leaf, leaf_size);
    std::memcpy(name, state.leaf, leaf_size - ending);
    write_tag(name + leaf_size - ending);
    std::memcpy(name + leaf_size - ending + tag_size, state.leaf + leaf_size - ending, ending);
    name[leaf_size + tag_size] = '\0';
}

bool open_temporary(PosixNewFile& state, File& file, unsigned permissions) {
    const int dir = state.folder.native_handle();
    // The output's name and a tag, unless the file system finds that too
    // long where the name itself fits (ENAMETOOLONG; fusefat says EPERM, or
    // from version 0.3 EINVAL, for a name past 255 bytes); then the tag
    // alone. Any other refusal, such as ntfs-3g's of a name Windows cannot
    // have (EINVAL), is the name's own: the creation fails.
    const std::size_t leaf_size = std::strlen(state.leaf);
    const bool past_255_bytes = leaf_size + tag_size > 255;
    state.tag_alone = leaf_size + tag_size >= PosixNewFile::temporary_room;
    for (unsigned attempt = 0; attempt < temporary_name_tries; ++attempt) {
        fresh_temporary_name(state, state.temporary);
        const int fd = retry_interrupted(
            [&] { return ::openat(dir, state.temporary, new_file_flags | O_CREAT | O_EXCL, permissions & 0777); });
        if (fd >= 0) {
            return take_file(state, file, fd, state.temporary);
        }
        if (errno != EEXIST) {
            const bool too_long = errno == ENAMETOOLONG || errno == EPERM || (errno == EINVAL && past_255_bytes);
            if (state.tag_alone || !too_long) {
                break;
            }
            state.tag_alone = true;
        }
    }
    state.temporary[0] = '\0';
    return false;
}

bool is_this_file(const PosixNewFile& state, const struct stat& status) {
    return static_cast<std::uint64_t>(status.st_dev) == state.device &&
           static_cast<std::uint64_t>(status.st_ino) == state.inode;
}

Holds holds(const PosixNewFile& state, const char* name) {
    struct stat status {};
    if (retry_failed([&] { return ::fstatat(state.folder.native_handle(), name, &status, AT_SYMLINK_NOFOLLOW); }) ==
        0) {
        return is_this_file(state, status) ? Holds::ours : Holds::other;
    }
    return errno == ENOENT ? Holds::nothing : Holds::unknown;
}

int remove_name(const PosixNewFile& state, const char* name) {
    return retry_failed([&] { return ::unlinkat(state.folder.native_handle(), name, 0); }) == 0 ? 0 : errno;
}

namespace {

// What the trial link says of the file system.
enum class Trial {
    links,     // it links
    no_links,  // it has no links at all (EPERM, EOPNOTSUPP, ENOSYS)
    failed,    // any other answer: nothing can be chosen safely
};

// Whether the file system links the temporary file by name: a link to a
// second fresh temporary name, which no other process has seen, checked to
// hold this file and removed at once. Nothing is ever put under the output's
// name before the complete file.
Trial links_by_name(NewFileHost& state) {
    // The second name is checked before it is removed: if another process's
    // file had taken the temporary name, the link gave that file the second
    // name, and it stays there. Its removal failing, time after time, leaves
    // that second name of the empty file.
    const int dir = state.folder.native_handle();
    char second[PosixNewFile::temporary_room];
    for (unsigned attempt = 0; attempt < temporary_name_tries; ++attempt) {
        fresh_temporary_name(state, second);
        if (retry_interrupted([&] { return ::linkat(dir, state.temporary, dir, second, 0); }) == 0) {
            switch (holds(state, second)) {
                case Holds::ours:
                    return remove_name(state, second) == 0 ? Trial::links : Trial::failed;
                case Holds::nothing:  // another process removed it: nothing left to remove
                    return Trial::links;
                case Holds::other:
                case Holds::unknown:
                    break;
            }
            return Trial::failed;
        }
        if (errno != EEXIST) {
            const bool no_links = errno == EPERM || errno == EOPNOTSUPP || errno == ENOTSUP || errno == ENOSYS;
            return no_links ? Trial::no_links : Trial::failed;
        }
    }
    return Trial::failed;
}

// The last resort, in place of the temporary file: the file created under
// its name. Nothing here names a file without risking a replacement, so the
// file takes its name at the start; an interruption may then leave it
// incomplete. 0, or the error.
int create_under_name(NewFileHost& state, File& file, unsigned permissions) {
    drop_temporary(state);
    file = File();
    const int fd = retry_interrupted([&] {
        return ::openat(state.folder.native_handle(), state.leaf, new_file_flags | O_CREAT | O_EXCL,
                        permissions & 0777);
    });
    if (fd < 0) {
        return errno;
    }
    if (!take_file(state, file, fd, state.leaf)) {
        return EIO;
    }
    state.named = true;
    return 0;
}

}  // namespace

int link_or_create_under_name(NewFileHost& state, File& file, unsigned permissions) {
    switch (links_by_name(state)) {
        case Trial::links:
            return 0;
        case Trial::no_links:
            break;
        case Trial::failed:
            return EIO;
    }
    return create_under_name(state, file, permissions);
}

int move_off(NewFileHost& state, const char* name, char* fresh) {
    for (unsigned attempt = 0; attempt < temporary_name_tries; ++attempt) {
        fresh_temporary_name(state, fresh);
        if (const int error = rename_to_fresh(state, name, fresh); error != EEXIST) {
            return error;
        }
    }
    return EEXIST;
}

Claim claim(NewFileHost& state, const char* name, char* fresh) {
    if (move_off(state, name, fresh) != 0) {
        return Claim::not_moved;
    }
    switch (holds(state, fresh)) {
        case Holds::ours:
            return Claim::ours;
        case Holds::unknown:
            return Claim::unknown;
        case Holds::other:
        case Holds::nothing:
            break;
    }
    move_back(state, fresh, name);
    return Claim::not_ours;
}

int claim_temporary(NewFileHost& state) {
    char fresh[PosixNewFile::temporary_room];
    // Another process's file found there is left at the temporary name, or,
    // if it took the name between this check and the claim, at the fresh one.
    // Where the host cannot say what a name holds, the file is not named, and
    // the name that may hold it is looked at again when it is dropped.
    const Holds found = holds(state, state.temporary);
    if (found == Holds::unknown) {
        return EIO;
    }
    switch (found == Holds::ours ? claim(state, state.temporary, fresh) : Claim::not_ours) {
        case Claim::ours:
            std::strcpy(state.temporary, fresh);
            return 0;
        case Claim::unknown:
            std::strcpy(state.temporary, fresh);
            return EIO;
        case Claim::not_ours:
            state.temporary[0] = '\0';  // another process's file: never touched again
            return EBUSY;
        case Claim::not_moved:
            break;
    }
    return EIO;
}

bool remove_own(NewFileHost& state, const char* name) {
    if (holds(state, name) != Holds::ours) {
        return false;
    }
    char fresh[PosixNewFile::temporary_room];
    switch (claim(state, name, fresh)) {
        case Claim::ours:
            return remove_name(state, fresh) == 0;
        case Claim::not_ours:
        case Claim::unknown:  // what the host cannot tell apart stays
            return false;
        case Claim::not_moved:
            break;
    }
    return holds(state, name) == Holds::ours && remove_name(state, name) == 0;
}

void drop_temporary(NewFileHost& state) {
    if (state.temporary[0] != '\0') {
        remove_own(state, state.temporary);
        state.temporary[0] = '\0';
    }
}

int rename_to_unseen_name(PosixNewFile& state, const char* from, const char* to) {
    const int dir = state.folder.native_handle();
    struct stat status {};
    if (retry_failed([&] { return ::fstatat(dir, to, &status, AT_SYMLINK_NOFOLLOW); }) == 0) {
        return EEXIST;
    }
    if (errno != ENOENT) {
        return errno;
    }
    return retry_interrupted([&] { return ::renameat(dir, from, dir, to); }) == 0 ? 0 : errno;
}

namespace {

// Takes the new name back where right after the naming it held another file
// or none: another process's file leaves it for a fresh temporary name, and
// is never removed; this file, should it be found there after all, is.
void take_back_name(NewFileHost& state) {
    char fresh[PosixNewFile::temporary_room];
    if (move_off(state, state.leaf, fresh) == 0 && holds(state, fresh) == Holds::ours) {
        remove_name(state, fresh);
    }
}

}  // namespace

}  // namespace posix_new_file

NewFile::Created NewFile::create(const char* name, unsigned permissions) {
    using namespace posix_new_file;
    Created created{NewFile(), Outcome::failed};
    NewFile& made = created.file;
    if (!open_folder(made.host_, name)) {
        return created;
    }
    // A name the file system cannot hold is refused before any byte is read.
    if (const int error = look_up_name(made.host_); error != 0) {
        created.outcome = outcome_of<Outcome>(error);
        return created;
    }
    created.outcome = outcome_of<Outcome>(make_ready(made.host_, made.file_, permissions));
    return created;
}

NewFile::Outcome NewFile::publish() {
    using namespace posix_new_file;
    if (!host_.named) {
        const int error = make_name(host_, file_);
        if (error != 0) {
            return outcome_of<Outcome>(error);
        }
        // A file put at the temporary name by another process, or a /proc
        // that is not the host's own, would have given the name another file.
        // Where the host cannot say, the naming stands: it replaced nothing,
        // and what it named was found to be this file.
        if (const Holds found = holds(host_, host_.leaf); found == Holds::other || found == Holds::nothing) {
            take_back_name(host_);
            return Outcome::failed;
        }
        host_.named = true;
        drop_temporary(host_);
    }
    if (!file_.close()) {
        return Outcome::failed;  // the host may not have kept every byte
    }
    host_.published = true;
    return Outcome::done;
}

NewFile::~NewFile() {
    using namespace posix_new_file;
    if (host_.published || !host_.folder.is_open()) {
        return;
    }
    drop_temporary(host_);
    if (host_.named) {
        remove_own(host_, host_.leaf);
    }
}

}  // namespace morvane
