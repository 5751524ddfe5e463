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

}  // namespace morvane
