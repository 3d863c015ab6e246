// Resources of a program's own module: the string table and the named blobs, with
// the results of the Win32 calls of the same names.
#pragma once

#include "platform/resource_module.h"
#include "platform/win32.h"

#include <string>

// The file version in the module's version block, as "1.0.0.1"; empty when the module
// has no version block.
std::string ModuleFileVersion(HINSTANCE module);

// On Windows <windows.h> declares all that follows.
#ifndef _WIN32

// A found resource, and a loaded one (see platform/resource_module.h).
using HRSRC = const ResourceBlob*;
using HGLOBAL = const LoadedResource*;

HRSRC FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType);
HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo);
DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo);
LPCVOID LockResource(HGLOBAL hResData);

// Copies entry uID into the buffer: at most cchBufferMax - 1 bytes, NULs inside
// the text kept, then one NUL, and nothing after it. A missing or empty entry, or
// a buffer of no size, writes nothing and returns 0. Returns the bytes copied.
int LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax);

#endif  // !_WIN32
