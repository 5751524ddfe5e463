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
#include "platform/new_file_posix_shared.hpp"
#include "platform/posix_retry.hpp"

namespace morvane {

using namespace posix_new_file;

NewFile::Created NewFile::create(const char* name, unsigned permissions) {
    Created created{NewFile(), Outcome::failed};
    NewFile& out = created.file;
    if (!open_folder(out.host_, name) || !open_temporary(out.host_, out.file_, permissions)) {
        return created;
    }
    if (links_by_name(out.host_)) {
        created.outcome = Outcome::done;
        return created;
    }
    const int error = create_under_name(out.host_, out.file_, permissions);
    out.named_ = error == 0;
    created.outcome = error == 0 ? Outcome::done : error == EEXIST ? Outcome::name_taken : Outcome::failed;
    return created;
}

namespace posix_new_file {

int make_name(NewFileHost& out, const File&) {
    const int dir = out.folder.native_handle();
    return retry_interrupted([&] { return ::linkat(dir, out.temporary, dir, out.leaf, 0); }) == 0 ? 0 : errno;
}

void unmake_name(NewFileHost& out) {
    ::unlinkat(out.folder.native_handle(), out.leaf, 0);  // only the link this program made
}

}  // namespace posix_new_file

}  // namespace morvane
