// The output file's state on Linux (new_file_linux.cpp): the POSIX hosts'
// state and which of Linux's ways names the file.
#pragma once

#include "platform/new_file_posix_shared.hpp"

namespace morvane {

struct NewFileHost : PosixNewFile {
    enum class Way {
        by_descriptor,     // the file linked by its descriptor
        through_proc,      // the file linked through /proc/self/fd
        rename_temporary,  // the temporary name renamed, never replacing
        link_temporary,    // the temporary name linked, then removed
    };
    Way way = Way::link_temporary;
};

}  // namespace morvane
