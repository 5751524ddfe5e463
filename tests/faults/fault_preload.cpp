// A preload library for the fault tests: it stands between the program and
// the C library's file calls, counts them, and makes the one asked for fail.
// Only calls on files count: descriptors 0 to 2 (the messages) pass through.
//
//   MORVANE_FAULT=KIND:ERRNO:N    the Nth call of KIND fails with ERRNO
//                                 (KIND: open read write fallocate ftruncate
//                                 link rename close; ERRNO: EIO ENOSPC EINTR ...)
//   MORVANE_FAULT_COUNTS=FILE     at exit, writes "KIND COUNT" lines to FILE,
//                                 and "output_close N": which close released
//                                 the last file the program created
//   MORVANE_FAULT_SHORT=1         every read and write moves at most 7 bytes
//   MORVANE_FAULT_NO_TMPFILE=1    unnamed files are not supported
//   MORVANE_FAULT_NO_LINK=1       neither link nor renameat2 with flags works,
//                                 only a rename that replaces (as on FAT)
//   MORVANE_FAULT_NO_EMPTY_PATH=1 linkat cannot link a descriptor (AT_EMPTY_PATH),
//                                 as before Linux 6.10 without privileges
//   MORVANE_FAULT_NO_PROC=1       nor through /proc/self/fd (no /proc mounted)
//   MORVANE_FAULT_NO_RENAME2=1    renameat2 takes no flags (EINVAL), as on a
//                                 FUSE file system without them (ntfs-3g)
//   MORVANE_FAULT_TRACE=FILE      writes a line to FILE for each call that
//                                 creates, names or removes a file:
//                                 "create NAME", "tmpfile", "link FROM TO",
//                                 "rename FROM TO", "unlink NAME", each with
//                                 " ok" or " failed"; FROM is "fd" for a link
//                                 by descriptor
//   MORVANE_FAULT_KILL_AFTER=N    the process kills itself (SIGKILL) once the
//                                 Nth of those calls has returned
//   MORVANE_FAULT_FULL_DISK=1     fallocate sets the space aside, then reports
//                                 ENOSPC, as ext4 does when a disk fills part way
//   MORVANE_FAULT_SHRINK=SIZE     the first read of a file cuts it to SIZE
//                                 bytes first: an input that shrinks while read
// The library defines both the plain and the 64-bit names of each call.
#undef _FILE_OFFSET_BITS
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

enum Kind { k_open, k_read, k_write, k_fallocate, k_ftruncate, k_link, k_rename, k_close, kind_count };
const char* const kind_names[kind_count] = {"open",      "read", "write",  "fallocate",
                                            "ftruncate", "link", "rename", "close"};

struct Errno {
    const char* name;
    int value;
};
const Errno errnos[] = {{"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EINTR", EINTR},   {"EACCES", EACCES},
                        {"EDQUOT", EDQUOT}, {"EFBIG", EFBIG},   {"ENOMEM", ENOMEM}, {"EROFS", EROFS}};

struct Settings {
    int kind = -1;
    int error = 0;
    long nth = 0;
    bool short_moves = false;
    bool no_tmpfile = false;
    bool no_link = false;
    bool no_empty_path = false;
    bool no_proc = false;
    bool no_rename2 = false;
    long kill_after = 0;
    const char* trace_file = nullptr;
    bool full_disk = false;
    long shrink_to = -1;
    const char* counts_file = nullptr;
};

long counts[kind_count];
int created_fd = -1;    // the last file the program created
long output_close = 0;  // which close released it
long traced = 0;        // calls that create, name or remove a file

const Settings& settings() {
    static const Settings s = [] {
        Settings out;
        if (const char* fault = getenv("MORVANE_FAULT")) {
            char kind[32] = {0}, error[32] = {0};
            long nth = 0;
            if (sscanf(fault, "%31[a-z]:%31[A-Z]:%ld", kind, error, &nth) == 3) {
                for (int k = 0; k < kind_count; ++k) {
                    if (strcmp(kind, kind_names[k]) == 0) {
                        out.kind = k;
                    }
                }
                for (const Errno& e : errnos) {
                    if (strcmp(error, e.name) == 0) {
                        out.error = e.value;
                    }
                }
                out.nth = nth;
            }
            if (out.kind < 0 || out.error == 0) {
                fprintf(stderr, "fault_preload: cannot read MORVANE_FAULT=%s\n", fault);
                abort();
            }
        }
        out.short_moves = getenv("MORVANE_FAULT_SHORT") != nullptr;
        out.no_tmpfile = getenv("MORVANE_FAULT_NO_TMPFILE") != nullptr;
        out.no_link = getenv("MORVANE_FAULT_NO_LINK") != nullptr;
        out.no_empty_path = getenv("MORVANE_FAULT_NO_EMPTY_PATH") != nullptr;
        out.no_proc = getenv("MORVANE_FAULT_NO_PROC") != nullptr;
        out.no_rename2 = getenv("MORVANE_FAULT_NO_RENAME2") != nullptr;
        if (const char* kill_after = getenv("MORVANE_FAULT_KILL_AFTER")) {
            out.kill_after = atol(kill_after);
        }
        out.trace_file = getenv("MORVANE_FAULT_TRACE");
        out.full_disk = getenv("MORVANE_FAULT_FULL_DISK") != nullptr;
        if (const char* shrink = getenv("MORVANE_FAULT_SHRINK")) {
            out.shrink_to = atol(shrink);
        }
        out.counts_file = getenv("MORVANE_FAULT_COUNTS");
        return out;
    }();
    return s;
}

