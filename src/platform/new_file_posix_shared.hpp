// What the output file holds and does the same way on every POSIX host, for
// that host's own header and file (new_file_posix_shared.cpp has the code).
#pragma once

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

// Holds fd in file and notes which file it is.
bool take_file(PosixNewFile& out, File& file, int fd);

// Creates the file under an exclusive temporary name beside the output.
bool open_temporary(PosixNewFile& out, File& file, unsigned permissions);

// Writes to name (temporary_room bytes) a new temporary name of the form
// the one held has.
void fresh_temporary_name(const PosixNewFile& out, char* name);

// The last resort, in place of the temporary file: the file created under
// its name. 0, or the error.
int create_under_name(NewFileHost& out, File& file, unsigned permissions);

// Whether name in the folder holds the file noted.
bool is_ours(const PosixNewFile& out, const char* name);

// Removes name from the folder if the file there has another name as well:
// a link this program made to a file that turned out not to be its own,
// never a file's only name.
void unlink_second_name(PosixNewFile& out, const char* name);

// Whether the file system links the temporary file by name: a trial link
// under a second name, removed at once.
bool links_by_name(PosixNewFile& out);

// What moving a name to a fresh temporary name found there.
enum class Claim {
    ours,       // this file, now under the fresh name
    not_ours,   // another file, moved back (it keeps the fresh name if its own was taken again meanwhile)
    not_moved,  // the host moved nothing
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
// there (the temporary name is then let go), or the host's error.
int claim_temporary(NewFileHost& out);

// Removes name from the folder if it holds this file: claimed first, then
// removed under the fresh name; a file that is not this one is left. Where
// the host moves nothing, the check is made at the name itself.
void remove_if_ours(NewFileHost& out, const char* name);

// Removes the temporary name, if it still holds this file.
void drop_temporary(NewFileHost& out);

// Hosts whose rename cannot refuse to replace: a rename to a name that
// nothing had a moment before (a fresh name, which no other process has
// seen), and a move back by link, which never replaces, with the fresh name
// removed once the file has both.
int rename_to_unseen_name(PosixNewFile& out, const char* from, const char* to);
void link_back(PosixNewFile& out, const char* from, const char* to);

// Each POSIX host's own: gives the file its name by the way chosen at its
// creation (0, or the error); takes the name back where it turned out to
// hold another file; moves a name to a fresh one (0, or the error: EEXIST
// if that is taken), and back, never replacing.
int make_name(NewFileHost& out, const File& file);
void unmake_name(NewFileHost& out);
int move_to_fresh_name(NewFileHost& out, const char* from, const char* to);
void move_back(NewFileHost& out, const char* from, const char* to);

}  // namespace posix_new_file

}  // namespace morvane
