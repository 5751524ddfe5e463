// The handle of an open file on Windows: a HANDLE, which is a void*, named
// here without the whole of <windows.h>.
#pragma once

#include <cstdint>

namespace morvane {

using NativeHandle = void*;
// INVALID_HANDLE_VALUE, what CreateFileW returns when it fails.
inline const NativeHandle no_native_handle = reinterpret_cast<NativeHandle>(std::intptr_t{-1});

}  // namespace morvane
