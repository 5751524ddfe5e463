// The output file on DOS: created by DOS's create-new call, which never
// replaces anything, under a temporary name of MORVANE's own in the output's
// folder, and renamed to the output's name once complete; DOS's rename
// refuses a name that exists. A run that ends early, by a Ctrl-C included,
// leaves at most the temporary file, never a partial file under the name,
// but for the instant in which the output's name is tried (try_name): then
// an empty file of that name.
#include <cstring>

#include "platform/dos/calls.hpp"
#include "platform/new_file.hpp"

namespace morvane {

namespace {

// "MORVANE.$" and two letters or digits: a name that says whose it is, in
// 8.3 form, and far more of them than leftovers of stopped runs.
constexpr char temporary_stem[] = "MORVANE.$";
constexpr char temporary_symbols[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr int symbol_count = sizeof temporary_symbols - 1;
constexpr std::size_t temporary_size = sizeof temporary_stem - 1 + 2;  // the name in its folder

// A wildcard names no file to DOS's open, yet some DOS versions (DOSBox's
// among them) would create a file of that literal name.
bool has_wildcard(const char* name) {
    for (; *name != '\0'; ++name) {
        if (*name == '*' || *name == '?') {
            return true;
        }
    }
    return false;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// A drive alone (C:, its current folder) or a drive's root (\, C:\): DOS
// gives the attributes of neither.
bool names_a_drive(const char* name, std::size_t size) {
    return (size == 2 && name[1] == ':') || (size == 1 && is_separator(name[0])) ||
           (size == 3 && name[1] == ':' && is_separator(name[2]));
}

// Whether the drive of such a name exists: DOS names the current folder only
// of a drive that exists. Only a letter names a drive (@: is none, though
// its code is A's less one).
bool drive_exists(const char* name) {
    if (name[1] != ':') {
        return dos::current_folder_exists(0);
    }
    const unsigned letter = (static_cast<unsigned char>(name[0]) | 0x20u) - 'a';
    return letter < 26 && dos::current_folder_exists(static_cast<std::uint8_t>(letter + 1));
}

// A name ending in a separator names a folder (SUB\); DOS finds neither it
// nor its attributes by that form, so the name goes without the separator.
bool folder_exists(const char* name, std::size_t size) {
    char path[dos::longest_path + 1];
    if (size > sizeof path) {
        return false;
    }
    std::memcpy(path, name, size - 1);
    path[size - 1] = '\0';
    return dos::attributes(path).ok;
}

// Makes the output's name and removes it at once: DOS's own name rules,
// which differ between its versions, decide before a byte is converted
// whether the rename could give that name. A removal that fails is tried
// once more (as File's close is), since what it leaves is an empty file
// under the name; a drive that refuses both keeps it.
NewFile::Outcome try_name(const char* name) {
    const dos::Result made = dos::create_new(name);
    if (!made.ok) {
        return made.value == dos::file_exists ? NewFile::Outcome::name_taken : NewFile::Outcome::failed;
    }
    const bool closed = File::adopt(made.value).close();
    const bool removed = dos::remove(name) || dos::remove(name);
    return closed && removed ? NewFile::Outcome::done : NewFile::Outcome::failed;
}

}  // namespace

bool NewFile::name_is_taken(const char* name) {
    if (has_wildcard(name)) {
        return false;  // nothing can be opened by it; creating it is refused
    }
    // A file of any attribute, and a device name in any folder and with any
    // extension (NUL, CON, PRN, AUX, COM1, LPT1), opens for reading.
    const dos::Result opened = dos::open(name, 0);
    if (opened.ok) {
        dos::close(opened.value);
        return true;
    }
    // A folder does not open, but has attributes.
    const std::size_t size = std::strlen(name);
    if (names_a_drive(name, size)) {
        return drive_exists(name);
    }
    if (size > 0 && is_separator(name[size - 1])) {
        return folder_exists(name, size);
    }
    return dos::attributes(name).ok;
}

NewFile::Created NewFile::create(const char* name, unsigned) {
    Created created{NewFile(), Outcome::failed};
    NewFile& out = created.file;
    // The temporary name goes into the folder as DOS itself names it, which
    // fits wherever the folder exists, and is never the output's own name
    // in DOS's form (MORVANE.$000 is MORVANE.$00): the rename could not give
    // it.
    char canonical[dos::canonical_room];
    if (has_wildcard(name) || !dos::canonical_name(name, canonical).ok) {
        return created;
    }
    std::size_t folder = 0;
    for (std::size_t i = 0; canonical[i] != '\0'; ++i) {
        if (canonical[i] == '\\') {
            folder = i + 1;
        }
    }
    if (folder + temporary_size + 1 > sizeof out.host_.temporary) {
        return created;
    }
    if (const Outcome tried = try_name(name); tried != Outcome::done) {
        created.outcome = tried;
        return created;
    }
    char* const temporary = out.host_.temporary;
    std::memcpy(temporary, canonical, folder);
    std::memcpy(temporary + folder, temporary_stem, sizeof temporary_stem - 1);
    char* const tag = temporary + folder + sizeof temporary_stem - 1;
    tag[2] = '\0';
    for (int n = 0; n < symbol_count * symbol_count; ++n) {
        tag[0] = temporary_symbols[n / symbol_count];
        tag[1] = temporary_symbols[n % symbol_count];
        if (std::strcmp(temporary, canonical) == 0) {
            continue;
        }
        const dos::Result made = dos::create_new(temporary);
        if (made.ok) {
            out.file_ = File::adopt(made.value);
            out.host_.name = name;
            created.outcome = Outcome::done;
            return created;
        }
        // A file of the name answers "exists"; a folder of it something
        // else (DOSBox: "not found"), but has attributes. Any other failure
        // is the folder's: a read-only medium, a full root folder.
        if (made.value != dos::file_exists && !dos::attributes(temporary).ok) {
            break;
        }
    }
    temporary[0] = '\0';
    return created;
}

NewFile::Outcome NewFile::publish() {
    // DOS writes out what it holds of the file at its close; renaming a file
    // that is still open is not safe on every DOS.
    if (!file_.close()) {
        return Outcome::failed;
    }
    if (!dos::rename(host_.temporary, host_.name).ok) {
        return name_is_taken(host_.name) ? Outcome::name_taken : Outcome::failed;
    }
    host_.temporary[0] = '\0';
    return Outcome::done;
}

NewFile::~NewFile() {
    if (host_.temporary[0] == '\0') {
        return;
    }
    // Closed first: DOS removes no open file.
    file_ = File();
    dos::remove(host_.temporary);
}

}  // namespace morvane
