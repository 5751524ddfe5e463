#include "convert_file.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

#include "conversion/conversion.hpp"
#include "platform/console.hpp"
#include "platform/file.hpp"
#include "platform/new_file.hpp"

namespace morvane {

namespace {

// How a run ended; each outcome has one message.
enum class Outcome {
    converted,
    input_error,    // the input could not be opened, or reading it failed
    name_taken,     // something of the output's name exists
    cannot_create,  // the output could not be created
    write_error,    // writing the output failed
    no_memory,      // the buffers could not be had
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
        case Outcome::no_memory:
            return write_message({"Not enough memory for ", output_name, ".  Operation aborted.\n"});
    }
}

}  // namespace

// Opens, probes, creates, converts and publishes, in that order; the first
// step that fails ends the run. The new file takes its name only once it is
// complete, so a run that ends early leaves nothing under the name.
void convert_file(const char* input_name, const char* output_name) {
    File input_file = File::open_for_reading(input_name);
    if (!input_file.is_open()) {
        return report(Outcome::input_error, output_name);
    }
    if (NewFile::name_is_taken(output_name)) {
        return report(Outcome::name_taken, output_name);
    }
    const std::optional<std::uint64_t> input_size = input_file.size();
    if (input_size == File::size_failed) {
        return report(Outcome::input_error, output_name);
    }
    // The memory first, so that a run that cannot have it creates nothing.
    Conversion conversion(input_size);
    if (!conversion.has_memory()) {
        return report(Outcome::no_memory, output_name);
    }
    // The copy is no more open to others than the original: its permission
    // bits are the input's, less the file creation mask.
    NewFile::Created created =
        NewFile::create(output_name, input_file.permissions().value_or(NewFile::default_permissions));
    switch (created.outcome) {
        case NewFile::Outcome::done:
            break;
        case NewFile::Outcome::name_taken:
            return report(Outcome::name_taken, output_name);
        case NewFile::Outcome::failed:
            return report(Outcome::cannot_create, output_name);
    }
    NewFile& output_file = created.file;

    switch (conversion.run(input_file, output_file.file())) {
        case FilterEnd::end_of_input:
            break;
        case FilterEnd::read_failed:
            return report(Outcome::input_error, output_name);
        case FilterEnd::write_failed:
            return report(Outcome::write_error, output_name);
    }
    // The probe above leaves a moment in which the name can be taken; the
    // publication never replaces what is there.
    switch (output_file.publish()) {
        case NewFile::Outcome::done:
            return report(Outcome::converted, output_name);
        case NewFile::Outcome::name_taken:
            return report(Outcome::name_taken, output_name);
        case NewFile::Outcome::failed:
            return report(Outcome::write_error, output_name);
    }
}

}  // namespace morvane