// Counts the call; true if it is the one that must fail (errno is set).
bool fails(Kind kind) {
    const long n = ++counts[kind];
    const Settings& s = settings();
    if (s.kind == kind && s.nth == n) {
        errno = s.error;
        return true;
    }
    return false;
}

template <class F>
F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

struct WriteCounts {
    ~WriteCounts() {
        const char* file = settings().counts_file;
        if (file == nullptr) {
            return;
        }
        long seen[kind_count];
        memcpy(seen, counts, sizeof seen);  // before this file's own calls
        const long seen_output_close = output_close;
        if (FILE* f = fopen(file, "w")) {
            for (int k = 0; k < kind_count; ++k) {
                fprintf(f, "%s %ld\n", kind_names[k], seen[k]);
            }
            fprintf(f, "output_close %ld\n", seen_output_close);
            fclose(f);
        }
    }
} write_counts_at_exit;

// Notes a call that creates, names or removes a file, and ends the process
// where MORVANE_FAULT_KILL_AFTER says. Returns result, errno as it was.
int trace(int result, const char* what, const char* from, const char* to = nullptr) {
    const int saved = errno;
    const Settings& s = settings();
    if (s.trace_file != nullptr) {
        if (FILE* f = fopen(s.trace_file, "a")) {
            fprintf(f, "%s%s%s%s%s %s\n", what, from ? " " : "", from ? from : "", to ? " " : "", to ? to : "",
                    result < 0 ? "failed" : "ok");
            fclose(f);
        }
    }
    if (++traced == s.kill_after) {
        raise(SIGKILL);
    }
    errno = saved;
    return result;
}

// The C library's own openat; on 64-bit hosts the plain and the 64-bit
// names are the same call.
int real_openat(int dir, const char* path, int flags, mode_t mode) {
    using Openat = int (*)(int, const char*, int, ...);
    static const Openat next = real<Openat>("openat64");
    return next(dir, path, flags, mode);
}

int faulty_openat(int dir, const char* path, int flags, mode_t mode) {
#ifdef O_TMPFILE
    if ((flags & O_TMPFILE) == O_TMPFILE && settings().no_tmpfile) {
        ++counts[k_open];
        errno = EOPNOTSUPP;
        return -1;
    }
#endif
    if (fails(k_open)) {
        return -1;
    }
    const int fd = real_openat(dir, path, flags, mode);
#ifdef O_TMPFILE
    const bool tmpfile = (flags & O_TMPFILE) == O_TMPFILE;
#else
    const bool tmpfile = false;
#endif
    if (tmpfile || (flags & O_CREAT) != 0) {
        if (fd >= 0) {
            created_fd = fd;
        }
        return tmpfile ? trace(fd, "tmpfile", nullptr) : trace(fd, "create", path);
    }
    return fd;
}

int faulty_fallocate(int fd, int mode, off64_t offset, off64_t length) {
    using Fallocate = int (*)(int, int, off64_t, off64_t);
    static const Fallocate next = real<Fallocate>("fallocate64");
    if (fails(k_fallocate)) {
        return -1;
    }
    const int result = next(fd, mode, offset, length);
    if (result == 0 && settings().full_disk) {
        errno = ENOSPC;
        return -1;
    }
    return result;
}

int faulty_ftruncate(int fd, off64_t length) {
    using Ftruncate = int (*)(int, off64_t);
    static const Ftruncate next = real<Ftruncate>("ftruncate64");
    return fails(k_ftruncate) ? -1 : next(fd, length);
}

