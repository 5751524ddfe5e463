// The command with a perfect kernel, for comparison only:
//   perfect_kernel INPUT OUTPUT OUTPUT_SIZE
// Linked beside src/main.cpp in place of the command's choice of kernel, as
// the tests' pinned builds are: the command's own run (its streams, buffers,
// writer, preallocation and publication of the new file) with memcpy in place
// of the conversion. Every piece of input is copied into the output's buffer
// and padded, by copying it again, to its share of OUTPUT_SIZE, so that the
// file written has exactly the size of the real conversion. What the command
// takes beyond this program's time is what its kernel costs beyond a copy.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "convert_block/convert_block.hpp"

namespace {

struct Sizes {
    std::uint64_t input = 0;
    std::uint64_t output = 0;
    std::uint64_t consumed = 0;  // input bytes converted so far
};

Sizes sizes;

// The sizes from the command line, before main runs: glibc hands the
// program's arguments to the functions it calls at startup. The command
// itself looks at its first two arguments only.
[[gnu::constructor]] void read_sizes(int argc, char** argv, char**) {
    struct stat input;
    if (argc != 4 || stat(argv[1], &input) != 0) {
        std::fprintf(stderr, "usage: perfect_kernel INPUT OUTPUT OUTPUT_SIZE\n");
        std::exit(1);
    }
    sizes.input = static_cast<std::uint64_t>(input.st_size);
    sizes.output = std::strtoull(argv[3], nullptr, 10);
    if (sizes.output < sizes.input || sizes.output > 3 * sizes.input) {
        std::fprintf(stderr, "perfect_kernel: the output size must be 1 to 3 times the input's\n");
        std::exit(1);
    }
}

// Wide enough for a 64-bit size times another; a compiler extension, said as
// one so that -Wpedantic keeps quiet.
__extension__ typedef unsigned __int128 Wide;

// Input byte number at maps to this output byte.
std::uint64_t share(std::uint64_t at) {
    return sizes.input == 0 ? 0
                            : static_cast<std::uint64_t>(static_cast<Wide>(at) * sizes.output / sizes.input);
}

}  // namespace

namespace morvane {

// The piece, then the piece again as many times as it takes to fill its
// share of the output: at most three times its size, within the room the
// contract gives.
std::size_t convert_block(std::span<const unsigned char> in, unsigned char* out) {
    const std::uint64_t from = share(sizes.consumed);
    sizes.consumed = std::min(sizes.consumed + in.size(), sizes.input);
    const auto count = static_cast<std::size_t>(share(sizes.consumed) - from);
    for (std::size_t done = 0; done < count;) {
        const std::size_t n = std::min(in.size(), count - done);
        std::memcpy(out + done, in.data(), n);
        done += n;
    }
    return count;
}

}  // namespace morvane
