#include "convert_file.hpp"

#include <string_view>

#include "buffered_writer.hpp"
#include "console.hpp"
#include "filter_line_ends.hpp"
#include "input_stream.hpp"
#include "platform/file.hpp"
#include "stream_buffer.hpp"

namespace morvane {

namespace {

// How a run ended; each outcome has one message.
enum class Outcome {
    converted,
    input_error,    // the input could not be opened, or reading it failed
    name_taken,     // something of the output's name exists
    cannot_create,  // the output could not be created
    write_error,    // writing the output failed
};

// Writes the outcome's message; the output's name runs straight into
// "already" in its message.
void report(Outcome outcome, const char* output_name) {
    switch (outcome) {
        case Outcome::converted:
            return;
        case Outcome::input_error:
            return write_message({"File error.\n"});
        case Outcome::name_taken:
            return write_message({"File ", output_name, "already exists!  Operation aborted.\n"});
        case Outcome::cannot_create:
            return write_message({"Cannot create ", output_name, ".  Operation aborted.\n"});
        case Outcome::write_error:
            return write_message({"Error writing ", output_name, ".  Operation aborted.\n"});
    }
}

}  // namespace

// Opens, probes, creates, converts and finishes, in that order; the first step
// that fails ends the run. The output file was created by this run, so an
// incomplete one is removed: a truncated file must not pass for a converted
// one.
void convert_file(const char* input_name, const char* output_name) {
    File input_file = File::open_for_reading(input_name);
    if (!input_file.is_open()) {
        return report(Outcome::input_error, output_name);
    }
    if (File::name_is_taken(output_name)) {
        return report(Outcome::name_taken, output_name);
    }
    // The probe above leaves a moment in which the name can be taken; the
    // exclusive creation closes it, and never opens what is already there.
    CreateResult created = File::create_new(output_name);
    switch (created.outcome) {
        case CreateResult::Outcome::created:
            break;
        case CreateResult::Outcome::name_taken:
            return report(Outcome::name_taken, output_name);
        case CreateResult::Outcome::failed:
            return report(Outcome::cannot_create, output_name);
    }
    File& output_file = created.file;

    InputStream input(input_file, make_stream_buffer(input_block_size), input_block_size);
    BufferedWriter output(output_file, make_stream_buffer(output_buffer_size), output_buffer_size);
    const FilterEnd end = filter_line_ends(input, output);
    const bool written = end == FilterEnd::end_of_input && output.finish();
    input_file.close();
    if (end == FilterEnd::read_failed) {
        output_file = File();
        File::remove(output_name);
        return report(Outcome::input_error, output_name);
    }
    if (!written || !output_file.close()) {
        File::remove(output_name);
        return report(Outcome::write_error, output_name);
    }
}

}  // namespace morvane