mode_t mode_of(int flags, va_list args) {
#ifdef O_TMPFILE
    const bool has_mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
#else
    const bool has_mode = (flags & O_CREAT) != 0;
#endif
    return has_mode ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" {

// The variadic mode argument cannot be passed on, so each name takes it
// itself.
int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_of(flags, args);
    va_end(args);
    return faulty_openat(AT_FDCWD, path, flags, mode);
}
int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_of(flags, args);
    va_end(args);
    return faulty_openat(AT_FDCWD, path, flags, mode);
}
int openat(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_of(flags, args);
    va_end(args);
    return faulty_openat(dir, path, flags, mode);
}
int openat64(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_of(flags, args);
    va_end(args);
    return faulty_openat(dir, path, flags, mode);
}

ssize_t read(int fd, void* buffer, size_t size) {
    using Read = ssize_t (*)(int, void*, size_t);
    static const Read next = real<Read>("read");
    if (fd > 2) {
        if (fails(k_read)) {
            return -1;
        }
        if (counts[k_read] == 1 && settings().shrink_to >= 0) {
            using Ftruncate = int (*)(int, off64_t);
            static const Ftruncate cut = real<Ftruncate>("ftruncate64");
            using Close = int (*)(int);
            static const Close close_it = real<Close>("close");
            char path[64];
            snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
            const int writable = real_openat(AT_FDCWD, path, O_WRONLY, 0);  // the same file, for writing
            if (writable >= 0) {
                cut(writable, settings().shrink_to);
                close_it(writable);
            }
        }
        if (settings().short_moves && size > 7) {
            size = 1 + static_cast<size_t>(counts[k_read] % 7);
        }
    }
    return next(fd, buffer, size);
}

ssize_t write(int fd, const void* buffer, size_t size) {
    using Write = ssize_t (*)(int, const void*, size_t);
    static const Write next = real<Write>("write");
    if (fd > 2) {
        if (fails(k_write)) {
            return -1;
        }
        if (settings().short_moves && size > 7) {
            size = 1 + static_cast<size_t>(counts[k_write] % 7);
        }
    }
    return next(fd, buffer, size);
}

int fallocate(int fd, int mode, off_t offset, off_t length) { return faulty_fallocate(fd, mode, offset, length); }
int fallocate64(int fd, int mode, off64_t offset, off64_t length) { return faulty_fallocate(fd, mode, offset, length); }
int ftruncate(int fd, off_t length) { return faulty_ftruncate(fd, length); }
int ftruncate64(int fd, off64_t length) { return faulty_ftruncate(fd, length); }

int linkat(int old_dir, const char* old_path, int new_dir, const char* new_path, int flags) {
    using Linkat = int (*)(int, const char*, int, const char*, int);
    static const Linkat next = real<Linkat>("linkat");
    const char* from = (flags & AT_EMPTY_PATH) != 0 ? "fd" : old_path;
    if (fails(k_link)) {
        return trace(-1, "link", from, new_path);
    }
    if (settings().no_link) {
        errno = EPERM;
        return trace(-1, "link", from, new_path);
    }
    if (((flags & AT_EMPTY_PATH) != 0 && settings().no_empty_path) ||
        (strncmp(old_path, "/proc/", 6) == 0 && settings().no_proc)) {
        errno = ENOENT;
        return trace(-1, "link", from, new_path);
    }
    return trace(next(old_dir, old_path, new_dir, new_path, flags), "link", from, new_path);
}

int renameat2(int old_dir, const char* old_path, int new_dir, const char* new_path, unsigned flags) {
    using Renameat2 = int (*)(int, const char*, int, const char*, unsigned);
    static const Renameat2 next = real<Renameat2>("renameat2");
    if (fails(k_rename)) {
        return trace(-1, "rename", old_path, new_path);
    }
    if (flags != 0 && (settings().no_link || settings().no_rename2)) {
        errno = EINVAL;
        return trace(-1, "rename", old_path, new_path);
    }
    return trace(next(old_dir, old_path, new_dir, new_path, flags), "rename", old_path, new_path);
}

int renameat(int old_dir, const char* old_path, int new_dir, const char* new_path) {
    using Renameat = int (*)(int, const char*, int, const char*);
    static const Renameat next = real<Renameat>("renameat");
    if (fails(k_rename)) {
        return trace(-1, "rename", old_path, new_path);
    }
    return trace(next(old_dir, old_path, new_dir, new_path), "rename", old_path, new_path);
}

int unlinkat(int dir, const char* path, int flags) {
    using Unlinkat = int (*)(int, const char*, int);
    static const Unlinkat next = real<Unlinkat>("unlinkat");
    return trace(next(dir, path, flags), "unlink", path);
}

int close(int fd) {
    using Close = int (*)(int);
    static const Close next = real<Close>("close");
    if (fd > 2 && fd == created_fd) {
        output_close = counts[k_close] + 1;
        created_fd = -1;
    }
    if (fd > 2 && fails(k_close)) {
        next(fd);  // released all the same, as Linux does
        return -1;
    }
    return next(fd);
}

}  // extern "C"
