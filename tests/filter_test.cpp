// The conversion strategies under one table of cases, through real files;
// then the two buffers' line-end filter and its streams at their edges (the
// in-place filter's are in dos/filter_in_place_test.cpp).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "conversion/in_place.hpp"
#include "conversion/two_buffers.hpp"
#include "filter_line_ends.hpp"
#include "platform/file.hpp"
#include "platform/new_file.hpp"
#include "reference_conversion.hpp"
#include "stream_buffer.hpp"
#include "test_support.hpp"

namespace morvane {
namespace {

using testing::TempDir;

using testing::convert_by_reference;
using testing::same_bytes;

// The streams' buffer sizes; the command's own unless a test asks for small
// ones, which bring every buffer edge within reach of a short input.
struct Buffers {
    std::size_t input_block = input_block_size;
    std::size_t output_buffer = output_buffer_size;
};

// The disk space held by the file open for writing in folder (the output
// while it is made, whatever its name then), found through this process's
// descriptors; nothing if there is none.
std::optional<std::uint64_t> space_of_output_open_in(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
        const int fd = std::stoi(entry.path().filename().string());
        struct stat status {};
        if (!error && target.string().rfind(folder.string() + "/", 0) == 0 &&
            (::fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
            return static_cast<std::uint64_t>(status.st_blocks) * 512;
        }
    }
    return std::nullopt;
}

// An input file holding input and a new output file beside it, in a
// folder of their own, as the conversion run has them.
struct ConversionFiles {
    TempDir dir;
    std::filesystem::path in_name = dir / "in";
    std::filesystem::path out_name = dir / "out";
    File in_file;
    NewFile::Created created;

    explicit ConversionFiles(const std::string& input)
        : in_file(File::open_for_reading(written(in_name, input).c_str())),
          created(NewFile::create(out_name.c_str())) {
        EXPECT_TRUE(in_file.is_open());
        EXPECT_EQ(created.outcome, NewFile::Outcome::done);
    }

    static std::filesystem::path written(const std::filesystem::path& name, const std::string& bytes) {
        testing::write_file(name, bytes);
        return name;
    }

