// Windows: Wine's own calls, found at run time, since Windows itself has none.
#include <windows.h>

#include "tests/support/wine_paths.h"

namespace testsupport {

bool RunningUnderWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

std::optional<std::string> UnixPathOf(const fs::path& path) {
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
}

std::optional<fs::path> WindowsPathOf(const std::string& unixPath) {
    using ToDos = WCHAR*(CDECL*)(LPCSTR);
    const auto toDos = reinterpret_cast<ToDos>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name")));
    if (!toDos) return std::nullopt;
    WCHAR* dosName = toDos(unixPath.c_str());
    if (!dosName) return std::nullopt;
    fs::path result(std::wstring{dosName});
    HeapFree(GetProcessHeap(), 0, dosName);
    return result;
}

}  // namespace testsupport
