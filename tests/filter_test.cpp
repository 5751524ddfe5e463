// The line-end filter and its two streams, through real files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "filter_line_ends.hpp"
#include "stream_buffer.hpp"
#include "test_support.hpp"

namespace morvane {
namespace {

using testing::TempDir;

using testing::expected_output;

using Filter = void (*)(InputStream&, TextOutputStream&);

struct NamedFilter {
    const char* name;
    Filter filter;
};

// The block-at-a-time filter the command uses, and the byte-at-a-time
// reference it must match.
const NamedFilter filters[] = {
    {"block filter", filter_line_ends},
    {"bytewise filter", filter_line_ends_bytewise},
};

// The streams' buffer sizes; the command's own unless a test asks for small
// ones, which bring every buffer edge within reach of a short input.
struct Buffers {
    std::size_t input_block = input_block_size;
    std::size_t output_buffer = output_buffer_size;
};

std::string convert_through_streams(const std::string& input, Filter filter, Buffers buffers = {}) {
    TempDir dir;
    const std::filesystem::path in_name = dir / "in";
    const std::filesystem::path out_name = dir / "out";
    testing::write_file(in_name, input);

    InputStream in = InputStream::open(in_name.c_str(), buffers.input_block);
    CreateError error = CreateError::failed;
    TextOutputStream out = TextOutputStream::create(out_name.c_str(), error, buffers.output_buffer);
    EXPECT_TRUE(in.is_open());
    EXPECT_TRUE(out.is_open());
    EXPECT_EQ(error, CreateError::none);
    filter(in, out);
    EXPECT_FALSE(in.failed());
    EXPECT_TRUE(out.close());
    return testing::read_file(out_name);
}

struct ByteCase {
    const char* what;
    std::string input;
    std::string stored;
};

TEST(FilterLineEnds, StoresEachByteByTheRules) {
    const std::vector<ByteCase> cases = {
        {"empty input", "", ""},
        {"lines ended by CR", "A\rB\r", "A\r\r\nB\r\r\n"},
        {"last line without a line end", "A\rB", "A\r\r\nB"},
        {"CR LF pairs", "A\r\nB\r\n", "A\r\r\n\r\nB\r\r\n\r\n"},
        {"bare LF", "A\nB\n", "A\r\nB\r\n"},
        {"LF CR", "\n\r", "\r\n\r\r\n"},
        {"a lone CR", "\r", "\r\r\n"},
        {"a lone LF", "\n", "\r\n"},
        {"byte 26 does not end the input", "A\x1a\rB\r", "A\x1a\r\r\nB\r\r\n"},
        {"byte 255 inside and last", "\xff\r\xff", "\xff\r\r\n\xff"},
        {"NUL bytes", std::string("\0\r\0", 3), std::string("\0\r\r\n\0", 5)},
        {"no line ends", "plain text, tabs\tand all", "plain text, tabs\tand all"},
    };
    for (const NamedFilter& f : filters) {
        for (const ByteCase& c : cases) {
            EXPECT_EQ(convert_through_streams(c.input, f.filter), c.stored) << f.name << ", " << c.what;
        }
    }
}

TEST(FilterLineEnds, EveryByteValueOutsideCrLfIsCopied) {
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    for (const NamedFilter& f : filters) {
        EXPECT_EQ(convert_through_streams(all, f.filter), expected_output(all)) << f.name;
    }
}

// Random bytes, few or many of them line ends. Cheap enough for inputs of
// megabytes in a sanitizer build.
std::string random_input(std::size_t size, int density, std::uint64_t seed) {
    std::string input(size, '\0');
    std::uint64_t state = seed;
    for (char& c : input) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        const auto r = static_cast<unsigned>(state >> 33);
        if (static_cast<int>(r % 100) < density) {
            c = (r >> 8) % 2 ? '\r' : '\n';
        } else {
            c = static_cast<char>(r >> 16);
        }
    }
    return input;
}

// Small buffers of several sizes, inputs of every size around their edges,
// and every pair of CR, LF and another byte straddling each input block edge.
TEST(FilterLineEnds, MatchesTheRulesAcrossBufferEdges) {
    const Buffers buffer_sizes[] = {{1, 256}, {64, 256}, {100, 300}, {1000, 4096}, {4096, 1000}};
    const char edge_bytes[] = {'\r', '\n', 'x'};
    int round = 0;
    for (const Buffers& buffers : buffer_sizes) {
        const std::size_t b = buffers.input_block;
        const std::size_t o = buffers.output_buffer;
        for (const std::size_t size :
             {b - 1, b, b + 1, 2 * b - 1, 2 * b, 2 * b + 1, 3 * b + 7, o - 1, o, o + 1, 2 * o + 3, 5 * o + 11}) {
            for (const char before : edge_bytes) {
                for (const char after : edge_bytes) {
                    const int density = (++round % 3) * 40;  // percent of bytes that are CR or LF
                    std::string input = random_input(size, density, static_cast<std::uint64_t>(round));
                    for (std::size_t edge = b; edge <= size; edge += b) {
                        input[edge - 1] = before;
                        if (edge < size) {
                            input[edge] = after;
                        }
                    }
                    const std::string expected = expected_output(input);
                    for (const NamedFilter& f : filters) {
                        ASSERT_EQ(convert_through_streams(input, f.filter, buffers), expected)
                            << f.name << ", blocks of " << b << ", output buffer " << o << ", size " << size
                            << ", density " << density;
                    }
                }
            }
        }
    }
}

// Inputs made only of line ends store two or three bytes for each, so the
// output buffer fills and is stored many times, at different points.
TEST(FilterLineEnds, DenseLineEndsFillTheOutputBufferRepeatedly) {
    const Buffers buffers = {1000, 1024};
    for (const std::string& unit : {std::string("\r"), std::string("\n"), std::string("\r\n"), std::string("\rx\n")}) {
        std::string input;
        while (input.size() < 20 * buffers.output_buffer + 5) {
            input += unit;
        }
        const std::string expected = expected_output(input);
        for (const NamedFilter& f : filters) {
            ASSERT_EQ(convert_through_streams(input, f.filter, buffers), expected) << f.name;
        }
    }
}

// When the output buffer fills with one free byte left, the CR of a
// translated LF and the LF itself must both be stored.
TEST(FilterLineEnds, TranslatedLfSplitAcrossOutputBlocks) {
    const Buffers buffers = {4096, 256};
    for (const std::size_t lead : {253, 254, 255, 256}) {
        for (const char* tail : {"\n", "\r", "\r\n", "\n\r"}) {
            const std::string input = std::string(lead, 'a') + tail + "z";
            for (const NamedFilter& f : filters) {
                ASSERT_EQ(convert_through_streams(input, f.filter, buffers), expected_output(input))
                    << f.name << ", lead " << lead;
            }
        }
    }
}

// The command's own buffer sizes, over a few blocks of input with line ends
// on the block edges.
TEST(FilterLineEnds, MatchesTheRulesWithTheCommandsBuffers) {
    std::string input = random_input(2 * input_block_size + 1, 10, 99);
    input[input_block_size - 1] = '\r';
    input[input_block_size] = '\n';
    input[2 * input_block_size - 1] = '\n';
    input[2 * input_block_size] = '\r';
    const std::string expected = expected_output(input);
    for (const NamedFilter& f : filters) {
        ASSERT_EQ(convert_through_streams(input, f.filter), expected) << f.name;
    }
}

// Space the output set aside for bytes that never came (an input that shrank
// while it was read) is given back when the output is closed; the file holds
// exactly what was stored.
TEST(TextOutputStream, GivesBackSpaceSetAsideBeyondItsEnd) {
    TempDir dir;
    const std::filesystem::path name = dir / "out";
    CreateError error = CreateError::failed;
    TextOutputStream out = TextOutputStream::create(name.c_str(), error);
    ASSERT_TRUE(out.is_open());
    out.expect_at_least(std::uint64_t{64} << 20);
    for (const char c : std::string("a\nb")) {
        ASSERT_TRUE(out.put(static_cast<unsigned char>(c)));
    }
    ASSERT_TRUE(out.close());

    EXPECT_EQ(testing::read_file(name), "a\r\nb");
    struct stat status {};
    ASSERT_EQ(::stat(name.c_str(), &status), 0);
    EXPECT_LT(status.st_blocks * 512, 1 << 20) << "the space set aside was kept";
}

}  // namespace
}  // namespace morvane
