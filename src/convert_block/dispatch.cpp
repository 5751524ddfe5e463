// The choice of kernel: the build's list in priority order (see
// cmake/kernels.cmake), each entry with what the processor must have, and the
// runnable entries kept. A kernel for another processor is one file and one
// entry in that list.
#include <array>
#include <cstddef>

#include "convert_block/convert_block.hpp"
#include "convert_block/kernels.hpp"

namespace morvane {

namespace {

template <std::size_t (*kernel)(const unsigned char*, std::size_t, unsigned char*)>
std::size_t on_span(std::span<const unsigned char> in, unsigned char* out) {
    return kernel(in.data(), in.size(), out);
}

struct Candidate {
    ConvertBlockKernel kernel;
    bool (*runs_here)();
};

#define MORVANE_CANDIDATE(name, needs, check) \
    {{#name, needs, on_span<kernels::name>}, [] { return static_cast<bool>(check); }},

constexpr Candidate candidates[] = {MORVANE_KERNEL_LIST(MORVANE_CANDIDATE)};

struct Runnable {
    std::array<ConvertBlockKernel, std::size(candidates)> list{};
    std::size_t count = 0;
};

Runnable find_runnable() {
    Runnable found;
    for (const Candidate& candidate : candidates) {
        if (candidate.runs_here()) {
            found.list[found.count++] = candidate.kernel;
        }
    }
    return found;
}

}  // namespace

std::span<const ConvertBlockKernel> runnable_kernels() {
    static const Runnable found = find_runnable();
    return std::span(found.list.data(), found.count);
}

}  // namespace morvane
