#pragma once
// The operating system's handle to an open kernel object (file, socket, process).
namespace fw::sys {

#ifdef _WIN32
using NativeHandle = void*;
inline constexpr NativeHandle kNoHandle = nullptr;
#else
using NativeHandle = int;
inline constexpr NativeHandle kNoHandle = -1;
#endif

}  // namespace fw::sys
