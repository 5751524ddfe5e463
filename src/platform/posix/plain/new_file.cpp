// The output file on a plain POSIX host (the BSDs, macOS, or Linux built
// without its own calls): a file under an exclusive temporary name beside the
// output, published by link, which never replaces a name, and then stripped
// of its temporary name; a kill between the two leaves a second name of the
// complete file. The temporary name is claimed at a fresh name before each
// (posix_new_file::claim), so that another process's file put there is
// neither published nor removed: it is left where it is. Whether the file
// system links is learnt by a trial link to a second fresh temporary name,
// removed at once; where it answers that it has no links (FAT, exFAT),
// nothing publishes without replacing, so the file is created under its name
// at the start: the last resort, which a kill can leave incomplete. Any other
// failure of the trial ends the creation.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/new_file.hpp"
#include "platform/posix/new_file_shared.hpp"
#include "platform/posix/retry.hpp"

namespace morvane {

using namespace posix_new_file;

NewFile::Created NewFile::create(const char* name, unsigned permissions) {
    Created created{NewFile(), Outcome::failed};
    NewFile& out = created.file;
    if (!open_folder(out.host_, name)) {
        return created;
    }
    // A name the file system cannot hold is refused before any byte is read.
    if (const int error = look_up_name(out.host_); error != 0) {
        created.outcome = outcome_of<Outcome>(error);
        return created;
    }
    if (!open_temporary(out.host_, out.file_, permissions)) {
        return created;
    }
    switch (links_by_name(out.host_)) {
        case Trial::links:
            created.outcome = Outcome::done;
            return created;
        case Trial::no_links:
            break;
        case Trial::failed:
            return created;
    }
    const int error = create_under_name(out.host_, out.file_, permissions);
    out.named_ = error == 0;
    created.outcome = outcome_of<Outcome>(error);
    return created;
}

namespace posix_new_file {

int make_name(NewFileHost& out, const File&) {
    // The temporary name is claimed first: the file that another process put
    // there is never given the new name.
    if (const int error = claim_temporary(out); error != 0) {
        return error;
    }
    const int dir = out.folder.native_handle();
    return retry_interrupted([&] { return ::linkat(dir, out.temporary, dir, out.leaf, 0); }) == 0 ? 0 : errno;
}

int move_to_fresh_name(NewFileHost& out, const char* from, const char* to) {
    return rename_to_unseen_name(out, from, to);
}

// No rename here refuses to replace, and a link back would leave a second
// name that could not then be removed safely: another file stays where it is.
void move_back(NewFileHost&, const char*, const char*) {}

}  // namespace posix_new_file

}  // namespace morvane
