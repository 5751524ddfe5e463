// A preload library for the fault tests: it stands between the program and
// the C library's file calls, counts them, and makes the one asked for fail.
// Only calls on files count: descriptors 0 to 2 (the messages) pass through.
//
//   MORVANE_FAULT=KIND:ERRNO:N    the Nth call of KIND fails with ERRNO
//                                 (KIND: open read write fallocate ftruncate
//                                 link rename close, stat (a look-up of a
//                                 name), fstat (of a descriptor), unlink;
//                                 ERRNO: EIO ENOSPC EINTR EPERM ...);
//                                 KIND:ERRNO:N+ the Nth and every later one
//   MORVANE_FAULT_COUNTS=FILE     at exit, writes "KIND COUNT" lines to FILE,
//                                 and "output_close N": which close released
//                                 the last file the program created
//   MORVANE_FAULT_SHORT=1         every read and write moves at most 7 bytes
//   MORVANE_FAULT_NO_TMPFILE=1    unnamed files are not supported (EOPNOTSUPP;
//                                 =EISDIR: as Linux before 3.11 answers)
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
//   MORVANE_FAULT_KILL_AFTER_CALL=KIND:N
//                                 the process kills itself once the Nth call
//                                 of KIND (read write fallocate ftruncate) has
//                                 returned
//   MORVANE_FAULT_FROZEN_CLOCK=1  the clock stands still and the process id
//                                 is the same in every run: every reading of
//                                 either gives the same answer, so that runs
//                                 make the same names where only these and
//                                 their own count tell names apart
//   MORVANE_FAULT_FULL_DISK=1     fallocate sets the space aside, then reports
//                                 ENOSPC, as ext4 does when a disk fills part way
//   MORVANE_FAULT_SHRINK=SIZE     the first read of a file cuts it to SIZE
//                                 bytes first: an input that shrinks while read
//   MORVANE_FAULT_RACE=WHEN KIND N HOW FILE NAME[;...]
//                                 another program made exact: just before or
//                                 just after (WHEN: before, after) the Nth call
//                                 of KIND (create link rename unlink, failed
//                                 ones too), renames FILE over NAME (HOW:
//                                 replace) or swaps the two (exchange), in the
//                                 call's folder (KIND stat: a look-up of a
//                                 name, fstatat). NAME: "from" or "to", the
//                                 call's own names (the one name of an
//                                 unlink, a creation or a look-up is "from"),
//                                 "temporary", the first name the program
//                                 created (as another program first sees it),
//                                 or a name as it is
// The library defines both the plain and the 64-bit names of each call.
#undef _FILE_OFFSET_BITS
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

enum Kind {
    k_open,
    k_read,
    k_write,
    k_fallocate,
    k_ftruncate,
    k_link,
    k_rename,
    k_close,
    k_stat,
    k_fstat,
    k_unlink,
    kind_count
};
const char* const kind_names[kind_count] = {"open",   "read",  "write", "fallocate", "ftruncate", "link",
                                            "rename", "close", "stat",  "fstat",     "unlink"};

struct Errno {
    const char* name;
    int value;
};
const Errno errnos[] = {{"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EINTR", EINTR},   {"EACCES", EACCES},
                        {"EDQUOT", EDQUOT}, {"EFBIG", EFBIG},   {"ENOMEM", ENOMEM}, {"EROFS", EROFS},
                        {"EPERM", EPERM},   {"ENOSYS", ENOSYS}, {"EINVAL", EINVAL}, {"EOPNOTSUPP", EOPNOTSUPP}};

struct Settings {
    int kind = -1;
    int error = 0;
    long nth = 0;
    bool and_later = false;  // every call of the kind from the Nth on fails
    bool short_moves = false;
    int no_tmpfile = 0;  // the error an unnamed file gets, if any
    bool no_link = false;
    bool no_empty_path = false;
    bool no_proc = false;
    bool no_rename2 = false;
    long kill_after = 0;
    int kill_after_kind = -1;
    long kill_after_nth = 0;
    bool frozen_clock = false;
    const char* trace_file = nullptr;
    bool full_disk = false;
    long shrink_to = -1;
    const char* counts_file = nullptr;
    const char* races = nullptr;
};

long counts[kind_count];
int created_fd = -1;    // the last file the program created
long output_close = 0;  // which close released it
long traced = 0;        // calls that create, name or remove a file

