// Temporary folders and environment variables on Windows.
#include <windows.h>

#include <cstdlib>

#include "tests/support/temp_dir.h"

namespace testsupport {

namespace {

// The runtime's calls stop at MAX_PATH; the system's take any length in the form
// "\\?\<absolute path>".
void RemoveLongTree(const std::wstring& path) {
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring inner = path + L"\\" + name;
            SetFileAttributesW(inner.c_str(), FILE_ATTRIBUTE_NORMAL);
            const DWORD kind = entry.dwFileAttributes;
            if ((kind & FILE_ATTRIBUTE_DIRECTORY) && !(kind & FILE_ATTRIBUTE_REPARSE_POINT))
                RemoveLongTree(inner);
            else if (kind & FILE_ATTRIBUTE_DIRECTORY)
                RemoveDirectoryW(inner.c_str());
            else
                DeleteFileW(inner.c_str());
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_DIRECTORY);
    RemoveDirectoryW(path.c_str());
}

}  // namespace

void RemoveTree(const fs::path& folder) {
    std::error_code ignored;
    const fs::path absolute = fs::absolute(folder, ignored).make_preferred();
    if (!absolute.empty()) RemoveLongTree(L"\\\\?\\" + absolute.wstring());
}

TempDir::TempDir() {
    // A new name in the system's temporary folder: this process's number and a count,
    // taken again while the name exists.
    static unsigned count = 0;
    const fs::path base = fs::temp_directory_path();
    for (;;) {
        const std::string name = "talmo-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(++count) + "-" +
                                 std::to_string(GetTickCount() & 0xFFFF);
        path_ = (base / name).make_preferred();
        if (CreateDirectoryA(path_.string().c_str(), nullptr)) break;
        if (GetLastError() != ERROR_ALREADY_EXISTS) std::abort();
    }
}

void ScopedEnv::Set(const std::optional<std::string>& value) const {
    const bool set = value && !value->empty();
    _putenv_s(name_.c_str(), set ? value->c_str() : "");
    SetEnvironmentVariableA(name_.c_str(), set ? value->c_str() : nullptr);
}

}  // namespace testsupport
