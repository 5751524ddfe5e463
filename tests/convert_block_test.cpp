// Every kernel of the block conversion against the reference, over every
// length and alignment around the vector widths, with line ends at every
// position and runs of CR and LF in every mix.
#include "convert_block/convert_block.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "convert_block/kernel_list.hpp"
#include "reference_conversion.hpp"
#include "test_support.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(at, size) ((void)(at), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(at, size) ((void)(at), (void)(size))
#endif

namespace morvane {
namespace {

constexpr unsigned char guard = 0xA5;

// Memory for inputs that end just before a page the process may not touch, so
// that a kernel reading past its input's end faults in every build, not only
// under AddressSanitizer; there, the bytes around the input are poisoned too.
class GuardedInput {
public:
    GuardedInput() {
        page_ = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        size_ = 16 * page_;
        void* map = ::mmap(nullptr, size_ + page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED || ::mprotect(static_cast<unsigned char*>(map) + size_, page_, PROT_NONE) != 0) {
            std::abort();
        }
        start_ = static_cast<unsigned char*>(map);
    }
    ~GuardedInput() {
        ASAN_UNPOISON_MEMORY_REGION(start_, size_);
        ::munmap(start_, size_ + page_);
    }
    GuardedInput(const GuardedInput&) = delete;
    GuardedInput& operator=(const GuardedInput&) = delete;

