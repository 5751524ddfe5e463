// The output file's state on Windows (windows/new_file.cpp).
#pragma once

#include <cstdint>
#include <string>

namespace morvane {

struct NewFileHost {
    enum class Kind {
        unnamed,    // marked for the host to delete at close
        temporary,  // not marked: deleted by its temporary name
    };
    // Which file is ours: the volume's serial number and the file's id, 128
    // bits where the host gives them (ReFS needs all of them), else NTFS's
    // 64-bit index in the low half.
    struct Identity {
        std::uint64_t volume_serial = 0;
        std::uint64_t file_id_low = 0;
        std::uint64_t file_id_high = 0;
        bool operator==(const Identity&) const = default;
    };

    std::wstring name;       // a full path
    std::wstring temporary;  // a full path, empty once the file has left it
    Kind kind = Kind::unnamed;
    Identity identity;
    bool named = false;      // the name is this file's
    bool published = false;  // complete under its name, and closed
};

}  // namespace morvane
