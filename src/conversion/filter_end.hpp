// What ended a line-end filter, whichever strategy's: the conversion's
// outcome, which the conversion run turns into its message.
#pragma once

namespace morvane {

enum class FilterEnd {
    end_of_input,  // every byte read was converted and committed to the output
    read_failed,   // reading the input failed; the bytes before it were converted
    write_failed,  // writing the output failed; the rest of the input was not read
};

}  // namespace morvane
