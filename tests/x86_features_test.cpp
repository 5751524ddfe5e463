// The x86 features read from what a processor reports, where qemu-user
// cannot show it (check_kernel_choice.sh runs the rest as real models): a
// processor with AVX2 whose system does not save the AVX registers' upper
// halves, or the SSE registers, must not run the AVX2 kernel.
#include "convert_block/x86_features.hpp"

#include <gtest/gtest.h>

namespace morvane::x86 {
namespace {

TEST(X86Features, AvxTwoOnlyWhereTheSystemSavesItsRegisters) {
    Report haswell;
    haswell.leaf1_ecx = 1u << 9 | 1u << 23 | 1u << 27 | 1u << 28;  // SSSE3, POPCNT, OSXSAVE, AVX
    haswell.leaf1_edx = 1u << 26;                                  // SSE2
    haswell.leaf7_ebx = 1u << 3 | 1u << 5;                         // BMI1, AVX2
    const struct {
        std::uint64_t xcr0;
        bool avx2;
    } cases[] = {{0b111, true}, {0b011, false}, {0b101, false}, {0b001, false}};
    for (const auto& c : cases) {
        Report report = haswell;
        report.xcr0 = c.xcr0;
        EXPECT_EQ(reports_feature(report, Feature::avx2), c.avx2) << "XCR0 " << c.xcr0;
        EXPECT_TRUE(reports_feature(report, Feature::ssse3)) << "XCR0 " << c.xcr0;
    }
}

}  // namespace
}  // namespace morvane::x86
