// The C runtime's files on Windows paths, and how such a path names a host file.
//
// Paths are taken in their Windows form, as the programs compose them, and mapped
// to the host the way Wine lays a Windows drive out:
//   - drive c: (either case) is $WINEPREFIX/drive_c, WINEPREFIX defaulting to
//     $HOME/.wine; any other drive x: is $WINEPREFIX/dosdevices/x:;
//   - '\' and '/' both separate; '.' and '..' steps are resolved lexically, never
//     above the drive's root, as Win32 does before a path reaches the file system;
//   - a path that starts with '/' is a host path and is used as it is;
//   - letter case is kept as written.
// The host form may be of any length.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/win32.h"

// The host path that the Windows path names.
std::string HostPathFromWindows(std::string_view windowsPath);

// fopen on a Windows path, with the runtime library's modes: "r", "w" or "a",
// optionally "+", and "b" (raw bytes) or "t" (text, the default). Text mode works
// as on Windows: a written LF becomes CR LF, a read CR LF becomes LF and Ctrl-Z
// ends the text. Text mode with "+" is not supported (NULL, errno EINVAL).
// A folder is never opened, in any mode: NULL with errno EACCES, as on Windows.
// The stream is closed with fclose, whose result reports a failed close.
FILE* OpenCrtFile(LPCSTR path, LPCSTR mode);
