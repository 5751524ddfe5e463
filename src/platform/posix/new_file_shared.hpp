// What the output file holds and does the same way on every POSIX host, for
// that host's own header and file (posix/new_file_shared.cpp has the code).
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "platform/file.hpp"

namespace morvane {

struct NewFileHost;

struct PosixNewFile {
    // Room for a temporary name: the output's last part and a tag, or the
    // tag alone where the last part is longer than this allows.
    static constexpr std::size_t temporary_room = 1024 + 16;

    File folder;                 // the folder of the name
    const char* leaf = nullptr;  // the name's last part, within the caller's name
    char temporary[temporary_room] = {};  // the temporary name in folder, empty if none or no longer this file's
    bool tag_alone = false;      // the temporary name is the tag alone: the output's name and a tag did not fit
    std::uint64_t device = 0;    // which file is ours
    std::uint64_t inode = 0;
};

namespace posix_new_file {

// The outcome (NewFile::Outcome) of a step that gives 0 or an error: a name
// that something has is taken, any other error a failure.
template <class Outcome>
Outcome outcome_of(int error) {
    return error == 0 ? Outcome::done : error == EEXIST ? Outcome::name_taken : Outcome::failed;
}

// Opens the folder of name and notes its last part; false if the name ends
// in a slash or the folder cannot be opened.
bool open_folder(PosixNewFile& out, const char* name);

// What looking the name up in the folder says now: 0 if nothing has it,
// EEXIST if something has, ENAMETOOLONG if the file system cannot hold it.
// Any other answer counts as 0: the creation or the naming settles it.
int look_up_name(const PosixNewFile& out);

// Holds fd in file and notes which file it is, by the descriptor or else by
// name, the name just created (nullptr if none); false if the host cannot
// say, even when asked again.
bool take_file(PosixNewFile& out, File& file, int fd, const char* name);

// Creates the file under an exclusive temporary name beside the output. The
// name carries what of the output's name a file system may refuse (its
// characters, its ending in dots or blanks), so that a name the file system
// cannot have is refused here, before a byte is read.
bool open_temporary(PosixNewFile& out, File& file, unsigned permissions);

// Writes to name (temporary_room bytes) a new temporary name of the form
// the one held has.
void fresh_temporary_name(const PosixNewFile& out, char* name);

// The last resort, in place of the temporary file: the file created under
// its name. 0, or the error.
int create_under_name(NewFileHost& out, File& file, unsigned permissions);

// Whether status is that of the file noted (its device and inode).
bool is_this_file(const PosixNewFile& out, const struct stat& status);

// What a name in the folder holds. A look-up that fails is made again, for
// a single failed call is no reason not to look: unknown only if the host
// cannot say, time after time.
enum class Holds {
    ours,     // the file noted
    other,    // another file, or a name of another kind
    nothing,  // no such name
    unknown,
};
Holds holds(const PosixNewFile& out, const char* name);

// Removes name from the folder: 0, or the error, once asked again.
int remove_name(const PosixNewFile& out, const char* name);

// What the trial link says of the file system.
enum class Trial {
    links,     // it links
    no_links,  // it has no links at all (EPERM, EOPNOTSUPP, ENOSYS)
    failed,    // any other answer: nothing can be chosen safely
};

// Whether the file system links the temporary file by name: a link to a
// second fresh temporary name, which no other process has seen, checked to
// hold this file and removed at once. Nothing is ever put under the output's
// name before the complete file.
Trial links_by_name(NewFileHost& out);

// Moves name to a fresh temporary name, written to fresh (temporary_room
// bytes), with another fresh name for each that is taken: 0, or the error.
int move_off(NewFileHost& out, const char* name, char* fresh);

// What moving a name to a fresh temporary name found there.
enum class Claim {
    ours,       // this file, now under the fresh name
    not_ours,   // another file: moved back where a rename cannot replace, else left at the fresh name
    not_moved,  // the host moved nothing
    unknown,    // moved, but the host cannot say what the fresh name holds
};

// Moves name to a fresh temporary name, written to fresh (temporary_room
// bytes), and checks there which file it is. No system call removes or
// renames a name only if it holds a given file, and a process that swaps
// files in and out of a name it knows cannot reach one it has not seen: the
// check at the fresh name holds unless a process that watches the folder
// replaces that name before the next call.
Claim claim(NewFileHost& out, const char* name, char* fresh);

// Claims the temporary name before the file is named by it: 0 if it holds
// this file, now under a fresh name; EBUSY if another process's file was
// there (the temporary name is then let go); EIO if the host moved nothing or
// cannot say what the fresh name holds (the temporary name is then that one,
// to be looked at again when the file is dropped).
int claim_temporary(NewFileHost& out);

// Claims name and removes it under the fresh name if it holds this file; a
// file that is not this one is left at the fresh name. Where the host moves
// nothing, the check is made at the name itself. True if it held this file
// and is gone.
bool claim_and_remove(NewFileHost& out, const char* name);

// The same, for a name that is first checked to hold this file: another
// file, or none, is left as it is, at the fresh name only if it took the
// name between the check and the claim.
bool remove_if_ours(NewFileHost& out, const char* name);

// Removes the temporary name, if it still holds this file.
void drop_temporary(NewFileHost& out);

// Hosts whose rename cannot refuse to replace: a rename to a name that
// nothing had a moment before (a fresh name, which no other process has
// seen).
int rename_to_unseen_name(PosixNewFile& out, const char* from, const char* to);

// Takes the name back where it was not found to hold this file: what it
// holds is moved off it to a fresh temporary name, and removed there only if
// it is found to be this file.
void unmake_name(NewFileHost& out);

// Each POSIX host's own: gives the file its name by the way chosen at its
// creation (0, or the error); moves a name to a fresh one (0, or the error:
// EEXIST if that is taken), and back where the host can without replacing.
int make_name(NewFileHost& out, const File& file);
int move_to_fresh_name(NewFileHost& out, const char* from, const char* to);
void move_back(NewFileHost& out, const char* from, const char* to);

}  // namespace posix_new_file

}  // namespace morvane
