// The output file: a new file that appears under its name only once it is
// complete. Until publish() it has no name (Linux's unnamed files), or a
// temporary one in the same folder: on Windows one that the host deletes if
// the program ends first, on DOS one of MORVANE's own 8.3 names. Only on a
// POSIX host whose file system offers no way to name a file without
// replacing one (FAT and exFAT through their FUSE drivers) is it created
// under its name from the start; Windows and DOS rename without replacing on
// every file system they have.
#pragma once

#include "platform/file.hpp"
// NewFileHost, the output file's state on the host this is built for.
#include MORVANE_NEW_FILE_HOST

namespace morvane {

// How many fresh temporary names the POSIX and Windows hosts try, one after
// another, before creating or moving a file under one gives up: a new name
// taken that many times in a row is no accident.
inline constexpr unsigned temporary_name_tries = 100;

class NewFile {
public:
    enum class Outcome {
        done,
        name_taken,  // something of that name exists
        failed,      // any other reason: no folder, no permission, read-only medium, name too long
    };
    struct Created;

    // Read and write for everyone, less the host's file creation mask: the
    // permissions of a new file whose input has none to give.
    static constexpr unsigned default_permissions = 0666;

    // True if something of the name exists, in any form. Where the host
    // allows, nothing of that name is opened to find out.
    static bool name_is_taken(const char* name);

    // Creates an empty file that will take the name when published. On POSIX
    // hosts its permission bits are permissions (the nine read, write and
    // execute bits only) less the file creation mask; on Windows it takes
    // the folder's inherited permissions. Never opens, truncates or replaces
    // anything that exists. The name must outlive the NewFile.
    static Created create(const char* name, unsigned permissions = default_permissions);

    NewFile() = default;
    NewFile(NewFile&&) noexcept = default;
    NewFile& operator=(NewFile&&) = delete;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    // Drops a file that was not published, and only this program's own.
    ~NewFile();

    File& file() { return file_; }

    // Gives the complete file its name, unless the name has been taken in the
    // meantime, makes sure the name then holds this file, and closes it.
    // Never replaces anything.
    Outcome publish();

private:
    File file_;
    NewFileHost host_;  // what this host needs to name the file and to drop it
};

struct NewFile::Created {
    NewFile file;
    Outcome outcome;
};

}  // namespace morvane
