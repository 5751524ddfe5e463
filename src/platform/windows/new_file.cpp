// The output file on Windows: a temporary file in the output's folder, marked
// for the host to delete when its handle closes, so that a run that ends
// early in any way leaves nothing. Once complete it is unmarked and
// renamed to its name by a rename that fails if the name exists.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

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

// Deletes what full_name names only if it is the file identity says. The
// check and the deletion go through one handle, opened on the name itself
// (a link is not followed), so nothing put there meanwhile is touched.
void delete_if_same(const std::wstring& full_name, const Identity& identity) {
    const HANDLE handle = ::CreateFileW(full_name.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return;
    }
    Identity found;
    if (identify(handle, found) && found == identity) {
        mark_for_deletion(handle, true);
    }
    ::CloseHandle(handle);
}

}  // namespace

bool NewFile::name_is_taken(const char* name) {
    const std::wstring wide = wide_name(name);
    constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // The name itself, whatever it is: a symbolic link or junction is opened
    // as such, not followed, so that one whose target is missing counts too;
    // a folder opens with backup semantics. Only attributes are asked for.
    HANDLE probe = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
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

    // The temporary name: the output's name and a tag, or the tag alone in
    // the same folder where that would be too long; in the long form where
    // its own length needs it, even if the output's name does not.
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; handle == INVALID_HANDLE_VALUE && attempt < temporary_name_tries; ++attempt) {
        wchar_t tag[32];
        std::swprintf(tag, 32, L".morvane-%06lx",
                      static_cast<unsigned long>((::GetCurrentProcessId() * 2654435761u + ::GetTickCount() + attempt) &
                                                 0xFFFFFF));
        host.temporary = temporary_beside(host.name, tag);
        handle = ::CreateFileW(host.temporary.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS &&
            ::GetLastError() != ERROR_ALREADY_EXISTS) {
            host.temporary.clear();
            return created;
        }
    }
    if (handle == INVALID_HANDLE_VALUE) {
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
    created.outcome = Outcome::done;
    return created;
}

NewFile::Outcome NewFile::publish() {
    const HANDLE handle = file_.native_handle();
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
    named_ = true;
    if (!file_.close()) {
        return Outcome::failed;
    }
    published_ = true;
    return Outcome::done;
}

NewFile::~NewFile() {
    // A marked file goes with its handle. One that could not be marked is
    // deleted by its temporary name, and one whose close failed after the
    // rename by its name, each only if the name still holds this file.
    file_ = File();
    if (published_) {
        return;
    }
    if (host_.kind == NewFileHost::Kind::temporary && !host_.temporary.empty()) {
        delete_if_same(host_.temporary, host_.identity);
    }
    if (named_) {
        delete_if_same(host_.name, host_.identity);
    }
}

}  // namespace morvane