    // A copy of input that starts at offset bytes past a 64-byte boundary and
    // ends less than 64 bytes before the guard page: right before it for one
    // offset in every 64.
    std::span<const unsigned char> place(const std::string& input, std::size_t offset) {
        const std::size_t gap = (64 - (input.size() + offset) % 64) % 64;
        if (input.size() + gap > size_) {
            std::abort();
        }
        unsigned char* const end = start_ + size_ - gap;
        unsigned char* const begin = end - input.size();
        ASAN_UNPOISON_MEMORY_REGION(start_, size_);
        std::copy(input.begin(), input.end(), begin);
        ASAN_POISON_MEMORY_REGION(start_, static_cast<std::size_t>(begin - start_));
        ASAN_POISON_MEMORY_REGION(end, gap);
        return {begin, input.size()};
    }

private:
    std::size_t page_;
    std::size_t size_;  // bytes before the guard page
    unsigned char* start_;
};

// Converts input placed at offset bytes past a 64-byte boundary before a
// guard page (see GuardedInput), into an output at out_offset bytes into a
// room of converted_room(size) bytes plus a guard that must stay untouched.
// Returns the bytes written.
std::string convert_placed(const ConvertBlockKernel& kernel, const std::string& input, std::size_t offset,
                           std::size_t out_offset) {
    static GuardedInput memory;
    const std::span<const unsigned char> in = memory.place(input, offset);
    const std::size_t room = converted_room(input.size());
    std::vector<unsigned char> out(out_offset + room + 64, guard);

    const std::size_t written = kernel.convert(in, out.data() + out_offset);

    EXPECT_LE(written, 3 * input.size());
    const auto untouched = [&](std::size_t from, std::size_t to) {
        return std::all_of(out.data() + from, out.data() + to, [](unsigned char b) { return b == guard; });
    };
    EXPECT_TRUE(untouched(0, out_offset)) << kernel.name << " wrote before its room";
    EXPECT_TRUE(untouched(out_offset + room, out.size())) << kernel.name << " wrote past its room";
    return std::string(reinterpret_cast<const char*>(out.data() + out_offset), written);
}

// Checks every kernel for one input, at every input alignment within a
// 64-byte chunk (and a spread of output alignments), or at one alignment.
void check_all_kernels(const std::string& input, const std::string& what, int only_offset = -1) {
    const std::string expected = testing::convert_by_reference(input);
    for (const ConvertBlockKernel& kernel : runnable_kernels()) {
        for (std::size_t offset = 0; offset < 64; ++offset) {
            if (only_offset >= 0 && offset != static_cast<std::size_t>(only_offset)) {
                continue;
            }
            const std::size_t out_offset = (offset * 7) % 65;
            ASSERT_EQ(convert_placed(kernel, input, offset, out_offset), expected)
                << kernel.name << ", " << what << ", offset " << offset;
        }
    }
}

TEST(ConvertBlock, TheReferenceFollowsTheTable) {
    EXPECT_EQ(testing::convert_by_reference("A\rB\r\n\n\x1a\xff"), "A\r\r\nB\r\r\n\r\n\r\n\x1a\xff");
    EXPECT_EQ(testing::convert_by_reference(std::string("\0\r", 2)), std::string("\0\r\r\n", 4));
}

// The kernels in the build's priority order (cmake/kernels.cmake), each one
// there if and only if this processor has what it needs, and the portable
// ones last but for the 386's, which comes after them on x86.
// The list the command takes its first runnable kernel from ends in the
// kernels every processor runs, so that there is always one. Which kernel
// each processor gets is checked by check_kernel_choice.sh, per processor.
TEST(ConvertBlock, TheRunnableKernelsEndInThePortableOnes) {
    std::vector<std::string> names;
    for (const ConvertBlockKernel& kernel : runnable_kernels()) {
        names.emplace_back(kernel.name);
        EXPECT_NE(std::string(kernel.needs), "") << kernel.name;
    }
#if defined(__i386__) || defined(__x86_64__)
    const std::vector<std::string> portable = {"words32", "words", "table", "asm386"};
#else
    const std::vector<std::string> portable = {"words32", "words", "table"};
#endif
    ASSERT_GE(names.size(), portable.size());
    EXPECT_EQ(std::vector(names.end() - static_cast<std::ptrdiff_t>(portable.size()), names.end()), portable);
    std::cout << "kernels on this processor:";
    for (const std::string& name : names) {
        std::cout << ' ' << name;
    }
    std::cout << '\n';
}

// One line end, or none, at every position of every length up to a little
// over two chunks. The kernels read from the input's start, so the position
// is what matters; the alignment changes from case to case.
TEST(ConvertBlock, OneLineEndAtEveryPosition) {
    for (std::size_t size = 0; size <= 140; ++size) {
        check_all_kernels(std::string(size, 'a'), "no line end, size " + std::to_string(size));
        for (std::size_t at = 0; at < size; ++at) {
            for (const char end : {'\r', '\n'}) {
                std::string input(size, 'a');
                input[at] = end;
                check_all_kernels(input, "size " + std::to_string(size) + ", line end at " + std::to_string(at),
                                  static_cast<int>((size + at + (end == '\r')) % 64));
            }
        }
    }
}

// Two line ends at every pair of positions in a chunk, of each kind, among
// chunks without any: the way most chunks of text take writes the second
// line end's form and bytes behind the first's, wherever the two fall.
TEST(ConvertBlock, TwoLineEndsAtEveryPairOfPositions) {
    for (std::size_t first = 0; first < 64; ++first) {
        for (std::size_t second = first + 1; second < 64; ++second) {
            for (const char* kinds : {"\r\r", "\r\n", "\n\r", "\n\n"}) {
                std::string chunk(64, 'c');
                chunk[first] = kinds[0];
                chunk[second] = kinds[1];
                const std::string input = std::string(64, 'p') + chunk + std::string(128, 'q');
                check_all_kernels(input,
                                  "line ends at " + std::to_string(first) + " and " + std::to_string(second) +
                                      (kinds[0] == '\r' ? ", CR" : ", LF") + (kinds[1] == '\r' ? " CR" : " LF"),
                                  static_cast<int>((first + second) % 64));
            }
        }
    }
}

// Up to four line ends, each a CR or an LF, at every set of the positions
// where the stores of a chunk's ways meet: the first and last bytes of each
// of its 16- and 32-byte vectors and the bytes beside them. Side by side they
// make CR LF pairs (and LF CR, CR CR, LF LF) across a vector's edge; at the
// chunk's last byte they meet an LF, or none, at the next chunk's first. The
// sparse way takes a chunk with fewer line ends than its slots, each slot
// missing in turn; the others take the way of a few.
TEST(ConvertBlock, UpToFourLineEndsAtTheEdgesOfVectors) {
    const std::size_t edges[] = {0, 1, 15, 16, 17, 31, 32, 33, 47, 48, 62, 63};
    constexpr unsigned sets = 1u << std::size(edges);
    for (unsigned set = 0; set < sets; ++set) {
        const int count = std::popcount(set);
        if (count > 4) {
            continue;
        }
        for (unsigned kinds = 0; kinds < (1u << count); ++kinds) {
            for (const char next : {'n', '\n'}) {
                std::string chunk(64, 'c');
                std::string what = "line ends at";
                for (std::size_t e = 0, k = 0; e < std::size(edges); ++e) {
                    if ((set >> e & 1) != 0) {
                        const bool cr = (kinds >> k++ & 1) != 0;
                        chunk[edges[e]] = cr ? '\r' : '\n';
                        what += " " + std::to_string(edges[e]) + (cr ? " CR" : " LF");
                    }
                }
                const std::string input = std::string(64, 'p') + chunk + next + std::string(127, 'q');
                check_all_kernels(input, what + (next == '\n' ? ", LF next" : ""),
                                  static_cast<int>((set + kinds) % 64));
            }
        }
    }
}

// Every sequence of five chunks, each of one of the kinds a chunk's way is
// chosen by, before two plain ones: chunks without line ends are copied only
// after another without any, and a line end at a chunk's edge, or a CR LF
// pair across two chunks, meets the next chunk's way.
TEST(ConvertBlock, EverySequenceOfKindsOfChunks) {
    std::vector<std::string> kinds = {
        std::string(64, 'n'),                                  // none
        "\n" + std::string(63, 'f'),                           // an LF at its first byte
        std::string(63, 'l') + "\r",                           // a CR at its last byte
        std::string(30, 't') + "\r\n" + std::string(32, 't'),  // a CR LF pair
        std::string(20, 'h') + "\r" + std::string(20, 'h') + "\n" + std::string(20, 'h') + "\r",  // three
        std::string(64, '\r'),                                 // all CR
    };
    const std::size_t count = kinds.size();
    std::size_t sequences = 1;
    for (int i = 0; i < 5; ++i) {
        sequences *= count;
    }
    for (std::size_t sequence = 0; sequence < sequences; ++sequence) {
        std::string input;
        std::string what = "chunks";
        for (std::size_t i = 0, rest = sequence; i < 5; ++i, rest /= count) {
            input += kinds[rest % count];
            what += " " + std::to_string(rest % count);
        }
        input += std::string(128, 'e');
        const std::string expected = testing::convert_by_reference(input);
        for (const ConvertBlockKernel& kernel : runnable_kernels()) {
            ASSERT_EQ(convert_placed(kernel, input, sequence % 64, sequence % 7), expected) << kernel.name << ", " << what;
        }
    }
}

// Every sequence of up to five bytes drawn from CR, LF and a letter, placed
// at every position across the edges of 16, 32 and 64 bytes.
TEST(ConvertBlock, RunsOfLineEndsInEveryMix) {
    const char alphabet[] = {'\r', '\n', 'x'};
    std::vector<std::string> runs;
    std::vector<std::string> shorter = {""};
    for (int length = 1; length <= 5; ++length) {
        std::vector<std::string> longer;
        for (const std::string& run : shorter) {
            for (const char c : alphabet) {
                longer.push_back(run + c);
            }
        }
        runs.insert(runs.end(), longer.begin(), longer.end());
        shorter = longer;
    }
    const std::string filler(128, 'b');
    for (const std::string& run : runs) {
        for (std::size_t at = 0; at + run.size() <= 100; ++at) {
            std::string input = filler;
            input.replace(at, run.size(), run);
            const std::string expected = testing::convert_by_reference(input);
            for (const ConvertBlockKernel& kernel : runnable_kernels()) {
                ASSERT_EQ(convert_placed(kernel, input, at % 32, 0), expected) << kernel.name << ", run at " << at;
            }
        }
    }
}

// Each count of line ends, 0 to 64, in one 64-byte chunk among plain ones: a
// chunk goes one way with few line ends, another with many, and a third when
// it is all CR or all LF.
TEST(ConvertBlock, EveryCountOfLineEndsInAChunk) {
    std::mt19937 random(7);
    for (int count = 0; count <= 64; ++count) {
        for (const int mix : {0, 50, 100}) {  // percent of the line ends that are CR
            std::string chunk(64, 'c');
            std::vector<std::size_t> positions(64);
            std::iota(positions.begin(), positions.end(), std::size_t{0});
            std::shuffle(positions.begin(), positions.end(), random);
            for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
                chunk[positions[i]] = static_cast<int>(random() % 100) < mix ? '\r' : '\n';
            }
            const std::string input = std::string(64, 'p') + chunk + std::string(128, 'q');
            check_all_kernels(input, std::to_string(count) + " line ends, " + std::to_string(mix) + "% CR");
        }
    }
}

// Every pattern of an 8-byte group (each byte another, LF or CR: 3^8 of
// them) at each group position of a chunk dense with line ends, so that a
// kernel's dense path converts it.
TEST(ConvertBlock, EveryPatternOfAGroupInADenseChunk) {
    const char classes[] = {'x', '\n', '\r'};
    for (int pattern = 0; pattern < 6561; ++pattern) {
        std::string chunk;
        for (int i = 0; i < 32; ++i) {
            chunk += i % 2 ? "\n" : "\r";
        }
        chunk += chunk;
        const std::size_t at = 8 * static_cast<std::size_t>(pattern % 8);
        for (int i = 0, digits = pattern; i < 8; ++i, digits /= 3) {
            chunk[at + static_cast<std::size_t>(i)] = classes[digits % 3];
        }
        const std::string input = std::string(64, 'p') + chunk + std::string(128, 'q');
        const std::string expected = testing::convert_by_reference(input);
        for (const ConvertBlockKernel& kernel : runnable_kernels()) {
            ASSERT_EQ(convert_placed(kernel, input, static_cast<std::size_t>(pattern % 64), 0), expected)
                << kernel.name << ", pattern " << pattern;
        }
    }
}

// Random bytes of every length up to 300 at every alignment, at densities of
// line ends from none to all; all CR and all LF at every length.
TEST(ConvertBlock, RandomInputsAtEveryLengthAndAlignment) {
    std::mt19937 random(20261222);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> percent(0, 99);
    for (std::size_t size = 0; size <= 300; ++size) {
        for (const int density : {0, 3, 25, 60, 100}) {
            std::string input(size, '\0');
            for (char& c : input) {
                c = percent(random) < density ? (percent(random) < 50 ? '\r' : '\n') : static_cast<char>(byte(random));
            }
            check_all_kernels(input, "random, size " + std::to_string(size) + ", density " + std::to_string(density));
        }
        check_all_kernels(std::string(size, '\r'), "all CR, size " + std::to_string(size));
        check_all_kernels(std::string(size, '\n'), "all LF, size " + std::to_string(size));
    }
}

}  // namespace
}  // namespace morvane
