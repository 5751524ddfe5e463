// The output file on Windows: a temporary file in the output's folder, marked
// for the host to delete when its handle closes, so that a run that ends
// early in any way leaves nothing. Once complete it is unmarked and
// renamed to its name by a rename that fails if the name exists.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/windows/long_paths.hpp"
#include "platform/new_file.hpp"
#include "platform/windows/names.hpp"

namespace morvane {

namespace {

bool mark_for_deletion(HANDLE handle, bool delete_it) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = delete_it ? TRUE : FALSE;
    return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// A rename of the open file to full_name that never replaces anything.
DWORD rename_no_replace(HANDLE handle, const std::wstring& full_name) {
    std::vector<unsigned char> bytes(sizeof(FILE_RENAME_INFO) + sizeof(WCHAR) * (full_name.size() + 1));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(bytes.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(sizeof(WCHAR) * full_name.size());
    std::copy(full_name.begin(), full_name.end(), info->FileName);
    info->FileName[full_name.size()] = L'\0';
    if (::SetFileInformationByHandle(handle, FileRenameInfo, info, static_cast<DWORD>(bytes.size()))) {
        return ERROR_SUCCESS;
    }
    return ::GetLastError();
}

using Identity = NewFileHost::Identity;

// Which file a handle is.
bool identify(HANDLE handle, Identity& identity) {
    FILE_ID_INFO id{};
    if (::GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
        std::uint64_t half[2];
        static_assert(sizeof half == sizeof id.FileId.Identifier);
        std::memcpy(half, id.FileId.Identifier, sizeof half);
        identity = {id.VolumeSerialNumber, half[0], half[1]};
        return true;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(handle, &information)) {
        return false;
    }
    identity = {information.dwVolumeSerialNumber,
                static_cast<std::uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow, 0};
    return true;
}

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens what full_name names itself, whatever it is: a link is not followed,
// a folder opens with backup semantics.
HANDLE open_name(const std::wstring& full_name, DWORD access) {
    return ::CreateFileW(full_name.c_str(), access, share_all, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Deletes what full_name names only if it is the file identity says. The
// check and the deletion go through one handle, opened on the name itself,
// so nothing put there meanwhile is touched.
void delete_if_same(const std::wstring& full_name, const Identity& identity) {
    const HANDLE handle = open_name(full_name, DELETE | FILE_READ_ATTRIBUTES);
    if (handle == INVALID_HANDLE_VALUE) {
        return;
    }
    Identity found;
    if (identify(handle, found) && found == identity) {
        mark_for_deletion(handle, true);
    }
    ::CloseHandle(handle);
}

// The answer NtCreateFile gives for a name that exists.
constexpr NTSTATUS name_collision = static_cast<NTSTATUS>(0xC0000035);  // STATUS_OBJECT_NAME_COLLISION

// A fresh tag for a temporary name: ".morvane-" and six hexadecimal digits.
std::wstring fresh_tag(unsigned attempt) {
    wchar_t tag[32];
    std::swprintf(tag, 32, L".morvane-%06lx",
                  static_cast<unsigned long>((::GetCurrentProcessId() * 2654435761u + ::GetTickCount() + attempt) &
                                             0xFFFFFF));
    return tag;
}

// Tries fresh temporary names beside full_name, one after another, with
// make(name) until it gives anything but "exists", and returns what it gave
// last. Each is the output's name and a tag, or the tag alone where that
// would be too long, counted in characters or refused by the host: a host
// reports a name too long in its own way (Wine as "not found"), so any
// refusal of the longer form is tried once more with the tag alone, and
// tag_alone then tells so.
template <typename Make>
DWORD make_fresh_name(const std::wstring& full_name, bool& tag_alone, Make make) {
    const std::size_t tag_size = fresh_tag(0).size();
    tag_alone = !tag_fits(full_name, tag_size);
    DWORD error = ERROR_FILE_EXISTS;
    for (unsigned attempt = 0; attempt < temporary_name_tries; ++attempt) {
        error = make(temporary_beside(full_name, fresh_tag(attempt), tag_alone));
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
            continue;
        }
        if (error == ERROR_SUCCESS || tag_alone) {
            return error;
        }
        tag_alone = true;
    }
    return error;
}

// Creates name, as it is (no rule of Win32 paths applied to it), in the
// folder open as folder, for the host to delete when made closes.
NTSTATUS create_in(HANDLE folder, std::wstring_view name, bool as_folder, HANDLE& made) {
    if (name.size() > 0x7FFF) {
        return static_cast<NTSTATUS>(0xC0000106);  // STATUS_NAME_TOO_LONG: no host has names this long
    }
    UNICODE_STRING text;
    text.Buffer = const_cast<PWSTR>(name.data());
    text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK io{};
    return ::NtCreateFile(&made, DELETE | SYNCHRONIZE | (as_folder ? FILE_TRAVERSE : FILE_READ_ATTRIBUTES), &attributes,
                          &io, nullptr, FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE,
                          (as_folder ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE) | FILE_DELETE_ON_CLOSE |
                              FILE_SYNCHRONOUS_IO_NONALERT,
                          nullptr, 0);
}

// Whether a file of full_name's own name can exist in its folder, found out
// without putting anything under that name: its length is checked against
// the longest name the volume of beside (a file in that folder) reports,
// and a fresh folder of the program's own is made beside it and given a
// file of that very name, so that every rule the file system has on names
// (their length, in its own units, and their characters) is applied to it.
// The folder and the file are made for the host to delete when their
// handles close, which is at once. Where no folder can be made, the length
// check alone answers.
bool name_can_exist(const std::wstring& full_name, HANDLE beside) {
    const std::size_t last_part = full_name.find_last_of(L'\\') + 1;
    const std::wstring_view name = std::wstring_view(full_name).substr(last_part);
    DWORD longest = 0;
    if (::GetVolumeInformationByHandleW(beside, nullptr, 0, nullptr, &longest, nullptr, nullptr, 0) &&
        name.size() > longest) {
        return false;
    }
    const HANDLE folder = ::CreateFileW(full_name.substr(0, last_part).c_str(), FILE_TRAVERSE | SYNCHRONIZE, share_all,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        return true;
    }
    bool can_exist = true;
    HANDLE probe_folder = nullptr;
    NTSTATUS made = name_collision;
    for (unsigned attempt = 0; made == name_collision && attempt < temporary_name_tries; ++attempt) {
        made = create_in(folder, fresh_tag(attempt).substr(1), true, probe_folder);
    }
    if (NT_SUCCESS(made)) {
        HANDLE probe = nullptr;
        can_exist = NT_SUCCESS(create_in(probe_folder, name, false, probe));
        if (can_exist) {
            ::CloseHandle(probe);  // first, so that the folder is empty when it goes
        }
        ::CloseHandle(probe_folder);
    }
    ::CloseHandle(folder);
    return can_exist;
}

// Moves the file open as handle, another program's found under the output's
// name full_name, to a fresh temporary name beside it, never deleting it.
void move_off(HANDLE handle, const std::wstring& full_name) {
    bool tag_alone = false;
    make_fresh_name(full_name, tag_alone, [&](const std::wstring& fresh) { return rename_no_replace(handle, fresh); });
}

// What full_name holds once the program's file has been renamed to it: the
// file identity says, or another, which is then moved off the name; unknown
// where that cannot be found out. The name itself is opened, as
// delete_if_same opens it, first for its attributes only, which the share
// mode of the program's own handle allows.
enum class Holder { ours, other, unknown };
Holder holder_of(const std::wstring& full_name, const Identity& identity) {
    const HANDLE handle = open_name(full_name, FILE_READ_ATTRIBUTES);
    if (handle == INVALID_HANDLE_VALUE) {
        return Holder::unknown;
    }
    Identity found;
    const bool identified = identify(handle, found);
    ::CloseHandle(handle);
    if (!identified) {
        return Holder::unknown;
    }
    if (found == identity) {
        return Holder::ours;
    }
    // Moved by a handle that is the file just seen, opened anew to be allowed to.
    const HANDLE other = open_name(full_name, DELETE | FILE_READ_ATTRIBUTES);
    if (other != INVALID_HANDLE_VALUE) {
        Identity again;
        if (identify(other, again) && again == found) {
            move_off(other, full_name);
        }
        ::CloseHandle(other);
    }
    return Holder::other;
}

// True if something of the name (as the W functions take it) exists.
bool is_taken(const std::wstring& wide) {
    // The name itself, whatever it is: a symbolic link or junction is opened
    // as such, not followed, so that one whose target is missing counts too;
    // a folder opens with backup semantics. Only attributes are asked for.
    HANDLE probe = open_name(wide, FILE_READ_ATTRIBUTES);
    if (probe == INVALID_HANDLE_VALUE) {
        // Device names such as NUL or CON exist only to an open, and CON
        // opens only for reading or writing; opening one for reading,
        // without waiting, changes nothing.
        probe = ::CreateFileW(wide.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    }
    if (probe != INVALID_HANDLE_VALUE) {
        ::CloseHandle(probe);
        return true;
    }
    // A file this user may not open at all.
    if (::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return true;
    }
    // Last, the folder's own entry, found by a search for exactly the name.
    // Wine opens no symbolic link itself and hides one whose target is
    // missing from every call above and from the search too, which then ends
    // in "no more files" where a name that is not there ends in "not found".
    // Windows ends a search for a missing name in "not found", so counting
    // "no more files" as taken can only ever refuse a name, never allow one.
    const std::size_t last_part = wide.find_last_of(L"\\/") + 1;  // 0 if there is no separator
    if (wide.find_first_of(L"*?<>\"", last_part) != std::wstring::npos) {
        return false;  // a pattern, not a name: no file has it
    }
    WIN32_FIND_DATAW entry;
    const HANDLE search = ::FindFirstFileExW(wide.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (search != INVALID_HANDLE_VALUE) {
        ::FindClose(search);
        return true;
    }
    return ::GetLastError() == ERROR_NO_MORE_FILES;
}

}  // namespace

bool NewFile::name_is_taken(const char* name) { return is_taken(wide_name(name)); }

NewFile::Created NewFile::create(const char* name, unsigned) {  // the folder's inherited permissions
    Created created{NewFile(), Outcome::failed};
    NewFile& out = created.file;
    // The rename needs the full path: a bare name would move the file into
    // the current folder.
    bool has_last_part = false;
    NewFileHost& host = out.host_;
    host.name = full_path(name, has_last_part);
    if (host.name.empty() || !has_last_part) {
        return created;  // no last part: the name ends in a separator
    }
    host.kind = NewFileHost::Kind::temporary;

    // The temporary name (see make_fresh_name), in the long form where its
    // own length needs it, even if the output's name does not.
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool tag_alone = false;
    const DWORD error = make_fresh_name(host.name, tag_alone, [&](const std::wstring& temporary) {
        host.temporary = temporary;
        handle = ::CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        return handle == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
    });
    if (error != ERROR_SUCCESS) {
        host.temporary.clear();
        return created;
    }
    out.file_ = File::adopt(handle);
    if (mark_for_deletion(handle, true)) {
        host.kind = NewFileHost::Kind::unnamed;  // the host deletes it at close
    }
    // Which file it is, so that nothing else is ever deleted in its place.
    if (!identify(handle, host.identity)) {
        return created;  // should it be unmarked as well, it is left rather than risk another file
    }
    if (host.kind != NewFileHost::Kind::unnamed) {
        return created;  // the destructor deletes it by its temporary name
    }
    // A temporary name of the tag alone has none of the output's name, so
    // whether that name can exist is found out before a byte is written.
    if (tag_alone && !name_can_exist(host.name, handle)) {
        return created;
    }
    created.outcome = Outcome::done;
    return created;
}

NewFile::Outcome NewFile::publish() {
    const HANDLE handle = file_.native_handle();
    // Wine's rename that must not replace misses a symbolic link whose
    // target is missing, which is_taken finds: one made at the name during
    // the run is not replaced, unless it comes between this look and the
    // rename.
    if (is_taken(host_.name)) {
        return Outcome::name_taken;  // the file is still marked, and goes with its handle
    }
    // Should the close after the rename fail, the destructor deletes the
    // file under its name, once it has made sure that the name is still
    // this file's (see delete_if_same). Nothing is forced to the medium
    // first, as no copy does: that would cost the time the medium takes.
    if (!mark_for_deletion(handle, false)) {
        return Outcome::failed;
    }
    const DWORD error = rename_no_replace(handle, host_.name);
    if (error != ERROR_SUCCESS) {
        if (!mark_for_deletion(handle, true)) {
            host_.kind = NewFileHost::Kind::temporary;  // the destructor deletes it by its temporary name
        }
        return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? Outcome::name_taken : Outcome::failed;
    }
    host_.temporary.clear();
    host_.named = true;
    // The rename goes by the file's handle, so the name holds this file,
    // except under Wine, which renames whatever is at the temporary name by
    // then: a file that a Linux program put there is moved off the name
    // again, never deleted, and this one, which has lost its name, goes with
    // its handle.
    switch (holder_of(host_.name, host_.identity)) {
        case Holder::ours:
            break;
        case Holder::other:
            host_.named = false;
            return Outcome::failed;
        case Holder::unknown:
            return Outcome::failed;  // the destructor looks again, and deletes it if it is this file
    }
    if (!file_.close()) {
        return Outcome::failed;
    }
    host_.published = true;
    return Outcome::done;
}

NewFile::~NewFile() {
    // A marked file goes with its handle. One that could not be marked is
    // deleted by its temporary name, and one whose close failed after the
    // rename by its name, each only if the name still holds this file.
    file_ = File();
    if (host_.published) {
        return;
    }
    if (host_.kind == NewFileHost::Kind::temporary && !host_.temporary.empty()) {
        delete_if_same(host_.temporary, host_.identity);
    }
    if (host_.named) {
        delete_if_same(host_.name, host_.identity);
    }
}

}  // namespace morvane
