// The output file on a plain POSIX host (the BSDs, macOS, or Linux built
// without its own calls): a file under an exclusive temporary name beside the
// output, published by link, which never replaces a name, and then stripped
// of its temporary name; a kill between the two leaves a second name of the
// complete file. Where the file system cannot link (FAT, exFAT), nothing
// publishes without replacing, so the file is created under its name at the
// start: the last resort, which a kill can leave incomplete.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/new_file.hpp"
#include "platform/posix_retry.hpp"

namespace morvane {

NewFile::Created NewFile::create(const char* name, unsigned permissions) {
    Created created{NewFile(), Outcome::failed};
    NewFile& out = created.file;
    if (!out.open_folder(name) || !out.open_temporary(permissions)) {
        return created;
    }
    if (out.links_by_name()) {
        out.way_ = Way::link_temporary;
        created.outcome = Outcome::done;
        return created;
    }
    created.outcome = out.create_under_name(permissions);
    return created;
}

int NewFile::make_name() {
    const int dir = static_cast<int>(folder_.handle_);
    if (way_ == Way::direct) {
        return 0;
    }
    return retry_interrupted([&] { return ::linkat(dir, temporary_, dir, leaf_, 0); }) == 0 ? 0 : errno;
}

void NewFile::unmake_name() {
    ::unlinkat(static_cast<int>(folder_.handle_), leaf_, 0);  // only the link this program made
}

}  // namespace morvane
