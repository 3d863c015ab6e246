// The Win32 types and constants that this kit's code is written against.
// Our own declarations, kept to what the programs use; on Linux the calls
// behind them are implemented in platform/ on POSIX and Qt.
#pragma once

#include <cstddef>
#include <cstdint>

using BOOL = int;
using BYTE = unsigned char;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using LONG = std::int32_t;
using INT_PTR = std::intptr_t;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPDWORD = DWORD*;
using HANDLE = void*;

inline constexpr BOOL FALSE = 0;
inline constexpr BOOL TRUE = 1;

// A module handle names the resource store of one program (see platform/resources.h).
class ResourceModule;
using HINSTANCE = ResourceModule*;
using HMODULE = HINSTANCE;

// Opaque handles of the user interface; the toolkit layer defines what they point at.
struct HICON__;
using HICON = HICON__*;

struct _SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = _SECURITY_ATTRIBUTES*;

inline constexpr std::size_t MAX_PATH = 260;
