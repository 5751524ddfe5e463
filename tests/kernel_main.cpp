// The main of the in-process tests: GoogleTest's flags, then --kernel=NAME
// to run every test with that kernel behind convert_block.
#include <gtest/gtest.h>

#include "kernel_choice.hpp"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (const int status = morvane::testing::choose_kernel_from_arguments(argc, argv)) {
        return status;
    }
    return RUN_ALL_TESTS();
}
