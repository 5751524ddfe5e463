// The output file: a new file that appears under its name only once it is
// complete. Until publish() it has no name (Linux's unnamed files), or a
// temporary one in the same folder, or, on Windows, a temporary one that the
// host deletes if the program ends first. Only where the file system offers
// no way to name a file without replacing one (FAT, exFAT) is it created
// under its name from the start.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file.hpp"

namespace morvane {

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
    bool named_ = false;      // the name is this file's (until published, only in a direct file)
    bool published_ = false;  // complete under its name, and closed

#if defined(_WIN32)
    // new_file_windows.cpp
    enum class Kind {
        unnamed,    // marked for the host to delete at close
        temporary,  // not marked: deleted by its temporary name
    };
    std::wstring name_;       // a full path
    std::wstring temporary_;  // a full path
    Kind kind_ = Kind::unnamed;
    std::uint64_t device_ = 0;  // which file is ours: the volume and the 128-bit file id
    std::uint64_t inode_ = 0;
    std::uint64_t inode_high_ = 0;
#else
    // new_file_posix_shared.cpp, with new_file_linux.cpp or new_file_posix.cpp
    // for the ways only one kind of host has.
    enum class Way {
        by_descriptor,     // linked by the file's descriptor (Linux)
        through_proc,      // linked through /proc/self/fd (Linux)
        rename_temporary,  // the temporary name renamed, never replacing (Linux)
        link_temporary,    // the temporary name linked, then removed
        direct,            // created under its name at the start
    };
    // Room for a temporary name: the output's last part and a tag, or the
    // tag alone where the last part is longer than this allows.
    static constexpr std::size_t temporary_room = 1024 + 16;

    bool open_folder(const char* name);
    bool open_temporary(unsigned permissions);
    Outcome create_under_name(unsigned permissions);  // the last resort, in place of the temporary file
    bool adopt(int fd);  // holds fd as this file and notes which file it is
    bool is_ours(const char* leaf) const;
    bool links_by_name();    // whether the file system links the temporary file
    bool renames_by_name();  // whether it renames it without replacing (Linux)
    int make_name();         // links or renames the file to its name by way_: 0, or the error
    void unmake_name();      // undoes make_name where the name turned out to hold another file
    void drop_temporary();   // removes the temporary name, if it is still this file's

    File folder_;                 // the folder of the name
    const char* leaf_ = nullptr;  // the name's last part, within the caller's name
    char temporary_[temporary_room] = {};  // the temporary name in folder_, empty if none
    Way way_ = Way::direct;
    std::uint64_t device_ = 0;  // which file is ours
    std::uint64_t inode_ = 0;
#endif
};

struct NewFile::Created {
    NewFile file;
    Outcome outcome;
};

}  // namespace morvane
