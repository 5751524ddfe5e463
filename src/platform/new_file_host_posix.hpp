// The output file's state on a plain POSIX host (new_file_posix.cpp): a
// temporary name linked to the output's, or the file created under its name.
#pragma once

#include "platform/new_file_posix_shared.hpp"

namespace morvane {

struct NewFileHost : PosixNewFile {};

}  // namespace morvane
