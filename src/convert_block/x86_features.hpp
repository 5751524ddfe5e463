// What an x86 processor says it can do: CPUID's feature bits, and for AVX2
// whether the system saves the AVX registers (XCR0), read the same whoever
// made the processor. The x86 kernels' checks in the build's list
// (cmake/kernels.cmake) ask this.
#pragma once

#include <cstdint>

namespace morvane::x86 {

// The instruction-set extensions the x86 kernels need, by GCC's names (their
// sources are compiled with -mNAME).
enum class Feature { sse2, ssse3, popcnt, bmi, avx2 };

// What a processor and its system report: CPUID leaf 1's ECX and EDX, leaf
// 7's EBX, and XCR0; 0 for each that is not there to read (no CPUID, no leaf
// 7, OSXSAVE clear).
struct Report {
    std::uint32_t leaf1_ecx = 0;
    std::uint32_t leaf1_edx = 0;
    std::uint32_t leaf7_ebx = 0;
    std::uint64_t xcr0 = 0;
};

// Whether a processor that reports that can run the feature's instructions.
bool reports_feature(const Report& report, Feature feature);

// Whether this processor can: its report read once.
bool has(Feature feature);

}  // namespace morvane::x86
