/*
 * A single pointer, null until a kernel is picked by name, decides where convert_block forwards
 * each call, so a choice affects only the conversions that follow it.
 */
#include "kernel_choice.hpp"

#include <cstdio>
#include <cstring>
#include <string>

namespace morvane {

namespace {

const ConvertBlockKernel* chosen = nullptr;

}  // namespace

std::size_t convert_block(std::span<const unsigned char> in, unsigned char* out) {
    return testing::chosen_kernel().convert(in, out);
}

namespace testing {

bool choose_kernel(std::string_view name) {
    for (const ConvertBlockKernel& kernel : runnable_kernels()) {
        if (kernel.name == name) {
            // The address is kept after the loop, so the list's entries must stay in place.
            chosen = &kernel;
            return true;
        }
    }
    return false;
}

// front() needs at least one runnable kernel.
const ConvertBlockKernel& chosen_kernel() { return chosen ? *chosen : runnable_kernels().front(); }

int choose_kernel_from_arguments(int& argc, char** argv) {
    constexpr std::string_view flag = "--kernel=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.substr(0, flag.size()) != flag) {
            continue;
        }
        const std::string_view name = arg.substr(flag.size());
        // Closes the gap, argv's final null included: with argc 3 and i 1, argv[2] and argv[3]
        // move down. name stays valid because it views the argument's text, not the array.
        std::memmove(argv + i, argv + i + 1, static_cast<std::size_t>(argc - i) * sizeof *argv);
        --argc;
        if (name.empty()) {
            std::fprintf(stderr, "--kernel= needs a kernel's name\n");
            return 2;
        }
        if (!choose_kernel(name)) {
            std::printf("this processor does not run the %s kernel: skipped\n", std::string(name).c_str());
            return kernel_skipped;
        }
        std::printf("kernel: %s\n", chosen_kernel().name);
        return 0;
    }
    return 0;
}

}  // namespace testing
}  // namespace morvane
