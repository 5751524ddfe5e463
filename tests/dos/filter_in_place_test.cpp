// DOS's line-end filter, which reads each block into its one buffer's end
// and converts it in place towards the start, against the reference
// conversion: every kind of text, at lengths around the edges of its blocks,
// pieces and write-outs, in the buffers the program uses, over the model of
// DOS's calls. Its kernel here checks the contract the filter must keep: a
// piece's output room, three times the piece and the slack, ends before the
// piece; it loads the whole piece first and scribbles over all of its room,
// as a kernel may.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "conversion/filter_in_place.hpp"
#include "conversion/in_place.hpp"
#include "convert_block/convert_block.hpp"
#include "dos/model.hpp"
#include "platform/file.hpp"
#include "reference_conversion.hpp"
#include "test_support.hpp"

namespace morvane {

std::size_t convert_block(std::span<const unsigned char> in, unsigned char* out) {
    const unsigned char* const room_end = out + converted_room(in.size());
    EXPECT_TRUE(room_end <= in.data() || out >= in.data() + in.size())
        << "a piece of " << in.size() << " bytes at " << static_cast<const void*>(in.data())
        << " overlaps its output's room at " << static_cast<const void*>(out);
    const std::string piece(in.begin(), in.end());
    const std::string converted = testing::convert_by_reference(piece);
    std::memset(out, 0xEE, converted_room(in.size()));
    std::memcpy(out, converted.data(), converted.size());
    return converted.size();
}

namespace {

using in_place::filter_line_ends;
using in_place::read_gap_size;
using testing::convert_by_reference;
using testing::same_bytes;

dos_model::Model& model() { return dos_model::model(); }

// The buffers the program converts in: the largest, and the smallest, which
// an empty input gets.
const std::vector<std::size_t> buffers = {in_place::buffer_size_for(std::nullopt), in_place::buffer_size_for(0)};

// Texts of every kind, as long as asked.
std::string text_of(const std::string& kind, std::size_t length) {
    std::string text;
    unsigned seed = 12345;
    const auto next = [&] { return seed = seed * 1103515245 + 12345, (seed >> 16) & 0x7FFF; };
    while (text.size() < length) {
        if (kind == "prose") {  // lines of 40 to 100 characters, CR at their ends
            text.append(40 + next() % 61, 'a' + static_cast<char>(next() % 26)).push_back('\r');
        } else if (kind == "dense") {
            text += "abc\r";
        } else if (kind == "all CR") {
            text.push_back('\r');
        } else if (kind == "all LF") {
            text.push_back('\n');
        } else if (kind == "CR LF") {
            text += "\r\n";
        } else {  // every byte value, line ends often
            const unsigned pick = next();
            text.push_back(static_cast<char>(pick % 4 == 0 ? '\r' : pick % 4 == 1 ? '\n' : pick >> 3));
        }
    }
    text.resize(length);
    return text;
}

const std::vector<std::string> kinds = {"prose", "dense", "all CR", "all LF", "CR LF", "mixed"};

// Lengths around the edges: the first block (the buffer less the gap), two
// and three of them, the buffer itself, three, the first piece (what fits
// the gap), the smallest piece, and many between.
std::vector<std::size_t> lengths_for(std::size_t buffer) {
    std::vector<std::size_t> lengths = {0, 1, 2, 3};
    const std::size_t block = buffer - read_gap_size;
    for (const std::size_t edge : {std::size_t{512}, input_that_fits(read_gap_size), read_gap_size, block, buffer,
                                   2 * block, 3 * block, 3 * buffer}) {
        for (const std::size_t length : {edge - 1, edge, edge + 1}) {
            lengths.push_back(length);
        }
    }
    for (std::size_t length = 100; length < 4 * buffer; length = length * 7 / 5 + 13) {
        lengths.push_back(length);
    }
    return lengths;
}

struct Filtered {
    FilterEnd end;
    std::string output;
};

// The filter from C:\IN.TXT into a new C:\OUT.TXT; fault, if given, sets
// the model's failures once both are open.
Filtered filter(
    const std::string& input, std::size_t buffer_size, const std::function<void()>& fault = [] {}) {
    dos_model::reset();
    model().add_file("C:\\IN.TXT", input);
    File in = File::open_for_reading("C:\\IN.TXT");
    const dos::Result opened = dos::create_new("C:\\OUT.TXT");
    EXPECT_TRUE(in.is_open() && opened.ok);
    File out = File::adopt(opened.value);
    fault();
    std::vector<unsigned char> buffer(buffer_size);
    const FilterEnd end = filter_line_ends(in, out, buffer);
    in.close();
    out.close();
    return {end, model().nodes["C:\\OUT.TXT"].data};
}

TEST(DosFilterInPlace, ConvertsEveryKindAtEveryEdge) {
    for (const std::size_t buffer : buffers) {
        for (const std::string& kind : kinds) {
            for (const std::size_t length : lengths_for(buffer)) {
                SCOPED_TRACE(kind + ", " + std::to_string(length) + " bytes, buffer of " + std::to_string(buffer));
                const std::string input = text_of(kind, length);
                const Filtered run = filter(input, buffer);
                EXPECT_EQ(run.end, FilterEnd::end_of_input);
                EXPECT_PRED_FORMAT2(same_bytes, run.output, convert_by_reference(input));
                for (const std::uint16_t count : model().file_writes) {
                    EXPECT_NE(count, 0) << "an empty write sets the file's size";
                }
                if (::testing::Test::HasFailure()) {
                    return;
                }
            }
        }
    }
}

// What the buffer is for: DOS's calls cost about the same whatever their
// size, so every read asks for at least half the buffer, and prose, about as
// long converted as read, is written in about as many calls as it is read.
TEST(DosFilterInPlace, CallsTakeHalfTheBufferAtLeast) {
    const std::size_t buffer = buffers.front();
    for (const std::string& kind : kinds) {
        SCOPED_TRACE(kind);
        const std::string input = text_of(kind, 20 * buffer + 5);
        const Filtered run = filter(input, buffer);
        EXPECT_PRED_FORMAT2(same_bytes, run.output, convert_by_reference(input));
        for (const std::uint16_t count : model().file_reads) {
            EXPECT_GE(count, buffer / 2);
        }
        if (kind == "prose") {
            EXPECT_LE(model().file_writes.size(), model().file_reads.size());
            EXPECT_LE(model().file_reads.size(), input.size() / (buffer - read_gap_size) + 2);
        }
    }
}

// A failed read ends the filter at once: nothing more is written, and it
// tells why. A failed write ends it before more is read.
TEST(DosFilterInPlace, ReadAndWriteFailuresEndIt) {
    const std::size_t buffer = buffers.front();
    const std::string input = text_of("all CR", 5 * buffer);
    for (std::size_t reads = 0; reads < 4; ++reads) {
        EXPECT_EQ(filter(input, buffer, [&] { model().reads_that_work = reads; }).end, FilterEnd::read_failed);
        EXPECT_EQ(model().file_reads.size(), reads + 1);
    }
    for (const std::uint64_t free : {std::uint64_t{0}, std::uint64_t{5000}, std::uint64_t{100000}}) {
        const Filtered run = filter(input, buffer, [&] { model().free_bytes = free; });
        EXPECT_EQ(run.end, FilterEnd::write_failed);
        EXPECT_EQ(run.output, convert_by_reference(input).substr(0, static_cast<std::size_t>(free)));
        EXPECT_GE(model().file_writes.size(), 1U);
    }
}

}  // namespace
}  // namespace morvane
