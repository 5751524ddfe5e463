// For the POSIX files of the platform layer: a system call retried while a
// signal interrupts it, so callers see only success or a real failure.
#pragma once

#include <cerrno>

namespace morvane {

template <class Call>
auto retry_interrupted(Call call) {
    decltype(call()) result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

// How many times a look-up or a removal is made before its failure is taken
// as the host's answer.
inline constexpr int calls_before_giving_up = 3;

// A look-up or a removal made again where it failed for any reason but that
// the name does not exist: an I/O error of a FUSE or network file system may
// pass, and the answer decides whether a file is kept or removed.
template <class Call>
auto retry_failed(Call call) {
    decltype(call()) result = retry_interrupted(call);
    for (int call_count = 1; result < 0 && errno != ENOENT && call_count < calls_before_giving_up; ++call_count) {
        result = retry_interrupted(call);
    }
    return result;
}

}  // namespace morvane
