// The output file's state on a plain POSIX host (posix/plain/new_file.cpp): a
// temporary name linked to the output's, or the file created under its name.
#pragma once

#include "platform/posix/new_file_shared.hpp"

namespace morvane {

struct NewFileHost : PosixNewFile {};

}  // namespace morvane
