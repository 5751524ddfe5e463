// The command with a perfect kernel, for comparison only:
//   perfect_kernel INPUT OUTPUT OUTPUT_SIZE
// It runs the command's own design (the same streams, buffers, writer,
// preallocation and publication of the new file) with memcpy in place of the
// conversion: every piece of input is copied into the output's buffer and
// padded, by copying it again, to its share of OUTPUT_SIZE, so that the file
// written has exactly the size of the real conversion. What the command takes
// beyond this program's time is what its kernel costs beyond a copy.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

#include "buffered_writer.hpp"
#include "convert_block/convert_block.hpp"
#include "input_stream.hpp"
#include "platform/file.hpp"
#include "platform/new_file.hpp"
#include "stream_buffer.hpp"

namespace {

using namespace morvane;

int fail(const char* what) {
    std::fprintf(stderr, "perfect_kernel: %s\n", what);
    return 1;
}

// Byte number at (of in_total input bytes) maps to this output byte.
std::uint64_t share(std::uint64_t at, std::uint64_t in_total, std::uint64_t out_total) {
    return in_total == 0 ? 0 : static_cast<std::uint64_t>(static_cast<unsigned __int128>(at) * out_total / in_total);
}

// The copy in place of the kernel: piece, then piece again as many times as
// it takes, count bytes in all.
void copy_padded(std::span<const unsigned char> piece, unsigned char* out, std::size_t count) {
    for (std::size_t done = 0; done < count && !piece.empty();) {
        const std::size_t n = std::min(piece.size(), count - done);
        std::memcpy(out + done, piece.data(), n);
        done += n;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        return fail("usage: perfect_kernel INPUT OUTPUT OUTPUT_SIZE");
    }
    const std::uint64_t out_total = std::strtoull(argv[3], nullptr, 10);
    File input_file = File::open_for_reading(argv[1]);
    const std::optional<std::uint64_t> input_size = input_file.size();
    if (!input_file.is_open() || !input_size || out_total < *input_size || out_total > 3 * *input_size) {
        return fail("needs an ordinary input and an output size of 1 to 3 times it");
    }
    const BufferSizes sizes = buffer_sizes_for(input_size);
    StreamBuffer input_buffer = make_stream_buffer(sizes.input_block);
    StreamBuffer output_buffer = make_stream_buffer(sizes.output_buffer);
    NewFile::Created created = NewFile::create(argv[2]);
    if (!input_buffer || !output_buffer || created.outcome != NewFile::Outcome::done) {
        return fail("cannot create the output");
    }
    InputStream input(input_file, std::move(input_buffer), sizes.input_block, input_size);
    BufferedWriter output(created.file.file(), std::move(output_buffer), sizes.output_buffer);

    // The filter's loop, piece for piece.
    std::uint64_t consumed = 0;
    for (;;) {
        output.expect_at_least(input.bytes_left());
        const InputStream::Block block = input.next_block();
        if (block.read_failed) {
            return fail("cannot read the input");
        }
        if (block.bytes.empty()) {
            break;
        }
        for (auto rest = block.bytes; !rest.empty();) {
            const std::span<unsigned char> room = output.prepare(converted_room(rest.size()));
            if (room.empty()) {
                return fail("cannot write the output");
            }
            const auto piece = rest.first(std::min(rest.size(), input_that_fits(room.size())));
            const std::uint64_t from = share(consumed, *input_size, out_total);
            consumed = std::min(consumed + piece.size(), *input_size);
            const auto count = static_cast<std::size_t>(share(consumed, *input_size, out_total) - from);
            copy_padded(piece, room.data(), count);
            output.commit(count);
            rest = rest.subspan(piece.size());
        }
    }
    if (!output.finish() || created.file.publish() != NewFile::Outcome::done) {
        return fail("cannot write the output");
    }
    return 0;
}
