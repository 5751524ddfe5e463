// The output file on DOS: created by DOS's create-new call, which never
// replaces anything, under a temporary name of MORVANE's own in the output's
// folder, and renamed to the output's name once complete; DOS's rename
// refuses a name that exists. A run that ends early, by a Ctrl-C included,
// leaves at most the temporary file, never a partial file under the name.
#include <cstring>

#include "platform/dos_calls.hpp"
#include "platform/new_file.hpp"

namespace morvane {

namespace {

// "MORVANE.$" and two digits: a name that says whose it is, in 8.3 form.
constexpr char temporary_stem[] = "MORVANE.$";
constexpr int temporary_tries = 100;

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

// DOS folds letter case in names.
bool same_name(const char* a, const char* b) {
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    for (; upper(*a) == upper(*b); ++a, ++b) {
        if (*a == '\0') {
            return true;
        }
    }
    return false;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The length of the name's folder part: up to its last separator or drive
// colon, 0 for a name in the current folder.
std::size_t folder_size(const char* name) {
    std::size_t size = 0;
    for (std::size_t i = 0; name[i] != '\0'; ++i) {
        if (is_separator(name[i]) || name[i] == ':') {
            size = i + 1;
        }
    }
    return size;
}

// A name ending in a separator names a folder (SUB\, C:\, \); DOS finds
// neither it nor its attributes by that form, so the name goes without the
// separator, and a root stands for itself.
bool folder_exists(const char* name, std::size_t size) {
    char path[dos::longest_path + 1];
    if (size > dos::longest_path) {
        return false;
    }
    std::memcpy(path, name, size);
    path[size] = '\0';
    const bool root = size == 1 || (size == 3 && path[1] == ':');
    if (root) {
        // A root exists where its drive does: DOS names the drive's current
        // folder only for a drive that exists.
        const std::uint8_t drive = size == 1 ? 0 : static_cast<std::uint8_t>((path[0] | 0x20) - 'a' + 1);
        return dos::current_folder_exists(drive);
    }
    path[size - 1] = '\0';
    return dos::attributes(path).ok;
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
    if (size > 0 && is_separator(name[size - 1])) {
        return folder_exists(name, size);
    }
    return dos::attributes(name).ok;
}

NewFile::Created NewFile::create(const char* name, unsigned) {
    Created created{NewFile(), Outcome::failed};
    NewFile& out = created.file;
    const std::size_t folder = folder_size(name);
    if (has_wildcard(name) || name[folder] == '\0' || folder + sizeof temporary_stem + 2 > sizeof out.host_.temporary) {
        return created;
    }
    std::memcpy(out.host_.temporary, name, folder);
    char* const stem = out.host_.temporary + folder;
    std::memcpy(stem, temporary_stem, sizeof temporary_stem - 1);
    char* const digits = stem + sizeof temporary_stem - 1;
    for (int n = 0; n < temporary_tries; ++n) {
        digits[0] = static_cast<char>('0' + n / 10);
        digits[1] = static_cast<char>('0' + n % 10);
        digits[2] = '\0';
        if (same_name(out.host_.temporary, name)) {
            continue;  // the output's own name: the rename could not give it
        }
        const dos::Result made = dos::create_new(out.host_.temporary);
        if (made.ok) {
            out.file_ = File::adopt(made.value);
            out.host_.name = name;
            created.outcome = Outcome::done;
            return created;
        }
        if (made.value != dos::file_exists) {
            break;  // no such folder or drive, a read-only medium, a full root folder
        }
    }
    out.host_.temporary[0] = '\0';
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
    published_ = true;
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
