// File services on Windows: the Win32 file functions, no C runtime in
// between, so no byte is added or dropped on the way. Names go to the wide
// (W) functions, in any script and of any length.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstdint>

#include "platform/file.hpp"
#include "platform/windows/names.hpp"

namespace morvane {

namespace {

constexpr DWORD share_reading = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The most bytes one ReadFile or WriteFile call moves.
constexpr std::size_t largest_call = 1u << 30;

}  // namespace

File File::open_for_reading(const char* name) {
    return File(::CreateFileW(wide_name(name).c_str(), GENERIC_READ, share_reading, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

std::optional<std::size_t> File::read(std::span<std::byte> buffer) {
    DWORD count = 0;
    const auto wanted = static_cast<DWORD>(buffer.size() < largest_call ? buffer.size() : largest_call);
    if (::ReadFile(handle_, buffer.data(), wanted, &count, nullptr)) {
        return count;
    }
    if (::GetLastError() == ERROR_BROKEN_PIPE) {
        return 0;  // the writing end of a pipe has closed: its end of file
    }
    return std::nullopt;
}

bool File::write_all(std::span<const std::byte> data) {
    while (!data.empty()) {
        DWORD count = 0;
        const auto wanted = static_cast<DWORD>(data.size() < largest_call ? data.size() : largest_call);
        if (!::WriteFile(handle_, data.data(), wanted, &count, nullptr) || count == 0) {
            return false;
        }
        data = data.subspan(count);
    }
    return true;
}

std::optional<std::uint64_t> File::size() const {
    LARGE_INTEGER size;
    if (::GetFileType(handle_) != FILE_TYPE_DISK || !::GetFileSizeEx(handle_, &size)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::optional<unsigned> File::permissions() const {
    return std::nullopt;  // a new file takes its folder's inherited permissions
}

bool File::preallocate(std::uint64_t) {
    return false;  // not done here: the file system finds space as writes come
}

bool File::set_size(std::uint64_t size) {
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    return ::SetFilePointerEx(handle_, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(handle_);
}

bool File::release(NativeHandle handle) { return ::CloseHandle(handle) != 0; }

}  // namespace morvane
