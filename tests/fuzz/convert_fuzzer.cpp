// A libFuzzer target: every block-conversion kernel this processor runs, on
// its own and behind the filter with its streams, against the reference on
// arbitrary bytes. The streams' buffers are either the sizes the command
// picks for the input's size or small sizes taken from the input, which
// bring every buffer edge within reach.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "buffered_writer.hpp"
#include "convert_block/convert_block.hpp"
#include "filter_line_ends.hpp"
#include "input_stream.hpp"
#include "kernel_choice.hpp"
#include "platform/file.hpp"
#include "platform/new_file.hpp"
#include "reference_conversion.hpp"
#include "stream_buffer.hpp"

namespace {

using namespace morvane;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "convert_fuzzer: %s\n", what);
    std::abort();
}

const std::string& work_folder();

// libFuzzer ends a timed run with exit(), so the folder goes then, and a CI
// machine that runs the fuzzer again and again gathers none of them.
void remove_work_folder() {
    ::unlink((work_folder() + "/in").c_str());
    ::unlink((work_folder() + "/out").c_str());
    ::rmdir(work_folder().c_str());
}

// The folder the filter's files live in for the whole run.
const std::string& work_folder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/morvane-fuzz-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            fail("cannot make a folder");
        }
        return std::string(pattern);
    }();
    static const bool removed_at_exit = std::atexit(remove_work_folder) == 0;
    (void)removed_at_exit;
    return folder;
}

[[noreturn]] void fail_with_error(const char* what) {
    const int error = errno;
    std::fprintf(stderr, "convert_fuzzer: %s (%s)\n", what, std::strerror(error));
    std::abort();
}

void write_whole(const std::string& name, std::string_view bytes) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::close(fd) != 0) {
        fail("cannot write the input");
    }
}

std::string read_whole(const std::string& name) {
    std::string bytes;
    const int fd = ::open(name.c_str(), O_RDONLY);
    char chunk[65536];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, chunk, sizeof chunk)) > 0;) {
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

void check_kernels(std::string_view input, const std::string& expected) {
    std::vector<unsigned char> in(input.begin(), input.end());
    std::vector<unsigned char> out(converted_room(in.size()));
    for (const ConvertBlockKernel& kernel : runnable_kernels()) {
        const std::size_t written = kernel.convert(in, out.data());
        if (std::string_view(reinterpret_cast<const char*>(out.data()), written) != expected) {
            fail(kernel.name);
        }
    }
}

void check_filter(std::string_view input, const std::string& expected, std::size_t block, std::size_t room) {
    const std::string in_name = work_folder() + "/in";
    const std::string out_name = work_folder() + "/out";
    write_whole(in_name, input);
    File in_file = File::open_for_reading(in_name.c_str());
    NewFile::Created created = NewFile::create(out_name.c_str());
    if (!in_file.is_open() || created.outcome != NewFile::Outcome::done) {
        fail("cannot open the files");
    }
    StreamBuffer input_buffer = make_stream_buffer(block);
    StreamBuffer output_buffer = make_stream_buffer(room);
    if (!input_buffer || !output_buffer) {
        fail("no memory for the buffers");  // the machine's, not a fault of the conversion
    }
    InputStream in(in_file, std::move(input_buffer), block, in_file.size());
    BufferedWriter out(created.file.file(), std::move(output_buffer), room);
    // Each step named, with the host's last error, should one ever fail.
    if (filter_line_ends(in, out) != FilterEnd::end_of_input) {
        fail_with_error("the filter failed");
    }
    if (!out.finish()) {
        fail_with_error("the output's last write failed");
    }
    if (created.file.publish() != NewFile::Outcome::done) {
        fail_with_error("the output could not be published");
    }
    if (read_whole(out_name) != expected) {
        const std::string what = std::string("the filter's output differs from the reference, kernel ") +
                                 morvane::testing::chosen_kernel().name;
        fail(what.c_str());
    }
    ::unlink(out_name.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first four bytes choose the buffers: with the top bit of the
    // second one set, the command's own for this input; otherwise an input
    // block and an output buffer of any size from the smallest up.
    if (size < 4) {
        return 0;
    }
    const std::string_view input(reinterpret_cast<const char*>(data + 4), size - 4);
    BufferSizes buffers = buffer_sizes_for(input.size());
    if ((data[1] & 0x80) == 0) {
        buffers.input_block = 1 + (data[0] | std::size_t{data[1]} << 8) % 4096;
        buffers.output_buffer = BufferedWriter::smallest_buffer_size + (data[2] | std::size_t{data[3]} << 8) % 8192;
    }
    const std::string expected = morvane::testing::convert_by_reference(input);
    check_kernels(input, expected);
    for (const ConvertBlockKernel& kernel : runnable_kernels()) {
        morvane::testing::choose_kernel(kernel.name);
        check_filter(input, expected, buffers.input_block, buffers.output_buffer);
    }
    return 0;
}
