// What the output file holds and does the same way on every POSIX host, for
// that host's own header and file (posix/new_file_shared.cpp has the code,
// NewFile::create and publish() among it).
//
// The words of its steps: a fresh name is a new temporary name beside the
// output that no other process has seen; to move a name off is to rename it
// to a fresh one; to claim a name is to move it off and check at the fresh
// name which file it is; to remove a name as its own is to claim it and
// remove it only if it holds this program's file. Nothing is ever removed
// after a check at a name that other processes know.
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

    File folder;                          // the folder of the name
    const char* leaf = nullptr;           // the name's last part, within the caller's name
    char temporary[temporary_room] = {};  // the temporary name in folder, empty if none or no longer this file's
    bool tag_alone = false;    // the temporary name is the tag alone: the output's name and a tag did not fit
    std::uint64_t device = 0;  // which file is ours
    std::uint64_t inode = 0;
    bool named = false;      // the name is this file's (before publish(), only where it was created under it)
    bool published = false;  // complete under its name, and closed
};

namespace posix_new_file {

// ---------------------------------------------------------------------------
// What each POSIX host defines (posix/linux/new_file.cpp, posix/plain/...).

// Creates the file by the first way the file system allows, with the folder
// open and the name found free: 0, or the error (EEXIST: the name is taken).
int make_ready(NewFileHost& state, File& file, unsigned permissions);

// Gives the complete file its name by the way chosen at its creation: 0, or
// the error.
int make_name(NewFileHost& state, const File& file);

// Renames from to the fresh name to: 0, or the error (EEXIST if that is
// taken).
int rename_to_fresh(NewFileHost& state, const char* from, const char* to);

// Renames a file found not to be this one back from the fresh name to its
// name, where the host can without replacing; elsewhere it stays.
void move_back(NewFileHost& state, const char* from, const char* to);

// ---------------------------------------------------------------------------
// Shared steps.

// The outcome (NewFile::Outcome) of a step that gives 0 or an error: a name
// that something has is taken, any other error a failure.
template <class Outcome>
Outcome outcome_of(int error) {
    return error == 0 ? Outcome::done : error == EEXIST ? Outcome::name_taken : Outcome::failed;
}

// Opens the folder of name and notes its last part; false if the name ends
// in a slash or the folder cannot be opened.
bool open_folder(PosixNewFile& state, const char* name);

// What looking the name up in the folder says now: 0 if nothing has it,
// EEXIST if something has, ENAMETOOLONG if the file system cannot hold it.
// Any other answer counts as 0: the creation or the naming settles it.
int look_up_name(const PosixNewFile& state);

// Holds fd in file and notes which file it is, by the descriptor or else by
// name, the name just created (nullptr if none); false if the host cannot
// say, even when asked again.
bool take_file(PosixNewFile& state, File& file, int fd, const char* name);

// Creates the file under an exclusive temporary name beside the output. The
// name carries what of the output's name a file system may refuse (its
// characters, its ending in dots or blanks), so that a name the file system
// cannot have is refused here, before a byte is read.
bool open_temporary(PosixNewFile& state, File& file, unsigned permissions);

// Writes to name (temporary_room bytes) a new temporary name of the form
// the one held has.
void fresh_temporary_name(const PosixNewFile& state, char* name);

// Whether status is that of the file noted (its device and inode).
bool is_this_file(const PosixNewFile& state, const struct stat& status);

// What a name in the folder holds. A look-up that fails is made again, for
// a single failed call is no reason not to look: unknown only if the host
// cannot say, time after time.
enum class Holds {
    ours,     // the file noted
    other,    // another file, or a name of another kind
    nothing,  // no such name
    unknown,
};
Holds holds(const PosixNewFile& state, const char* name);

// Removes name from the folder: 0, or the error, once asked again.
int remove_name(const PosixNewFile& state, const char* name);

// For a temporary file that no rename publishes without replacing: the file
// is published by link where the file system links (links_by_name), else
// created under its name from the start, the last resort, which a kill can
// leave incomplete, and state.named says so. Any other failure of the trial
// ends the creation. 0, or the error.
int link_or_create_under_name(NewFileHost& state, File& file, unsigned permissions);

// Hosts whose rename cannot refuse to replace: a rename to a name that
// nothing had a moment before (a fresh name, which no other process has
// seen).
int rename_to_unseen_name(PosixNewFile& state, const char* from, const char* to);

// Moves name off to a fresh temporary name, written to fresh
// (temporary_room bytes), with another fresh name for each that is taken: 0,
// or the error.
int move_off(NewFileHost& state, const char* name, char* fresh);

// What claiming a name found at the fresh one.
enum class Claim {
    ours,       // this file, now under the fresh name
    not_ours,   // another file: moved back where a rename cannot replace, else left at the fresh name
    not_moved,  // the host moved nothing
    unknown,    // moved, but the host cannot say what the fresh name holds
};

// Moves name off to a fresh temporary name, written to fresh (temporary_room
// bytes), and checks there which file it is. No system call removes or
// renames a name only if it holds a given file, and a process that swaps
// files in and out of a name it knows cannot reach one it has not seen: the
// check at the fresh name holds unless a process that watches the folder
// replaces that name before the next call.
Claim claim(NewFileHost& state, const char* name, char* fresh);

// Claims the temporary name before the file is named by it: 0 if it holds
// this file, now under a fresh name; EBUSY if another process's file was
// there (the temporary name is then let go); EIO if the host moved nothing or
// cannot say what the fresh name holds (the temporary name is then that one,
// to be looked at again when the file is dropped).
int claim_temporary(NewFileHost& state);

// Removes name only if it holds this file: checked there first (another
// file, or none, is left as it is), then claimed and removed at the fresh
// name (a file that took the name between the two stays there). Where the
// host moves nothing, the check is made at the name itself. True if it held
// this file and is gone.
bool remove_own(NewFileHost& state, const char* name);

// Removes the temporary name as its own, and forgets it.
void drop_temporary(NewFileHost& state);

}  // namespace posix_new_file

}  // namespace morvane
