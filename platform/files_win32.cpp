// Windows implementation of the project additions of platform/files.h; the rest of it
// is the system's own.
#include "platform/files.h"

#include <restartmanager.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

BOOL FolderAcceptsNewFiles(LPCSTR lpPathName) {
    if (!lpPathName) return FALSE;
    const DWORD attributes = ::GetFileAttributesA(lpPathName);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return FALSE;
    // The right to add a file, checked by the system against the folder's access list,
    // without making anything.
    HANDLE folder = ::CreateFileA(lpPathName, FILE_ADD_FILE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return FALSE;
    ::CloseHandle(folder);
    return TRUE;
}

namespace {

// The names of the programs that the Restart Manager says hold the file, joined by
// ", "; empty when it cannot tell (no session, or a system whose manager answers with
// no list, as Wine's does).
std::string HoldersOf(LPCSTR lpFileName) {
    std::wstring wide(MAX_PATH, L'\0');
    const int length = ::MultiByteToWideChar(CP_ACP, 0, lpFileName, -1, wide.data(),
                                             static_cast<int>(wide.size()));
    if (length <= 0) return {};
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (::RmStartSession(&session, 0, key) != ERROR_SUCCESS) return {};
    std::string names;
    LPCWSTR files[] = {wide.c_str()};
    UINT needed = 0;
    UINT count = 0;
    DWORD reasons = 0;
    if (::RmRegisterResources(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS &&
        ::RmGetList(session, &needed, &count, nullptr, &reasons) == ERROR_MORE_DATA) {
        std::vector<RM_PROCESS_INFO> holders(needed);
        count = needed;
        if (::RmGetList(session, &needed, &count, holders.data(), &reasons) == ERROR_SUCCESS) {
            for (UINT i = 0; i < count && i < holders.size(); ++i) {
                char name[CCH_RM_MAX_APP_NAME + 1] = {};
                if (::WideCharToMultiByte(CP_ACP, 0, holders[i].strAppName, -1, name, sizeof name,
                                          nullptr, nullptr) <= 1)
                    continue;
                names += (names.empty() ? "" : ", ") + std::string(name);
            }
        }
    }
    ::RmEndSession(session);
    return names;
}

}  // namespace

BOOL FileInUseBy(LPCSTR lpFileName, BOOL bRenamedOver, LPSTR lpHolder, DWORD cchHolder) {
    if (lpHolder && cchHolder > 0) lpHolder[0] = '\0';
    if (!lpFileName) return FALSE;
    // Opened as the rename that moves it away opens it (delete access, every sharing), the
    // name itself rather than what a link there leads to, and closed at once. A rename over
    // it fails while anybody has it open: then the open shares nothing, so that every
    // holder with access to its data stands in the way.
    const DWORD sharing = bRenamedOver ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE file = ::CreateFileA(lpFileName, DELETE, sharing, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        ::CloseHandle(file);
        return FALSE;
    }
    if (::GetLastError() != ERROR_SHARING_VIOLATION) return FALSE;
    if (lpHolder && cchHolder > 0) {
        const std::string names = HoldersOf(lpFileName);
        const std::size_t room = std::min<std::size_t>(names.size(), cchHolder - 1);
        names.copy(lpHolder, room);
        lpHolder[room] = '\0';
    }
    return TRUE;
}

BOOL NameMayBeTaken(LPCSTR lpFileName) { return lpFileName ? TRUE : FALSE; }

BOOL PathFitsTheSystem(LPCSTR lpPathName) {
    return lpPathName && std::strlen(lpPathName) < MAX_PATH ? TRUE : FALSE;
}
