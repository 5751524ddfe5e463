// The output file on POSIX hosts. On Linux it is an unnamed file in the
// output's folder (O_TMPFILE), linked under its name once complete; linkat
// never replaces a name, and an unnamed file vanishes with the process that
// holds it, however that process ends. Where the file system has no unnamed
// files, it is a temporary file in the same folder, published by link (or by
// renameat2 with RENAME_NOREPLACE), neither of which replaces anything.
// Where the file system has neither (FAT, exFAT), nothing publishes without
// replacing, so the file is created under its name at the start.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/new_file.hpp"
#include "platform/posix_retry.hpp"

namespace morvane {

namespace {

constexpr int new_file_flags = O_WRONLY | O_CLOEXEC | O_NOCTTY;

#if defined(O_PATH)
constexpr int folder_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// Errors that say that the file system, not the folder, cannot do it.
bool unsupported(int error) {
    return error == EOPNOTSUPP || error == ENOTSUP || error == EPERM || error == EINVAL || error == ENOSYS ||
           error == EISDIR || error == EXDEV;
}

// Six characters that make a temporary name unlikely to exist already; the
// exclusive creation settles it.
std::string random_tag() {
    static unsigned long counter = 0;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    unsigned long mix = static_cast<unsigned long>(now.tv_nsec) ^ (static_cast<unsigned long>(::getpid()) << 20) ^
                        (++counter * 0x9E3779B97F4A7C15u);
    constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string tag;
    for (int i = 0; i < 6; ++i) {
        tag += letters[mix % 36];
        mix /= 36;
    }
    return tag;
}

// An unnamed file in the folder, or -1 with errno set.
int open_unnamed(int dir) {
#if defined(O_TMPFILE)
    return retry_interrupted([&] { return ::openat(dir, ".", O_TMPFILE | new_file_flags, 0666); });
#else
    (void)dir;
    errno = EOPNOTSUPP;
    return -1;
#endif
}

// A new file under a temporary name in the folder: the output's name and a
// tag, or the tag alone where that would be too long. Returns the file, or
// -1 with errno set; temporary holds the name.
int open_temporary(int dir, const std::string& name, long name_max, std::string& temporary) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string tag = ".morvane-" + random_tag();
        temporary = name + tag;
        if (name_max > 0 && temporary.size() > static_cast<std::size_t>(name_max)) {
            temporary = tag.substr(1);
        }
        const int fd = retry_interrupted(
            [&] { return ::openat(dir, temporary.c_str(), new_file_flags | O_CREAT | O_EXCL, 0666); });
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

// Whether this file system can give the temporary file a name without
// replacing one: tried on a second temporary name. If only the rename works
// and the file cannot be renamed back, temporary follows it.
bool publishes_without_replacing(int dir, std::string& temporary) {
    const std::string trial = temporary + "~";
    if (::linkat(dir, temporary.c_str(), dir, trial.c_str(), 0) == 0) {
        ::unlinkat(dir, trial.c_str(), 0);
        return true;
    }
    if (errno == EEXIST || !unsupported(errno)) {
        return true;  // link works here; that name is someone else's
    }
    if (::renameat2(dir, temporary.c_str(), dir, trial.c_str(), RENAME_NOREPLACE) != 0) {
        return false;
    }
    if (::renameat2(dir, trial.c_str(), dir, temporary.c_str(), RENAME_NOREPLACE) != 0) {
        temporary = trial;
        return false;
    }
    return true;
}

// Links an unnamed file under name: 0, or the error. Without privileges,
// linking by the descriptor itself works from Linux 6.10 on; before, it
// works through /proc.
int link_unnamed(int fd, int dir, const char* name) {
    if (::linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0) {
        return 0;
    }
    if (errno == EEXIST) {
        return EEXIST;
    }
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, path, dir, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// Gives a temporary file the name instead, by link or else by rename: 0,
// or the error. Either way the temporary name is gone once it worked.
int link_temporary(int dir, const char* temporary, const char* name) {
    if (::linkat(dir, temporary, dir, name, 0) == 0) {
        ::unlinkat(dir, temporary, 0);
        return 0;
    }
    if (errno == EEXIST) {
        return EEXIST;
    }
    return ::renameat2(dir, temporary, dir, name, RENAME_NOREPLACE) == 0 ? 0 : errno;
}

}  // namespace

bool NewFile::name_is_taken(const char* name) {
    // A dangling symbolic link, a FIFO or a device count, and none is opened.
    struct stat status {};
    return ::lstat(name, &status) == 0;
}

NewFile::Created NewFile::create(const char* name) {
    Created created{NewFile(), Outcome::failed};
    NewFile& out = created.file;
    const std::string whole(name);
    const std::size_t slash = whole.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : whole.substr(0, slash);
    out.name_ = slash == std::string::npos ? whole : whole.substr(slash + 1);
    if (out.name_.empty()) {
        return created;  // a name ending in a slash names a folder, never a new file
    }
    out.folder_ = File(retry_interrupted([&] { return ::open(folder.c_str(), folder_flags); }));
    if (!out.folder_.is_open()) {
        return created;
    }
    const int dir = static_cast<int>(out.folder_.handle_);
    const long name_max = ::fpathconf(dir, _PC_NAME_MAX);
    if (name_max > 0 && out.name_.size() > static_cast<std::size_t>(name_max)) {
        return created;
    }

    int fd = open_unnamed(dir);
    if (fd >= 0) {
        created.outcome = out.adopt(fd) ? Outcome::done : Outcome::failed;
        return created;
    }
    if (!unsupported(errno)) {
        return created;
    }

    fd = open_temporary(dir, out.name_, name_max, out.temporary_);
    if (fd < 0 || !out.adopt(fd)) {
        return created;
    }
    out.kind_ = Kind::temporary;
    if (publishes_without_replacing(dir, out.temporary_)) {
        created.outcome = Outcome::done;
        return created;
    }

    // The last resort: the file under its name from the start. An
    // interruption may then leave it incomplete.
    if (out.is_ours(out.temporary_)) {
        ::unlinkat(dir, out.temporary_.c_str(), 0);
    }
    out.temporary_.clear();
    fd = retry_interrupted([&] { return ::openat(dir, out.name_.c_str(), new_file_flags | O_CREAT | O_EXCL, 0666); });
    if (fd < 0) {
        created.outcome = errno == EEXIST ? Outcome::name_taken : Outcome::failed;
        return created;
    }
    out.kind_ = Kind::direct;
    out.named_ = true;
    created.outcome = out.adopt(fd) ? Outcome::done : Outcome::failed;
    return created;
}

bool NewFile::adopt(int fd) {
    file_ = File(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return false;
    }
    device_ = static_cast<std::uint64_t>(status.st_dev);
    inode_ = static_cast<std::uint64_t>(status.st_ino);
    return true;
}

bool NewFile::is_ours(const std::string& leaf) const {
    struct stat status {};
    return ::fstatat(static_cast<int>(folder_.handle_), leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           static_cast<std::uint64_t>(status.st_dev) == device_ && static_cast<std::uint64_t>(status.st_ino) == inode_;
}

NewFile::Outcome NewFile::publish() {
    const int dir = static_cast<int>(folder_.handle_);
    int error = 0;
    if (kind_ == Kind::unnamed) {
        error = link_unnamed(static_cast<int>(file_.handle_), dir, name_.c_str());
    } else if (kind_ == Kind::temporary) {
        error = link_temporary(dir, temporary_.c_str(), name_.c_str());
    }
    if (error != 0) {
        return error == EEXIST ? Outcome::name_taken : Outcome::failed;
    }
    temporary_.clear();
    named_ = true;
    if (!file_.close()) {
        return Outcome::failed;  // the host may not have kept every byte
    }
    published_ = true;
    return Outcome::done;
}

NewFile::~NewFile() {
    if (published_ || !folder_.is_open()) {
        return;
    }
    const int dir = static_cast<int>(folder_.handle_);
    if (!temporary_.empty() && is_ours(temporary_)) {
        ::unlinkat(dir, temporary_.c_str(), 0);
    }
    if (named_ && is_ours(name_)) {
        ::unlinkat(dir, name_.c_str(), 0);
    }
}

}  // namespace morvane
