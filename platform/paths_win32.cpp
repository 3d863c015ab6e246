// Windows implementation of platform/paths.h: paths are the host's own.
#include "platform/paths.h"

std::string HostPathFromWindows(std::string_view windowsPath) { return std::string(windowsPath); }

std::string WinePrefixFolder() { return {}; }
