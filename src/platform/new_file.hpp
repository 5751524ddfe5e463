// The output file: a new file that appears under its name only once it is
// complete. Until publish() it has no name (Linux's unnamed files), or a
// temporary one in the same folder, or, on Windows, a temporary one that the
// host deletes if the program ends first. A run that ends in any other way,
// a crash or a kill included, leaves nothing under the name.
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

    // True if something of the name exists, in any form. Where the host
    // allows, nothing of that name is opened to find out.
    static bool name_is_taken(const char* name);

    // Creates an empty file (read and write for everyone, less the host's
    // file creation mask) that will take the name when published. Never
    // opens, truncates or replaces anything that exists.
    static Created create(const char* name);

    NewFile() = default;
    NewFile(NewFile&&) noexcept = default;
    NewFile& operator=(NewFile&&) = delete;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    // Drops a file that was not published, and only this program's own.
    ~NewFile();

    File& file() { return file_; }

    // Gives the complete file its name, unless the name has been taken in the
    // meantime, and closes it. Never replaces anything.
    Outcome publish();

private:
    enum class Kind {
        unnamed,    // no name until published
        temporary,  // a temporary name until published
        direct,     // created under its name: the host has no way to publish without replacing
    };
#if defined(_WIN32)
    using Name = std::wstring;  // a full path
#else
    using Name = std::string;  // the last part of the name, in folder_
#endif
    bool is_ours(const Name& leaf) const;
    bool adopt(int fd);  // holds fd as this file and notes which file it is (POSIX hosts)

    File file_;
    File folder_;  // the folder of the name (POSIX hosts)
    Name name_;
    Name temporary_;
    Kind kind_ = Kind::unnamed;
    bool named_ = false;        // the name is this file's (until published, only in a direct file)
    bool published_ = false;    // complete under its name, and closed
    std::uint64_t device_ = 0;  // which file is ours
    std::uint64_t inode_ = 0;
#if defined(_WIN32)
    std::uint64_t inode_high_ = 0;  // the upper half of a 128-bit file id
#endif
};

struct NewFile::Created {
    NewFile file;
    Outcome outcome;
};

}  // namespace morvane
