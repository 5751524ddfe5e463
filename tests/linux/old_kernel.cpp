// Runs a program as on a Linux before 6.10 for a user without privileges, in
// a mount namespace of its own (so root is needed):
//
//   old_kernel no-proc PROGRAM ARGS...        no /proc at all
//   old_kernel fake-proc FILE PROGRAM ARGS... /proc a plain folder in which
//                                             every self/fd/N is a symbolic
//                                             link to FILE
//
// A seccomp filter makes linkat with AT_EMPTY_PATH fail with ENOENT, as such
// a kernel does. Exits with 77 where the namespace cannot be had.
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

constexpr int cannot = 77;

#if defined(__x86_64__)
constexpr unsigned this_arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned this_arch = AUDIT_ARCH_AARCH64;
#elif defined(__i386__)
constexpr unsigned this_arch = AUDIT_ARCH_I386;
#endif

bool refuse_descriptor_links() {
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, this_arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_linkat, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        // The flags, linkat's fifth argument (its low 32 bits).
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[4])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, AT_EMPTY_PATH, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOENT),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

bool fake_proc(const char* target) {
    if (mount("none", "/proc", "tmpfs", 0, nullptr) != 0 || mkdir("/proc/self", 0755) != 0 ||
        mkdir("/proc/self/fd", 0755) != 0) {
        return false;
    }
    for (int fd = 0; fd < 64; ++fd) {
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        if (symlink(target, link.c_str()) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bool fake = argc >= 4 && strcmp(argv[1], "fake-proc") == 0;
    const bool none = argc >= 3 && strcmp(argv[1], "no-proc") == 0;
    if (!fake && !none) {
        fprintf(stderr, "usage: old_kernel no-proc PROGRAM ARGS... | fake-proc FILE PROGRAM ARGS...\n");
        return 2;
    }
    char target[4096];
    if (fake && realpath(argv[2], target) == nullptr) {
        perror("old_kernel: the file for /proc");
        return 2;
    }
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        perror("old_kernel: no mount namespace");
        return cannot;
    }
    if (umount2("/proc", MNT_DETACH) != 0 && errno != EINVAL) {
        perror("old_kernel: /proc stays");
        return cannot;
    }
    if (fake && !fake_proc(target)) {
        perror("old_kernel: the plain /proc");
        return cannot;
    }
    if (!refuse_descriptor_links()) {
        perror("old_kernel: no seccomp filter");
        return cannot;
    }
    char** program = argv + (fake ? 3 : 2);
    execv(program[0], program);
    perror("old_kernel: exec");
    return 127;
}
