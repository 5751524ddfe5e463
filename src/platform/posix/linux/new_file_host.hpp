// The output file's state on Linux (posix/linux/new_file.cpp): the POSIX hosts'
// state, and which of Linux's ways names the file.
#pragma once

#include "platform/posix/new_file_shared.hpp"

namespace morvane {

struct NewFileHost : PosixNewFile {
    enum class Way {
        link,    // linked under its name, by what link says
        rename,  // the temporary name renamed, never replacing
    };
    enum class Link {
        descriptor,      // the file's descriptor itself
        proc,            // the descriptor through /proc/self/fd
        temporary_name,  // the temporary name
    };
    Way way = Way::link;
    Link link = Link::descriptor;
};

}  // namespace morvane
