// A model of the int 21h calls that the DOS host files make, for their tests
// on another host: drives with folders, files and devices in memory, and the
// calls as MS-DOS documents them, where DOSBox is more lenient: an open file
// can be neither renamed nor removed, a name ending in \ and a drive alone
// (C:) have no attributes, and a file opened for reading reports the "not
// written" bit (40h), never the device bit (80h). Names follow DOS's rules:
// upper case, cut to 8.3 without a word, one dot, none of " * + , : ; < = >
// ? [ ] | or a control character or blank. The host files reach it through
// platform/dos/calls.hpp built with MORVANE_DOS_MODEL naming this header.
// model.cpp also gives the buffers' memory (platform/memory.hpp), which on
// DOS comes from the program's segment (dos/memory.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/dos/calls.hpp"

namespace morvane::dos {

// The calls the host files make, as dos/calls.hpp declares them for DOS.
Result open(const char* name, std::uint8_t access);
Result create_new(const char* name);
bool close(Handle handle);
Result read(Handle handle, void* to, std::uint16_t count);
Result write(Handle handle, const void* from, std::uint16_t count);
bool seek(Handle handle, std::uint8_t from, std::uint32_t offset, std::uint32_t& position);
Result device_info(Handle handle);
Result attributes(const char* name);
Result rename(const char* from, const char* to);
bool current_folder_exists(std::uint8_t drive);
Result canonical_name(const char* name, char (&into)[canonical_room]);
bool remove(const char* name);

}  // namespace morvane::dos

namespace morvane::dos_model {

using dos::canonical_room;
using dos::Handle;

// DOS's error codes, as the model answers them.
enum Error : std::uint16_t {
    not_found = 2,
    path_not_found = 3,
    access_denied = 5,
    bad_handle = 6,
    bad_drive = 15,
    not_same_device = 17,
    file_exists = 80,
};

struct Node {
    bool folder = false;
    std::string data;
};

struct Drive {
    std::string current = "\\";  // the current folder, from the root
    bool read_only = false;
    int root_entries_left = 1000;  // a root folder's entries are few
};

struct OpenFile {
    std::string path;  // the canonical name, or the device's
    bool device = false;
    bool written = false;
    std::uint32_t position = 0;
};

struct Model {
    std::map<char, Drive> drives{{'C', {}}};
    char current_drive = 'C';
    std::map<std::string, Node> nodes;  // by canonical name: C:\SUB\OUT.TXT
    std::map<Handle, OpenFile> open;    // handles 0 to 4 are DOS's own
    std::string console;                // what went to standard output
    std::vector<std::uint16_t> console_writes;  // the size of each write to it
    std::vector<std::string> calls;     // each call that names a file: "create_new C:\OUT.TXT"
    std::vector<std::string> faults;    // each use of a call that DOS does not allow
    std::uint64_t free_bytes = UINT64_MAX;
    std::vector<std::uint16_t> file_reads;   // the count each read of a file asked for
    std::vector<std::uint16_t> file_writes;  // the size of each write to a file
    std::size_t reads_that_work = SIZE_MAX;  // reads of a file that succeed; the next fails

    // A call made to fail, as a program resident in DOS would fail it: the
    // call does nothing and answers "access denied". fail_call names the
    // call ("seek", "remove"), or is empty for every call but a message's
    // write; its uses are counted from 1, and fail_times of them in a row
    // fail from use fail_at on (0: none fails). uses counts them either way.
    std::string fail_call;
    std::size_t fail_at = 0;
    std::size_t fail_times = 1;
    std::size_t uses = 0;

    // Adds a folder or a file by its canonical name (C:\SUB), the folders on
    // its way included.
    void add_folder(const std::string& path);
    void add_file(const std::string& path, const std::string& data = "");
    bool has(const std::string& path) const { return nodes.count(path) != 0; }
    // The canonical names of everything below a folder (C:\SUB\), files and folders.
    std::set<std::string> names_under(const std::string& folder) const;
};

// The model the calls act on; each test sets up its own (reset()).
Model& model();
void reset();

}  // namespace morvane::dos_model
