// The conversion run: opens the input, makes sure the output name is free,
// creates the output, converts the one into the other and closes both.
#pragma once

namespace morvane {

// Converts the named input into a new file of the output name. Reports every
// refusal and failure by one message on standard output, and success by none.
void convert_file(const char* input_name, const char* output_name);

}  // namespace morvane
