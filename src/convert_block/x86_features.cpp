#include "convert_block/x86_features.hpp"

#include <cpuid.h>

namespace morvane::x86 {

namespace {

constexpr std::uint32_t bit(int n) { return std::uint32_t{1} << n; }

// CPUID leaf 1.
constexpr std::uint32_t ecx_ssse3 = bit(9);
constexpr std::uint32_t ecx_popcnt = bit(23);
constexpr std::uint32_t ecx_osxsave = bit(27);  // the system has enabled XGETBV
constexpr std::uint32_t ecx_avx = bit(28);
constexpr std::uint32_t edx_sse2 = bit(26);
// CPUID leaf 7, subleaf 0.
constexpr std::uint32_t ebx_bmi1 = bit(3);
constexpr std::uint32_t ebx_avx2 = bit(5);
// XCR0: the system saves the SSE registers (bit 1) and the AVX registers'
// upper halves (bit 2) across a switch of task.
constexpr std::uint64_t xcr0_sse_avx = 0b110;

Report read_report() {
    Report report;
    unsigned int a = 0, b = 0, c = 0, d = 0;
    // __get_cpuid reads a leaf only up to the highest the processor has, and
    // on 32-bit x86 only where it has CPUID at all (EFLAGS' ID flag can be
    // changed).
    if (!__get_cpuid(1, &a, &b, &c, &d)) {
        return report;
    }
    report.leaf1_ecx = c;
    report.leaf1_edx = d;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
        report.leaf7_ebx = b;
    }
    if (report.leaf1_ecx & ecx_osxsave) {
        std::uint32_t low = 0, high = 0;
        __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        report.xcr0 = (std::uint64_t{high} << 32) | low;
    }
    return report;
}

}  // namespace

bool reports_feature(const Report& report, Feature feature) {
    switch (feature) {
    case Feature::sse2:
        return report.leaf1_edx & edx_sse2;
    case Feature::ssse3:
        return report.leaf1_ecx & ecx_ssse3;
    case Feature::popcnt:
        return report.leaf1_ecx & ecx_popcnt;
    case Feature::bmi:
        return report.leaf7_ebx & ebx_bmi1;
    case Feature::avx2:
        return (report.leaf1_ecx & (ecx_avx | ecx_osxsave)) == (ecx_avx | ecx_osxsave) &&
               (report.xcr0 & xcr0_sse_avx) == xcr0_sse_avx && (report.leaf7_ebx & ebx_avx2);
    }
    return false;
}

bool has(Feature feature) {
#if defined(__x86_64__)
    if (feature == Feature::sse2) {
        return true;  // part of x86-64
    }
#endif
    static const Report report = read_report();
    return reports_feature(report, feature);
}

}  // namespace morvane::x86
