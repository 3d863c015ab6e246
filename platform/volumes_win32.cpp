// Windows implementation of the project additions of platform/volumes.h; the rest of it
// is the system's own.
#include "platform/volumes.h"

#include <cstring>
#include <string>

BOOL GetDiskFreeInodesA(LPCSTR, PULARGE_INTEGER) {
    ::SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

namespace {

// The final path of the folder's handle as a path that the volume calls take: "C:\..."
// or "\\server\share\..." for a volume with a name of that kind, else the volume's own
// "\\?\Volume{...}\..." name. Empty when the folder cannot be opened or named.
std::string FinalPathOf(LPCSTR folder) {
    HANDLE handle = ::CreateFileA(folder, FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {};
    std::string path;
    for (const DWORD kind : {DWORD{VOLUME_NAME_DOS}, DWORD{VOLUME_NAME_GUID}}) {
        // Asked with room to spare; again with the room it asks for when that was short.
        std::string text(MAX_PATH, '\0');
        DWORD length =
            ::GetFinalPathNameByHandleA(handle, text.data(), static_cast<DWORD>(text.size()), kind);
        if (length >= text.size()) {
            text.assign(length + 1, '\0');
            length = ::GetFinalPathNameByHandleA(handle, text.data(),
                                                 static_cast<DWORD>(text.size()), kind);
        }
        if (length == 0 || length >= text.size()) continue;
        text.resize(length);
        if (kind == VOLUME_NAME_DOS) {
            // "\\?\C:\..." and "\\?\UNC\server\share\...", as other calls name them.
            if (text.rfind("\\\\?\\UNC\\", 0) == 0) {
                text = "\\\\" + text.substr(8);
            } else if (text.rfind("\\\\?\\", 0) == 0) {
                text = text.substr(4);
            }
        }
        path = text;
        break;
    }
    ::CloseHandle(handle);
    return path;
}

}  // namespace

BOOL GetFinalFolderPathA(LPCSTR lpPathName, LPSTR lpFinalPath, DWORD cchFinalPath) {
    if (!lpPathName || !lpFinalPath) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string folder = lpPathName;
    std::string final = FinalPathOf(folder.c_str());
    // A folder still to be made lies on the volume of the nearest one that exists.
    while (final.empty()) {
        while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
            folder.pop_back();
        const std::size_t last = folder.find_last_of("\\/");
        if (last == std::string::npos || last < 2) return FALSE;
        folder.resize(last);
        final = FinalPathOf((folder + "\\").c_str());
    }
    if (final.size() + 1 > cchFinalPath) {
        ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    std::memcpy(lpFinalPath, final.c_str(), final.size() + 1);
    return TRUE;
}
