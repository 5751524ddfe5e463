// What the output file holds and does the same way on every POSIX host, for
// that host's own header and file (new_file_posix_shared.cpp has the code).
#pragma once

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
    char temporary[temporary_room] = {};  // the temporary name in folder, empty if none
    std::uint64_t device = 0;    // which file is ours
    std::uint64_t inode = 0;
};

namespace posix_new_file {

// Opens the folder of name and notes its last part; false if the name ends
// in a slash or the folder cannot be opened.
bool open_folder(PosixNewFile& out, const char* name);

// Holds fd in file and notes which file it is.
bool take_file(PosixNewFile& out, File& file, int fd);

// Creates the file under an exclusive temporary name beside the output.
bool open_temporary(PosixNewFile& out, File& file, unsigned permissions);

// The last resort, in place of the temporary file: the file created under
// its name. 0, or the error.
int create_under_name(PosixNewFile& out, File& file, unsigned permissions);

// Whether the name leaf in the folder holds the file noted.
bool is_ours(const PosixNewFile& out, const char* leaf);

// Whether the file system links the temporary file by name.
bool links_by_name(PosixNewFile& out);

// Removes the temporary name, if it is still this file's.
void drop_temporary(PosixNewFile& out);

// Each POSIX host's own: gives the file its name by the way chosen at its
// creation (0, or the error), and takes it back where the name turned out
// to hold another file.
int make_name(NewFileHost& out, const File& file);
void unmake_name(NewFileHost& out);

}  // namespace posix_new_file

}  // namespace morvane
