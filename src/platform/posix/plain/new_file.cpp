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
#include "platform/new_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/new_file_shared.hpp"
#include "platform/posix/retry.hpp"

namespace morvane {

namespace posix_new_file {

int make_ready(NewFileHost& state, File& file, unsigned permissions) {
    if (!open_temporary(state, file, permissions)) {
        return EIO;
    }
    return link_or_create_under_name(state, file, permissions);
}

int make_name(NewFileHost& state, const File&) {
    // The temporary name is claimed first: the file that another process put
    // there is never given the new name.
    if (const int error = claim_temporary(state); error != 0) {
        return error;
    }
    const int dir = state.folder.native_handle();
    return retry_interrupted([&] { return ::linkat(dir, state.temporary, dir, state.leaf, 0); }) == 0 ? 0 : errno;
}

int rename_to_fresh(NewFileHost& state, const char* from, const char* to) {
    return rename_to_unseen_name(state, from, to);
}

// No rename here refuses to replace, and a link back would leave a second
// name that could not then be removed safely: another file stays where it is.
void move_back(NewFileHost&, const char*, const char*) {}

}  // namespace posix_new_file

}  // namespace morvane
