// The output file's state on DOS (dos/new_file.cpp): the temporary file's
// name, and the output's name to rename it to.
#pragma once

#include "platform/dos/calls.hpp"

namespace morvane {

struct NewFileHost {
    const char* name = nullptr;                  // the output's name, the caller's
    char temporary[dos::longest_path + 1] = {};  // empty once nothing is left to remove
};

}  // namespace morvane
