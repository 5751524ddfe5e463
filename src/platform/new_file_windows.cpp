// The output file on Windows: a temporary file in the output's folder, marked
// for the host to delete when its handle closes, so that a run that ends
// early in any way leaves nothing. Once complete it is unmarked and renamed
// to its name by a rename that fails if the name exists.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/long_paths.hpp"
#include "platform/new_file.hpp"
#include "platform/windows_names.hpp"

namespace morvane {

namespace {

HANDLE native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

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

}  // namespace

bool NewFile::name_is_taken(const char* name) {
    // Device names such as NUL exist only to an open; opening one for
    // reading, without waiting, changes nothing.
    const std::wstring wide = wide_name(name);
    const HANDLE probe =
        ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        ::CloseHandle(probe);
        return true;
    }
    // A folder, or a file this user may not read.
    return ::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

NewFile::Created NewFile::create(const char* name) {
    Created created{NewFile(), Outcome::failed};
    NewFile& out = created.file;
    // The rename needs the full path: a bare name would move the file into
    // the current folder.
    bool has_last_part = false;
    out.name_ = full_path(name, has_last_part);
    if (out.name_.empty() || !has_last_part) {
        return created;  // no last part: the name ends in a separator
    }
    out.kind_ = Kind::temporary;

    // The temporary name: the output's name and a tag, or the tag alone in
    // the same folder where that would be too long; in the long form where
    // its own length needs it, even if the output's name does not.
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; handle == INVALID_HANDLE_VALUE && attempt < 100; ++attempt) {
        wchar_t tag[32];
        std::swprintf(tag, 32, L".morvane-%06lx",
                      static_cast<unsigned long>((::GetCurrentProcessId() * 2654435761u + ::GetTickCount() + attempt) &
                                                 0xFFFFFF));
        out.temporary_ = temporary_beside(out.name_, tag);
        handle = ::CreateFileW(out.temporary_.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS &&
            ::GetLastError() != ERROR_ALREADY_EXISTS) {
            out.temporary_.clear();
            return created;
        }
    }
    if (handle == INVALID_HANDLE_VALUE) {
        out.temporary_.clear();
        return created;
    }
    out.file_ = File(reinterpret_cast<std::intptr_t>(handle));
    if (!mark_for_deletion(handle, true)) {
        return created;  // the destructor deletes it by its temporary name
    }
    out.kind_ = Kind::unnamed;  // the host deletes it at close
    created.outcome = Outcome::done;
    return created;
}

NewFile::Outcome NewFile::publish() {
    const HANDLE handle = native(file_.handle_);
    if (!mark_for_deletion(handle, false)) {
        return Outcome::failed;
    }
    const DWORD error = rename_no_replace(handle, name_);
    if (error != ERROR_SUCCESS) {
        mark_for_deletion(handle, true);
        return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? Outcome::name_taken : Outcome::failed;
    }
    temporary_.clear();
    named_ = true;
    if (!file_.close()) {
        return Outcome::failed;
    }
    published_ = true;
    return Outcome::done;
}

NewFile::~NewFile() {
    // A marked file goes with its handle. One that could not be marked is
    // deleted by its temporary name, which only this program uses.
    const bool unmarked = kind_ == Kind::temporary && !temporary_.empty();
    file_ = File();
    if (!published_ && unmarked) {
        ::DeleteFileW(temporary_.c_str());
    }
}

}  // namespace morvane
