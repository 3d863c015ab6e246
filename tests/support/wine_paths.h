// The two names of one file for a Windows test program that shares its process with
// host libraries: under Wine, Wine's odbc32 hands every call to the host's driver
// manager, which (with the drivers it loads) reads and writes files by their Unix
// names, while the test program reaches the same files by their Windows names. Wine's
// kernel32 converts between them (wine_get_unix_file_name / wine_get_dos_file_name),
// exactly as Wine maps its drives, whatever drive letters the prefix has.
//
// On Linux both names are the same; on Windows itself there is no Unix side and no
// conversion (nullopt).
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

namespace testsupport {

// The Unix name of a file that the Windows program names `path`. Its folder must
// exist; the file itself need not.
inline std::optional<std::string> UnixPathOf(const fs::path& path) {
#ifdef _WIN32
    using ToUnix = char*(CDECL*)(LPCWSTR);
    const auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!toUnix) return std::nullopt;
    std::error_code ignored;
    char* unixName = toUnix(fs::absolute(path, ignored).make_preferred().wstring().c_str());
    if (!unixName) return std::nullopt;
    std::string result = unixName;
    HeapFree(GetProcessHeap(), 0, unixName);
    return result;
#else
    return path.string();
#endif
}

// The Windows name of the file that the host names `unixPath` (an absolute path).
inline std::optional<fs::path> WindowsPathOf(const std::string& unixPath) {
#ifdef _WIN32
    using ToDos = WCHAR*(CDECL*)(LPCSTR);
    const auto toDos = reinterpret_cast<ToDos>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name")));
    if (!toDos) return std::nullopt;
    WCHAR* dosName = toDos(unixPath.c_str());
    if (!dosName) return std::nullopt;
    fs::path result(std::wstring{dosName});
    HeapFree(GetProcessHeap(), 0, dosName);
    return result;
#else
    return fs::path(unixPath);
#endif
}

}  // namespace testsupport