const Settings& settings() {
    static const Settings s = [] {
        Settings out;
        if (const char* fault = getenv("MORVANE_FAULT")) {
            char kind[32] = {0}, error[32] = {0}, later[2] = {0};
            long nth = 0;
            if (sscanf(fault, "%31[a-z]:%31[A-Z]:%ld%1[+]", kind, error, &nth, later) >= 3) {
                out.and_later = later[0] == '+';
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
        if (const char* no_tmpfile = getenv("MORVANE_FAULT_NO_TMPFILE")) {
            out.no_tmpfile = strcmp(no_tmpfile, "EISDIR") == 0 ? EISDIR : EOPNOTSUPP;
        }
        out.no_link = getenv("MORVANE_FAULT_NO_LINK") != nullptr;
        out.no_empty_path = getenv("MORVANE_FAULT_NO_EMPTY_PATH") != nullptr;
        out.no_proc = getenv("MORVANE_FAULT_NO_PROC") != nullptr;
        out.no_rename2 = getenv("MORVANE_FAULT_NO_RENAME2") != nullptr;
        if (const char* kill_after = getenv("MORVANE_FAULT_KILL_AFTER")) {
            out.kill_after = atol(kill_after);
        }
        if (const char* kill_after_call = getenv("MORVANE_FAULT_KILL_AFTER_CALL")) {
            char kind[32] = {0};
            if (sscanf(kill_after_call, "%31[a-z]:%ld", kind, &out.kill_after_nth) == 2) {
                for (int k = 0; k < kind_count; ++k) {
                    if (strcmp(kind, kind_names[k]) == 0) {
                        out.kill_after_kind = k;
                    }
                }
            }
            if (out.kill_after_kind < 0) {
                fprintf(stderr, "fault_preload: cannot read MORVANE_FAULT_KILL_AFTER_CALL=%s\n", kill_after_call);
                abort();
            }
        }
        out.frozen_clock = getenv("MORVANE_FAULT_FROZEN_CLOCK") != nullptr;
        out.trace_file = getenv("MORVANE_FAULT_TRACE");
        out.full_disk = getenv("MORVANE_FAULT_FULL_DISK") != nullptr;
        if (const char* shrink = getenv("MORVANE_FAULT_SHRINK")) {
            out.shrink_to = atol(shrink);
        }
        out.counts_file = getenv("MORVANE_FAULT_COUNTS");
        out.races = getenv("MORVANE_FAULT_RACE");
        return out;
    }();
    return s;
}

// Counts the call; true if it is the one that must fail (errno is set).
bool fails(Kind kind) {
    const long n = ++counts[kind];
    const Settings& s = settings();
    if (s.kind == kind && (s.nth == n || (s.and_later && n > s.nth))) {
        errno = s.error;
        return true;
    }
    return false;
}

// Returns result, once the process has killed itself if this call (counted
// by fails) is the one MORVANE_FAULT_KILL_AFTER_CALL names.
template <class Result>
Result returned(Kind kind, Result result) {
    const Settings& s = settings();
    if (s.kill_after_kind == kind && s.kill_after_nth == counts[kind]) {
        raise(SIGKILL);
    }
    return result;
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

// The calls a race can stand beside, each counted on its own.
enum RaceKind { r_create, r_link, r_rename, r_unlink, r_stat, race_kind_count };
const char* const race_kind_names[race_kind_count] = {"create", "link", "rename", "unlink", "stat"};
long race_counts[race_kind_count];
char first_created[4096];  // the first name the program created

int real_renameat2(int old_dir, const char* old_path, int new_dir, const char* new_path, unsigned flags) {
    using Renameat2 = int (*)(int, const char*, int, const char*, unsigned);
    static const Renameat2 next = real<Renameat2>("renameat2");
    return next(old_dir, old_path, new_dir, new_path, flags);
}

// Does what MORVANE_FAULT_RACE asks at this moment of the call: the Nth of
// its kind, before (after == false) or after it. errno is kept.
void race(bool after, RaceKind kind, int dir, const char* from, const char* to = nullptr) {
    const char* races = settings().races;
    if (races == nullptr) {
        return;
    }
    if (!after) {
        ++race_counts[kind];
    }
    const int saved = errno;
    for (const char* entry = races; *entry != '\0';) {
        char when[16] = {0}, kind_name[16] = {0}, how[16] = {0}, file[256] = {0}, name[256] = {0};
        long nth = 0;
        char text[600] = {0};
        snprintf(text, sizeof text, "%.*s", static_cast<int>(strcspn(entry, ";")), entry);
        if (sscanf(text, " %15s %15s %ld %15s %255s %255s", when, kind_name, &nth, how, file, name) != 6) {
            fprintf(stderr, "fault_preload: cannot read MORVANE_FAULT_RACE=%s\n", races);
            abort();
        }
        if (strcmp(when, after ? "after" : "before") == 0 && strcmp(kind_name, race_kind_names[kind]) == 0 &&
            nth == race_counts[kind]) {
            const char* target = strcmp(name, "from") == 0   ? from
                                 : strcmp(name, "to") == 0   ? to
                                 : strcmp(name, "temporary") == 0 ? first_created
                                                                 : name;
            // A race that cannot be run is a fault of the test, said on standard error.
            if (target == nullptr ||
                real_renameat2(dir, file, dir, target, strcmp(how, "exchange") == 0 ? RENAME_EXCHANGE : 0) != 0) {
                fprintf(stderr, "fault_preload: %s %s %ld: cannot %s %s and %s: %s\n", when, kind_name, nth, how, file,
                        target ? target : "(none)", strerror(errno));
            }
        }
        const char* next = strchr(entry, ';');
        if (next == nullptr) {
            break;
        }
        entry = next + 1;
    }
    errno = saved;
}

// Makes the call, with the race asked for on either side of it.
template <class Call>
int raced(RaceKind kind, int dir, const char* from, const char* to, Call call) {
    race(false, kind, dir, from, to);
    const int result = call();
    race(true, kind, dir, from, to);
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
    if ((flags & O_TMPFILE) == O_TMPFILE && settings().no_tmpfile != 0) {
        ++counts[k_open];
        errno = settings().no_tmpfile;
        return -1;
    }
#endif
    if (fails(k_open)) {
        return -1;
    }
#ifdef O_TMPFILE
    const bool tmpfile = (flags & O_TMPFILE) == O_TMPFILE;
#else
    const bool tmpfile = false;
#endif
    const bool creates = !tmpfile && (flags & O_CREAT) != 0;
    const int fd = creates ? raced(r_create, dir, path, nullptr, [&] {
        const int created = real_openat(dir, path, flags, mode);
        if (created >= 0 && first_created[0] == '\0') {
            snprintf(first_created, sizeof first_created, "%s", path);
        }
        return created;
    })
                           : real_openat(dir, path, flags, mode);
    if (tmpfile || creates) {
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
    const int result = returned(k_fallocate, next(fd, mode, offset, length));
    if (result == 0 && settings().full_disk) {
        errno = ENOSPC;
        return -1;
    }
    return result;
}

int faulty_ftruncate(int fd, off64_t length) {
    using Ftruncate = int (*)(int, off64_t);
    static const Ftruncate next = real<Ftruncate>("ftruncate64");
    return fails(k_ftruncate) ? -1 : returned(k_ftruncate, next(fd, length));
}

// A look-up of a name (not of a descriptor, an empty name), with the race
// asked for on either side of it.
template <class Status>
int faulty_fstatat(const char* name, int dir, const char* path, Status* status, int flags) {
    using Fstatat = int (*)(int, const char*, Status*, int);
    static const Fstatat next = real<Fstatat>(name);  // one name for each Status
    if (path[0] == '\0') {
        return fails(k_fstat) ? -1 : next(dir, path, status, flags);
    }
    return raced(r_stat, dir, path, nullptr, [&] { return fails(k_stat) ? -1 : next(dir, path, status, flags); });
}

// A look-up of a name by path (the four names of stat and lstat), or of a
// descriptor: each counts as one call of its kind.
enum ByPath { by_stat, by_stat64, by_lstat, by_lstat64 };
const char* const by_path_names[] = {"stat", "stat64", "lstat", "lstat64"};

template <ByPath call, class Status>
int faulty_stat(const char* path, Status* status) {
    using Stat = int (*)(const char*, Status*);
    static const Stat next = real<Stat>(by_path_names[call]);
    return fails(k_stat) ? -1 : next(path, status);
}

template <class Status>
int faulty_fstat(const char* name, int fd, Status* status) {
    using Fstat = int (*)(int, Status*);
    static const Fstat next = real<Fstat>(name);  // one name for each Status
    return fd > 2 && fails(k_fstat) ? -1 : next(fd, status);
}

// An open of any of the four names, its mode read from the variadic
// arguments where the flags say there is one.
int faulty_open(int dir, const char* path, int flags, va_list args) {
#ifdef O_TMPFILE
    const bool has_mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
#else
    const bool has_mode = (flags & O_CREAT) != 0;
#endif
    return faulty_openat(dir, path, flags, has_mode ? static_cast<mode_t>(va_arg(args, int)) : 0);
}

}  // namespace

extern "C" {

// The variadic arguments cannot be passed on, so each of the two takes them
// itself; the 64-bit names are the same calls.
int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = faulty_open(AT_FDCWD, path, flags, args);
    va_end(args);
    return fd;
}
int openat(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = faulty_open(dir, path, flags, args);
    va_end(args);
    return fd;
}
int open64(const char* path, int flags, ...) __attribute__((alias("open")));
int openat64(int dir, const char* path, int flags, ...) __attribute__((alias("openat")));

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
        return returned(k_read, next(fd, buffer, size));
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
        return returned(k_write, next(fd, buffer, size));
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
    const int result = raced(r_link, new_dir, old_path, new_path, [&] {
        if (fails(k_link)) {
            return -1;
        }
        if (settings().no_link) {
            errno = EPERM;
            return -1;
        }
        if (((flags & AT_EMPTY_PATH) != 0 && settings().no_empty_path) ||
            (strncmp(old_path, "/proc/", 6) == 0 && settings().no_proc)) {
            errno = ENOENT;
            return -1;
        }
        return next(old_dir, old_path, new_dir, new_path, flags);
    });
    return trace(result, "link", from, new_path);
}

int renameat2(int old_dir, const char* old_path, int new_dir, const char* new_path, unsigned flags) {
    const int result = raced(r_rename, new_dir, old_path, new_path, [&] {
        if (fails(k_rename)) {
            return -1;
        }
        if (flags != 0 && (settings().no_link || settings().no_rename2)) {
            errno = EINVAL;
            return -1;
        }
        return real_renameat2(old_dir, old_path, new_dir, new_path, flags);
    });
    return trace(result, "rename", old_path, new_path);
}

int renameat(int old_dir, const char* old_path, int new_dir, const char* new_path) {
    using Renameat = int (*)(int, const char*, int, const char*);
    static const Renameat next = real<Renameat>("renameat");
    const int result = raced(r_rename, new_dir, old_path, new_path,
                             [&] { return fails(k_rename) ? -1 : next(old_dir, old_path, new_dir, new_path); });
    return trace(result, "rename", old_path, new_path);
}

int unlinkat(int dir, const char* path, int flags) {
    using Unlinkat = int (*)(int, const char*, int);
    static const Unlinkat next = real<Unlinkat>("unlinkat");
    return trace(raced(r_unlink, dir, path, nullptr, [&] { return fails(k_unlink) ? -1 : next(dir, path, flags); }),
                 "unlink", path);
}

int fstatat(int dir, const char* path, struct stat* status, int flags) {
    return faulty_fstatat("fstatat", dir, path, status, flags);
}
int fstatat64(int dir, const char* path, struct stat64* status, int flags) {
    return faulty_fstatat("fstatat64", dir, path, status, flags);
}

int stat(const char* path, struct stat* status) { return faulty_stat<by_stat>(path, status); }
int stat64(const char* path, struct stat64* status) { return faulty_stat<by_stat64>(path, status); }
int lstat(const char* path, struct stat* status) { return faulty_stat<by_lstat>(path, status); }
int lstat64(const char* path, struct stat64* status) { return faulty_stat<by_lstat64>(path, status); }
int fstat(int fd, struct stat* status) { return faulty_fstat("fstat", fd, status); }
int fstat64(int fd, struct stat64* status) { return faulty_fstat("fstat64", fd, status); }

int clock_gettime(clockid_t clock, struct timespec* now) {
    using ClockGettime = int (*)(clockid_t, struct timespec*);
    static const ClockGettime next = real<ClockGettime>("clock_gettime");
    if (settings().frozen_clock) {
        now->tv_sec = 1000000000;
        now->tv_nsec = 123456789;
        return 0;
    }
    return next(clock, now);
}

pid_t getpid() {
    using Getpid = pid_t (*)();
    static const Getpid next = real<Getpid>("getpid");
    return settings().frozen_clock ? 4242 : next();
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
