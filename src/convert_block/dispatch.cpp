// The choice of kernel: a list in priority order, each entry naming what the
// processor must have, and the first runnable entry used. A kernel for
// another processor is one file and one entry here.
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

bool always() { return true; }

#if MORVANE_X86_VECTORS
bool has_avx2_bmi_popcnt() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt");
}
#endif

struct Candidate {
    ConvertBlockKernel kernel;
    bool (*runs_here)();
};

constexpr Candidate candidates[] = {
#if MORVANE_X86_VECTORS
    {{"avx2", "AVX2, BMI1 and POPCNT", on_span<kernels::avx2>}, has_avx2_bmi_popcnt},
    {{"sse2", "x86-64 (SSE2 is part of it)", on_span<kernels::sse2>}, always},
#endif
    {{"words", "any processor", on_span<kernels::words>}, always},
    {{"table", "any processor", on_span<kernels::table>}, always},
};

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

std::size_t convert_block(std::span<const unsigned char> in, unsigned char* out) {
    static const ConvertBlock first = runnable_kernels().front().convert;
    return first(in, out);
}

}  // namespace morvane
