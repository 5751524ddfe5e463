// DOS's own services, by int 21h, for the DOS host files. The program is one
// 64 KiB segment (the tiny model), so DS = ES = SS and a near pointer is all
// a call needs. Each call returns whether DOS accepted it (carry clear).
// Built with MORVANE_DOS_MODEL (the tests, on another host), the calls are
// that header's instead: a model of DOS.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvane::dos {

// A DOS file handle; standard output is handle 1.
using Handle = std::uint16_t;
inline constexpr Handle standard_output = 1;

// The longest path DOS takes, without its closing null byte.
inline constexpr std::size_t longest_path = 127;

// DOS's error codes that the host files tell apart.
inline constexpr std::uint16_t file_exists = 80;  // 50h, create-new: the name is taken

struct Result {
    bool ok;
    std::uint16_t value;  // AX: a handle, a count, or the error code on failure
};

// The room DOS's canonical form of a name (60h) takes, its null byte included.
inline constexpr std::size_t canonical_room = 128;

#ifdef MORVANE_DOS_MODEL
}  // namespace morvane::dos
#include MORVANE_DOS_MODEL
#else

inline Result call(std::uint16_t ax, std::uint16_t bx, std::uint16_t cx, const void* dx) {
    bool failed;
    asm volatile("int $0x21" : "=@ccc"(failed), "+a"(ax) : "b"(bx), "c"(cx), "d"(dx) : "memory");
    return {!failed, ax};
}

// 3Dh: opens an existing file or device; access 0 reads.
inline Result open(const char* name, std::uint8_t access) { return call(0x3D00 | access, 0, 0, name); }

// 5Bh: creates a new, ordinary file, never one that exists.
inline Result create_new(const char* name) { return call(0x5B00, 0, 0, name); }

// 3Eh.
inline bool close(Handle handle) { return call(0x3E00, handle, 0, nullptr).ok; }

// 3Fh and 40h: at most 65535 bytes a call. A write of 0 bytes sets the
// file's size to the position.
inline Result read(Handle handle, void* to, std::uint16_t count) { return call(0x3F00, handle, count, to); }
inline Result write(Handle handle, const void* from, std::uint16_t count) { return call(0x4000, handle, count, from); }

// 42h: moves the position to offset from the start (0), the position (1) or
// the end (2), and gives the new position.
inline bool seek(Handle handle, std::uint8_t from, std::uint32_t offset, std::uint32_t& position) {
    bool failed;
    std::uint16_t ax = 0x4200 | from;
    std::uint16_t dx = static_cast<std::uint16_t>(offset);
    asm volatile("int $0x21"
                 : "=@ccc"(failed), "+a"(ax), "+d"(dx)
                 : "b"(handle), "c"(static_cast<std::uint16_t>(offset >> 16))
                 : "memory");
    position = std::uint32_t{dx} << 16 | ax;
    return !failed;
}

// 4400h: the handle's device information; bit 7 is set for a device.
inline Result device_info(Handle handle) {
    bool failed;
    std::uint16_t ax = 0x4400;
    std::uint16_t dx;
    asm volatile("int $0x21" : "=@ccc"(failed), "+a"(ax), "=d"(dx) : "b"(handle) : "memory");
    return {!failed, failed ? ax : dx};
}

// 4300h: a name's attributes (a file's or a folder's).
inline Result attributes(const char* name) {
    bool failed;
    std::uint16_t ax = 0x4300;
    std::uint16_t cx;
    asm volatile("int $0x21" : "=@ccc"(failed), "+a"(ax), "=c"(cx) : "d"(name) : "memory");
    return {!failed, failed ? ax : cx};
}

// 56h: renames a file; refuses a new name that exists.
inline Result rename(const char* from, const char* to) {
    bool failed;
    std::uint16_t ax = 0x5600;
    asm volatile("int $0x21" : "=@ccc"(failed), "+a"(ax) : "d"(from), "D"(to) : "memory");
    return {!failed, ax};
}

// 47h: whether the drive (0 the current one, 1 A:, 2 B: ...) exists, by
// asking for its current folder.
inline bool current_folder_exists(std::uint8_t drive) {
    char folder[64];
    bool failed;
    std::uint16_t ax = 0x4700;
    asm volatile("int $0x21" : "=@ccc"(failed), "+a"(ax) : "d"(drive), "S"(folder) : "memory");
    return !failed;
}

// 60h: DOS's own form of a name (TRUENAME): the full path, upper case, its
// . and .. resolved, each part cut to 8.3 as DOS stores it.
inline Result canonical_name(const char* name, char (&into)[canonical_room]) {
    bool failed;
    std::uint16_t ax = 0x6000;
    asm volatile("int $0x21" : "=@ccc"(failed), "+a"(ax) : "S"(name), "D"(into) : "memory");
    return {!failed, ax};
}

// 41h: removes a file.
inline bool remove(const char* name) { return call(0x4100, 0, 0, name).ok; }

// 4Ch: ends the program with an exit status.
[[noreturn]] inline void exit(std::uint8_t status) {
    asm volatile("int $0x21" : : "a"(0x4C00 | status));
    __builtin_unreachable();
}

}  // namespace morvane::dos
#endif