    // Publishes the new file and returns its bytes.
    std::string published() {
        EXPECT_EQ(created.file.publish(), NewFile::Outcome::done);
        return testing::read_file(out_name);
    }
};

// Converts input through the streams into a new file and returns its bytes.
// held_before_finish, if given, gets the disk space the output held once the
// filter was done, before the writer finished.
std::string convert_through_streams(const std::string& input, Buffers buffers = {},
                                    std::optional<std::uint64_t>* held_before_finish = nullptr) {
    ConversionFiles files(input);
    File& in_file = files.in_file;
    InputStream in(in_file, make_stream_buffer(buffers.input_block), buffers.input_block, in_file.size());
    BufferedWriter out(files.created.file.file(), make_stream_buffer(buffers.output_buffer), buffers.output_buffer);
    EXPECT_EQ(filter_line_ends(in, out), FilterEnd::end_of_input);
    EXPECT_EQ(in.bytes_left(), 0u) << "bytes left once the whole input was read";
    if (held_before_finish) {
        *held_before_finish = space_of_output_open_in(files.dir.path());
    }
    EXPECT_TRUE(out.finish());
    return files.published();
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

// Converts input by a conversion strategy, from a file into a new one, as
// the conversion run does, and returns the new file's bytes.
template <class Conversion>
std::string convert_by(const std::string& input) {
    ConversionFiles files(input);
    Conversion conversion(files.in_file.size());
    EXPECT_TRUE(conversion.has_memory());
    EXPECT_EQ(conversion.run(files.in_file, files.created.file.file()), FilterEnd::end_of_input);
    EXPECT_FALSE(files.in_file.is_open()) << "the run closes its input";
    return files.published();
}

struct Strategy {
    const char* name;
    std::string (*convert)(const std::string& input);
};

const Strategy strategies[] = {
    {"two buffers", convert_by<two_buffers::Conversion>},
    {"in place", convert_by<in_place::Conversion>},
};

struct ByteCase {
    const char* what;
    std::string input;
    std::string written;
};

// Every kind of byte and line end, and inputs of the command's own blocks.
TEST(ConversionStrategies, WriteEachByteByTheRules) {
    std::vector<ByteCase> cases = {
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
    for (const ByteCase& c : cases) {
        EXPECT_EQ(convert_by_reference(c.input), c.written) << "the reference, " << c.what;
    }
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    cases.push_back({"every byte value", all, convert_by_reference(all)});
    // A few of the command's input blocks, line ends on their edges.
    std::string blocks = random_input(2 * input_block_size + 1, 10, 99);
    blocks[input_block_size - 1] = '\r';
    blocks[input_block_size] = '\n';
    blocks[2 * input_block_size - 1] = '\n';
    blocks[2 * input_block_size] = '\r';
    cases.push_back({"the command's blocks", blocks, convert_by_reference(blocks)});

    for (const Strategy& strategy : strategies) {
        for (const ByteCase& c : cases) {
            EXPECT_PRED_FORMAT2(same_bytes, strategy.convert(c.input), c.written) << strategy.name << ", " << c.what;
        }
    }
}

// Small buffers of several sizes, inputs of every size around their edges,
// and every pair of CR, LF and another byte straddling each input block edge.
TEST(FilterLineEnds, MatchesTheRulesAcrossBufferEdges) {
    const Buffers buffer_sizes[] = {{1, 8192}, {64, 8192}, {100, 8300}, {1000, 9000}, {10000, 8192}};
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
                    const std::string expected = convert_by_reference(input);
                    ASSERT_PRED_FORMAT2(same_bytes, convert_through_streams(input, buffers), expected)
                        << "blocks of " << b << ", output buffer " << o << ", size " << size << ", density " << density;
                }
            }
        }
    }
}

// Inputs made only of line ends store two or three bytes for each, so the
// output buffer fills and is written out many times, at different points.
TEST(FilterLineEnds, DenseLineEndsFillTheOutputBufferRepeatedly) {
    const Buffers buffers = {1000, 8192};
    for (const std::string& unit : {std::string("\r"), std::string("\n"), std::string("\r\n"), std::string("\rx\n")}) {
        std::string input;
        while (input.size() < 20 * buffers.output_buffer + 5) {
            input += unit;
        }
        const std::string expected = convert_by_reference(input);
        ASSERT_PRED_FORMAT2(same_bytes, convert_through_streams(input, buffers), expected) << "unit of " << unit.size();
    }
}

// When the output buffer has only a few bytes left, a line end's two or
// three bytes must all be written, across the buffer's end.
TEST(FilterLineEnds, LineEndAtTheOutputBuffersEnd) {
    const Buffers buffers = {input_block_size, 8192};
    for (const std::size_t lead : {8189u, 8190u, 8191u, 8192u}) {
        for (const char* tail : {"\n", "\r", "\r\n", "\n\r"}) {
            const std::string input = std::string(lead, 'a') + tail + "z";
            ASSERT_PRED_FORMAT2(same_bytes, convert_through_streams(input, buffers), convert_by_reference(input))
                << "lead " << lead;
        }
    }
}

// Disk space is set aside for the bytes still to come, which the input's size
// at the start and what was read so far tell; by the end of a run it must
// not reach past what the output needs, or a run on a nearly full disk takes
// space that it never uses from everyone else while it lasts.
TEST(InputStream, TheSpaceSetAsideNeverPassesWhatTheOutputNeeds) {
    const std::string input = random_input(16 * input_block_size + 5, 1, 7);
    const std::string expected = convert_by_reference(input);
    std::optional<std::uint64_t> held;
    ASSERT_PRED_FORMAT2(same_bytes, convert_through_streams(input, {}, &held), expected);
    ASSERT_TRUE(held.has_value()) << "no output open for writing";
    EXPECT_LE(*held, expected.size() + input_block_size) << "space held for " << expected.size() << " bytes";
}

