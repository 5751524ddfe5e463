// The byte rule of the conversion, written once, plainly, a byte at a time:
// the reference every test holds the program to.
#pragma once

#include <string>
#include <string_view>

namespace morvane::testing {

// The bytes written for an input: CR becomes CR CR LF (the filter adds an LF
// after it, and the output's text form writes that LF as CR LF), LF becomes
// CR LF, every other byte stays.
std::string convert_by_reference(std::string_view input);

}  // namespace morvane::testing
