// How a Windows path, as the programs compose it, names a host file.
//
// Paths are taken in their Windows form and mapped to the host the way Wine lays a
// Windows drive out:
//   - drive c: (either case) is $WINEPREFIX/drive_c, WINEPREFIX defaulting to
//     $HOME/.wine; any other drive x: is $WINEPREFIX/dosdevices/x:;
//   - '\' and '/' both separate; '.' and '..' steps are resolved lexically, never
//     above the drive's root, as Win32 does before a path reaches the file system;
//   - a path that starts with '/' is a host path and is used as it is;
//   - letter case is kept as written.
// The host form may be of any length. On Windows a path is the system's own.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32.h"

// The host path that the Windows path names.
std::string HostPathFromWindows(std::string_view windowsPath);

// The Wine prefix folder, which holds drive c: ($WINEPREFIX, or $HOME/.wine); empty on
// Windows, which has none.
std::string WinePrefixFolder();
