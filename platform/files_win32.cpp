// Windows implementation of the project additions of platform/files.h; the rest of it
// is the system's own.
#include "platform/files.h"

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

void AdoptOwnerOf(HANDLE, LPCSTR) {}
