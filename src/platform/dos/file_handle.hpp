// The handle of an open file on DOS: DOS's 16-bit file handle.
#pragma once

#include <cstdint>

namespace morvane {

using NativeHandle = std::uint16_t;
inline constexpr NativeHandle no_native_handle = 0xFFFF;

}  // namespace morvane
