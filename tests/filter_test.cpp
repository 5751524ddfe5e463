// The line-end filter and its two streams, through real files.
#include <gtest/gtest.h>

#include <random>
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

std::string convert_through_streams(const std::string& input, Filter filter) {
    TempDir dir;
    const std::filesystem::path in_name = dir / "in";
    const std::filesystem::path out_name = dir / "out";
    testing::write_file(in_name, input);

    InputStream in = InputStream::open(in_name.c_str());
    CreateError error = CreateError::failed;
    TextOutputStream out = TextOutputStream::create(out_name.c_str(), error);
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

// Sizes around the input block, random bytes with few or many line ends,
// and every pair of CR, LF and another byte straddling each input block edge.
TEST(FilterLineEnds, MatchesTheRulesAcrossBufferEdges) {
    constexpr std::size_t block = input_block_size;
    const std::vector<std::size_t> sizes = {
        1, 2, block - 1, block, block + 1, 2 * block - 1, 2 * block, 2 * block + 1, 3 * block + 7};
    const char edge_bytes[] = {'\r', '\n', 'x'};
    std::mt19937 random(20261222);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> percent(0, 99);

    int round = 0;
    for (const std::size_t size : sizes) {
        for (const char before : edge_bytes) {
            for (const char after : edge_bytes) {
                const int density = (++round % 3) * 40;  // percent of bytes that are CR or LF
                std::string input(size, '\0');
                for (char& c : input) {
                    if (percent(random) < density) {
                        c = percent(random) < 50 ? '\r' : '\n';
                    } else {
                        c = static_cast<char>(byte(random));
                    }
                }
                for (std::size_t edge = block; edge <= size; edge += block) {
                    input[edge - 1] = before;
                    if (edge < size) {
                        input[edge] = after;
                    }
                }
                const std::string expected = expected_output(input);
                for (const NamedFilter& f : filters) {
                    ASSERT_EQ(convert_through_streams(input, f.filter), expected)
                        << f.name << ", size " << size << ", density " << density;
                }
            }
        }
    }
}

// Inputs made only of line ends store two or three bytes for each, so the
// output buffer fills and is stored many times, at different points.
TEST(FilterLineEnds, DenseLineEndsFillTheOutputBufferRepeatedly) {
    const std::size_t size = 4 * input_block_size + 5;
    for (const std::string& unit : {std::string("\r"), std::string("\n"), std::string("\r\n"), std::string("\rx\n")}) {
        std::string input;
        while (input.size() < size) {
            input += unit;
        }
        const std::string expected = expected_output(input);
        for (const NamedFilter& f : filters) {
            ASSERT_EQ(convert_through_streams(input, f.filter), expected) << f.name;
        }
    }
}

// When the byte-at-a-time filter fills the output buffer with one free byte
// left, the CR of a translated LF and the LF itself must both be stored.
TEST(FilterLineEnds, TranslatedLfSplitAcrossOutputBlocks) {
    constexpr std::size_t block = output_buffer_size;
    for (const std::size_t lead : {block - 3, block - 2, block - 1, block}) {
        for (const char* tail : {"\n", "\r", "\r\n", "\n\r"}) {
            const std::string input = std::string(lead, 'a') + tail + "z";
            ASSERT_EQ(convert_through_streams(input, filter_line_ends_bytewise), expected_output(input))
                << "lead " << lead;
        }
    }
}

}  // namespace
}  // namespace morvane