// What is left to read counts down from the size at the start with every
// block; nothing is left at the end, nor when the file grew past that size.
TEST(InputStream, CountsDownTheBytesLeftAsItReads) {
    TempDir dir;
    const std::string bytes(2500, 'x');
    testing::write_file(dir / "in", bytes);
    File file = File::open_for_reading((dir / "in").c_str());
    ASSERT_TRUE(file.is_open());
    constexpr std::size_t block = 1000;
    InputStream in(file, make_stream_buffer(block), block, 2000);
    EXPECT_EQ(in.bytes_left(), 2000u);
    EXPECT_EQ(in.next_block().bytes.size(), block);
    EXPECT_EQ(in.bytes_left(), 1000u);
    EXPECT_EQ(in.next_block().bytes.size(), block);
    EXPECT_EQ(in.bytes_left(), 0u);
    EXPECT_EQ(in.next_block().bytes.size(), 500u);
    EXPECT_EQ(in.bytes_left(), 0u);
    EXPECT_TRUE(in.next_block().bytes.empty());
}

// Space preallocated for bytes that never came (an input that shrank while it
// was read) is given back when the output is finished; the file holds
// exactly what was written.
TEST(BufferedWriter, GivesBackSpacePreallocatedBeyondItsEnd) {
    TempDir dir;
    const std::filesystem::path name = dir / "out";
    NewFile::Created created = NewFile::create(name.c_str());
    ASSERT_EQ(created.outcome, NewFile::Outcome::done);
    BufferedWriter out(created.file.file(), make_stream_buffer(output_buffer_size), output_buffer_size);
    out.expect_at_least(std::uint64_t{64} << 20);
    const std::string bytes = "a\r\nb";
    const std::span<unsigned char> room = out.prepare(bytes.size());
    ASSERT_GE(room.size(), bytes.size());
    std::copy(bytes.begin(), bytes.end(), room.begin());
    out.commit(bytes.size());
    ASSERT_TRUE(out.finish());
    ASSERT_EQ(created.file.publish(), NewFile::Outcome::done);

    EXPECT_EQ(testing::read_file(name), bytes);
    struct stat status {};
    ASSERT_EQ(::stat(name.c_str(), &status), 0);
    EXPECT_LT(status.st_blocks * 512, 1 << 20) << "the preallocated space was kept";
}

// A write that fails once ends the writer for good: finish() reports it and
// writes nothing more, though the file would take the bytes by then. The
// file is a pipe that refuses bytes while it is full, and its reader then
// empties it.
TEST(BufferedWriter, StaysFailedOnceAWriteFailed) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_NONBLOCK), 0);
    File pipe_in = File::adopt(ends[1]);
    const int capacity = ::fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(page_size));
    const std::size_t size = BufferedWriter::smallest_buffer_size;
    ASSERT_GT(capacity, 0);
    ASSERT_LT(static_cast<std::size_t>(capacity), size);
    BufferedWriter out(pipe_in, make_stream_buffer(size), size);
    const std::span<unsigned char> room = out.prepare(size);
    ASSERT_EQ(room.size(), size);
    std::fill(room.begin(), room.end(), 'a');
    out.commit(size);
    EXPECT_TRUE(out.prepare(1).empty()) << "a write into the full pipe did not fail";
    std::vector<char> taken(2 * size);
    EXPECT_EQ(::read(ends[0], taken.data(), taken.size()), capacity);
    EXPECT_FALSE(out.finish());
    EXPECT_EQ(::read(ends[0], taken.data(), taken.size()), -1) << "written again after the failure";
    ::close(ends[0]);
}

}  // namespace
}  // namespace morvane
