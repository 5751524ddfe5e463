/*
 * Handles each byte on its own with no memory of the last, so an existing CR LF pair becomes CR CR
 * LF CR LF.
 */
#include "reference_conversion.hpp"

namespace morvane::testing {

std::string convert_by_reference(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (const char byte : input) {
        if (byte == '\r') {
            out += "\r\r\n";
        } else if (byte == '\n') {
            out += "\r\n";
        } else {
            out += byte;
        }
    }
    return out;
}

}  // namespace morvane::testing
