// The conversion on Windows with one host call made to fail, for
// tests/windows/run_table.sh to run under Wine:
//   new_file_faults MODE INPUT OUTPUT
//   close              closing it fails, after it has taken its name
//   close-replaced     the same, and another file is at the name by then
//                      (the program's own moved to OUTPUT.moved)
//   taken-at-rename    another file is created at OUTPUT just before the
//                      rename that publishes
//   rename-and-mark    that rename fails, and so does marking the file for
//                      deletion again after it
//   no-probe-folder    no folder can be made (NtCreateFile refuses), as
//                      where the user may create files but not folders
// The program's calls reach the host through this executable's import
// table; the entries of the calls under test are pointed here.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <winternl.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "convert_file.hpp"
#include "platform/windows/names.hpp"

namespace {

using CloseHandleCall = BOOL(WINAPI*)(HANDLE);
using SetInformationCall = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
using CreateCall = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG,
                                    ULONG, ULONG, ULONG, PVOID, ULONG);

CloseHandleCall real_close = nullptr;
SetInformationCall real_set_information = nullptr;
CreateCall real_create = nullptr;
HANDLE renamed = nullptr;  // the handle the program renamed by
std::wstring output;
bool fail_close = false;
bool replace_at_close = false;
bool take_at_rename = false;
bool fail_rename_and_mark = false;
bool rename_failed = false;  // and the next mark for deletion is to fail

// Points every import entry of function in this executable at replacement;
// returns what the entries held.
void* redirect_import(const char* function, void* replacement) {
    auto* const base = reinterpret_cast<unsigned char*>(::GetModuleHandleW(nullptr));
    const auto* const dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* const headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    void* original = nullptr;
    for (auto* library = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         library->Name != 0; ++library) {
        auto* name = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
        auto* entry = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
        for (; name->u1.AddressOfData != 0; ++name, ++entry) {
            if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal)) {
                continue;
            }
            const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + name->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), function) != 0) {
                continue;
            }
            DWORD protection = 0;
            ::VirtualProtect(&entry->u1.Function, sizeof entry->u1.Function, PAGE_READWRITE, &protection);
            original = reinterpret_cast<void*>(entry->u1.Function);
            entry->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            ::VirtualProtect(&entry->u1.Function, sizeof entry->u1.Function, protection, &protection);
        }
    }
    return original;
}

// Writes a file of five bytes, "other", at the output's name.
void put_other_file() {
    const HANDLE other = ::CreateFileW(output.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    DWORD written = 0;
    ::WriteFile(other, "other", 5, &written, nullptr);
    real_close(other);
}

BOOL WINAPI noting_set_information(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information,
                                   DWORD size) {
    if (kind == FileRenameInfo && take_at_rename) {
        take_at_rename = false;
        put_other_file();
    }
    if (kind == FileRenameInfo && fail_rename_and_mark) {
        fail_rename_and_mark = false;
        rename_failed = true;
        ::SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (kind == FileDispositionInfo && rename_failed &&
        static_cast<const FILE_DISPOSITION_INFO*>(information)->DeleteFile) {
        rename_failed = false;
        ::SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const BOOL done = real_set_information(handle, kind, information, size);
    if (kind == FileRenameInfo && done) {
        renamed = handle;
    }
    return done;
}

// Refuses every folder, as a folder's permissions can; makes anything else.
NTSTATUS NTAPI folderless_create(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                 PIO_STATUS_BLOCK status, PLARGE_INTEGER size, ULONG file_attributes, ULONG share,
                                 ULONG disposition, ULONG options, PVOID extended, ULONG extended_size) {
    if ((options & FILE_DIRECTORY_FILE) != 0 && disposition == FILE_CREATE) {
        return static_cast<NTSTATUS>(0xC0000022);  // STATUS_ACCESS_DENIED
    }
    return real_create(handle, access, attributes, status, size, file_attributes, share, disposition, options,
                       extended, extended_size);
}

// Closes for real, then, for the renamed file in the close modes, reports a
// failure.
BOOL WINAPI failing_close(HANDLE handle) {
    const BOOL closed = real_close(handle);
    if (!fail_close || handle != renamed || !closed) {
        return closed;
    }
    renamed = nullptr;
    if (replace_at_close) {
        const std::wstring moved = output + L".moved";
        ::MoveFileW(output.c_str(), moved.c_str());
        put_other_file();
    }
    ::SetLastError(ERROR_NETNAME_DELETED);
    return FALSE;
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
    if (argc != 4) {
        std::fputs("usage: new_file_faults close|close-replaced|taken-at-rename|rename-and-mark|no-probe-folder INPUT OUTPUT\n",
                   stderr);
        return 2;
    }
    const std::wstring mode = argv[1];
    output = argv[3];
    if (mode == L"close" || mode == L"close-replaced" || mode == L"taken-at-rename" || mode == L"rename-and-mark") {
        fail_close = mode == L"close" || mode == L"close-replaced";
        replace_at_close = mode == L"close-replaced";
        take_at_rename = mode == L"taken-at-rename";
        fail_rename_and_mark = mode == L"rename-and-mark";
        real_set_information = reinterpret_cast<SetInformationCall>(
            redirect_import("SetFileInformationByHandle", reinterpret_cast<void*>(&noting_set_information)));
        real_close =
            reinterpret_cast<CloseHandleCall>(redirect_import("CloseHandle", reinterpret_cast<void*>(&failing_close)));
        if (real_set_information == nullptr || real_close == nullptr) {
            std::fputs("new_file_faults: the calls are not imported\n", stderr);
            return 2;
        }
    } else if (mode == L"no-probe-folder") {
        real_create = reinterpret_cast<CreateCall>(
            redirect_import("NtCreateFile", reinterpret_cast<void*>(&folderless_create)));
        if (real_create == nullptr) {
            std::fputs("new_file_faults: NtCreateFile is not imported\n", stderr);
            return 2;
        }
    } else {
        std::fputs("new_file_faults: no such mode\n", stderr);
        return 2;
    }
    morvane::convert_file(morvane::narrow_name(argv[2]).c_str(), morvane::narrow_name(argv[3]).c_str());
    return 0;
}
