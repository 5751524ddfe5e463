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

    int fd = -1;
#if defined(O_TMPFILE)
    fd = retry_interrupted([&] { return ::openat(dir, ".", O_TMPFILE | new_file_flags, 0666); });
    if (fd < 0 && !unsupported(errno)) {
        return created;
    }
#endif
    if (fd < 0) {
        // A temporary name: the output's name and a tag, or the tag alone
        // where that would be too long.
        for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
            const std::string tag = ".morvane-" + random_tag();
            out.temporary_ = out.name_ + tag;
            if (name_max > 0 && out.temporary_.size() > static_cast<std::size_t>(name_max)) {
                out.temporary_ = tag.substr(1);
            }
            fd = retry_interrupted(
                [&] { return ::openat(dir, out.temporary_.c_str(), new_file_flags | O_CREAT | O_EXCL, 0666); });
            if (fd < 0 && errno != EEXIST) {
                return created;
            }
        }
        if (fd < 0) {
            return created;
        }
        out.kind_ = Kind::temporary;
    }
    out.file_ = File(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return created;
    }
    out.device_ = static_cast<std::uint64_t>(status.st_dev);
    out.inode_ = static_cast<std::uint64_t>(status.st_ino);

    if (out.kind_ == Kind::temporary) {
        // Can this file system publish without replacing? Try it on a second
        // temporary name.
        const std::string trial = out.temporary_ + "~";
        bool publishes = false;
        if (::linkat(dir, out.temporary_.c_str(), dir, trial.c_str(), 0) == 0) {
            ::unlinkat(dir, trial.c_str(), 0);
            publishes = true;
        } else if (errno == EEXIST || !unsupported(errno)) {
            publishes = true;  // link works here; that name is someone else's
        } else if (::renameat2(dir, out.temporary_.c_str(), dir, trial.c_str(), RENAME_NOREPLACE) == 0) {
            publishes = ::renameat2(dir, trial.c_str(), dir, out.temporary_.c_str(), RENAME_NOREPLACE) == 0;
            if (!publishes) {
                out.temporary_ = trial;
            }
        }
        if (!publishes) {
            // The last resort: the file under its name from the start. An
            // interruption may then leave it incomplete.
            if (out.is_ours(out.temporary_)) {
                ::unlinkat(dir, out.temporary_.c_str(), 0);
            }
            out.file_ = File();
            out.temporary_.clear();
            fd = retry_interrupted(
                [&] { return ::openat(dir, out.name_.c_str(), new_file_flags | O_CREAT | O_EXCL, 0666); });
            if (fd < 0) {
                created.outcome = errno == EEXIST ? Outcome::name_taken : Outcome::failed;
                return created;
            }
            out.file_ = File(fd);
            out.kind_ = Kind::direct;
            out.named_ = true;
            if (::fstat(fd, &status) != 0) {
                return created;
            }
            out.device_ = static_cast<std::uint64_t>(status.st_dev);
            out.inode_ = static_cast<std::uint64_t>(status.st_ino);
        }
    }
    created.outcome = Outcome::done;
    return created;
}

bool NewFile::is_ours(const std::string& leaf) const {
    struct stat status {};
    return ::fstatat(static_cast<int>(folder_.handle_), leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           static_cast<std::uint64_t>(status.st_dev) == device_ && static_cast<std::uint64_t>(status.st_ino) == inode_;
}

NewFile::Outcome NewFile::publish() {
    const int dir = static_cast<int>(folder_.handle_);
    const int fd = static_cast<int>(file_.handle_);
    int error = 0;
    switch (kind_) {
        case Kind::unnamed:
            // Without privileges, linking by the descriptor itself works from
            // Linux 6.10 on; before, it works through /proc.
            if (::linkat(fd, "", dir, name_.c_str(), AT_EMPTY_PATH) != 0) {
                error = errno;
                if (error != EEXIST) {
                    char path[32];
                    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
                    error = ::linkat(AT_FDCWD, path, dir, name_.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
                }
            }
            break;
        case Kind::temporary:
            if (::linkat(dir, temporary_.c_str(), dir, name_.c_str(), 0) == 0) {
                ::unlinkat(dir, temporary_.c_str(), 0);
                temporary_.clear();
            } else {
                error = errno;
                if (error != EEXIST) {
                    error = ::renameat2(dir, temporary_.c_str(), dir, name_.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
                    if (error == 0) {
                        temporary_.clear();
                    }
                }
            }
            break;
        case Kind::direct:
            break;
    }
    if (error != 0) {
        return error == EEXIST ? Outcome::name_taken : Outcome::failed;
    }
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
