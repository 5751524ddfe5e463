#include "convert_file.hpp"

#include <string>
#include <string_view>

#include "console.hpp"
#include "filter_line_ends.hpp"
#include "input_stream.hpp"
#include "platform/file.hpp"
#include "text_output_stream.hpp"

namespace morvane {

namespace {

constexpr std::string_view input_error = "File error.\n";

// These messages carry the output name as the user typed it.
void report_name_taken(std::string_view name) {
    write_message(std::string("File ").append(name).append("already exists!  Operation aborted.\n"));
}

void report_cannot_create(std::string_view name) {
    write_message(std::string("Cannot create ").append(name).append(".  Operation aborted.\n"));
}

void report_write_error(std::string_view name) {
    write_message(std::string("Error writing ").append(name).append(".  Operation aborted.\n"));
}

}  // namespace

void convert_file(const char* input_name, const char* output_name) {
    InputStream input = InputStream::open(input_name);
    if (!input.is_open()) {
        write_message(input_error);
        return;
    }

    if (File::opens_for_reading(output_name)) {
        report_name_taken(output_name);
        return;
    }

    // The probe above leaves a moment in which the name can be taken; the
    // exclusive creation closes it, and never opens what is already there.
    CreateError create_error = CreateError::none;
    TextOutputStream output = TextOutputStream::create(output_name, create_error);
    if (!output.is_open()) {
        if (create_error == CreateError::name_taken) {
            report_name_taken(output_name);
        } else {
            report_cannot_create(output_name);
        }
        return;
    }

    filter_line_ends(input, output);

    // The output was created by this run, so an incomplete one is ours to
    // remove: a truncated file must not pass for a converted one.
    const bool read_failed = input.failed();
    input.close();
    if (read_failed) {
        output.discard();
        File::remove(output_name);
        write_message(input_error);
        return;
    }
    if (!output.close()) {
        File::remove(output_name);
        report_write_error(output_name);
    }
}

}  // namespace morvane
