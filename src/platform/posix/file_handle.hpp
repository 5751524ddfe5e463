// The handle of an open file on POSIX hosts: its file descriptor.
#pragma once

namespace morvane {

using NativeHandle = int;
inline constexpr NativeHandle no_native_handle = -1;

}  // namespace morvane
