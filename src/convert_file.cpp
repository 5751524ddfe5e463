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

// The output messages carry the output name as the user typed it, between
// these two texts. In the first, the name runs straight into "already".
struct OutputMessage {
    std::string_view before;
    std::string_view after;
};
constexpr OutputMessage name_taken = {"File ", "already exists!  Operation aborted.\n"};
constexpr OutputMessage cannot_create = {"Cannot create ", ".  Operation aborted.\n"};
constexpr OutputMessage write_error = {"Error writing ", ".  Operation aborted.\n"};

void report(const OutputMessage& message, std::string_view output_name) {
    write_message(std::string(message.before).append(output_name).append(message.after));
}

}  // namespace

void convert_file(const char* input_name, const char* output_name) {
    InputStream input = InputStream::open(input_name);
    if (!input.is_open()) {
        write_message(input_error);
        return;
    }

    if (File::opens_for_reading(output_name)) {
        report(name_taken, output_name);
        return;
    }

    // The probe above leaves a moment in which the name can be taken; the
    // exclusive creation closes it, and never opens what is already there.
    CreateError create_error = CreateError::none;
    TextOutputStream output = TextOutputStream::create(output_name, create_error);
    if (!output.is_open()) {
        if (create_error == CreateError::name_taken) {
            report(name_taken, output_name);
        } else {
            report(cannot_create, output_name);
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
        report(write_error, output_name);
    }
}

}  // namespace morvane
