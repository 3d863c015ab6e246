// POSIX implementation of platform/files.h.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/posix_internal.h"

namespace {

// The errors of a link that the file system or the kernel refuses to make, where a
// rename still works: FAT and some network file systems have no hard links (EPERM,
// EOPNOTSUPP, ENOSYS through FUSE), the protected-hardlinks rule refuses a link to
// another user's file (EPERM), and a file may have as many links as it can take.
bool LinkRefused(int error) {
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK;
}

// A rename that refuses an existing name, by looking at the name first: as close as a
// file system with neither RENAME_NOREPLACE nor hard links allows.
bool RenameIfFree(const std::string& from, const std::string& to) {
    struct stat st {};
    if (lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return rename(from.c_str(), to.c_str()) == 0;
}

// A file system without RENAME_NOREPLACE: a hard link refuses an existing name just
// as well. Folders cannot be linked; for them the name is tested first.
bool RenameByLink(const std::string& from, const std::string& to) {
    struct stat st {};
    if (lstat(from.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) return RenameIfFree(from, to);
    if (linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0)
        return LinkRefused(errno) && RenameIfFree(from, to);
    unlink(from.c_str());
    return true;
}

// rename that never replaces.
bool RenameNoReplace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    return RenameByLink(from, to);
}

// Makes a change of names in the folder durable: the names are kept by the folder,
// which the file's own flush does not write. A file system that cannot flush a folder
// (EINVAL, as fsync answers for what does not support it, or EROFS, EOPNOTSUPP) keeps
// its names its own way: the change has happened and is no failure.
bool SyncFolderOf(const std::string& host) {
    std::string folder = std::filesystem::path(host).parent_path().string();
    if (folder.empty()) folder = ".";
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = fsync(fd) == 0 || errno == EINVAL || errno == EROFS || errno == EOPNOTSUPP;
    close(fd);
    return synced;
}

bool SyncFoldersOf(const std::string& first, const std::string& second) {
    namespace fs = std::filesystem;
    if (!SyncFolderOf(first)) return false;
    return fs::path(first).parent_path() == fs::path(second).parent_path() || SyncFolderOf(second);
}

// With a backup name whose link is refused: the version in place is renamed to the
// backup name (never replacing one), then the replacement takes the free name; should
// that fail, the version in place gets its name back. Between the two renames the
// replaced name is free, the version in place whole under the backup name.
bool ReplaceByRenames(const std::string& replaced, const std::string& replacement,
                      const std::string& backup) {
    if (!RenameNoReplace(replaced, backup)) return false;
    if (rename(replacement.c_str(), replaced.c_str()) == 0) return true;
    const int saved = errno;
    RenameNoReplace(backup, replaced);
    errno = saved;
    return false;
}

}  // namespace

DWORD GetFileAttributesA(LPCSTR lpFileName) {
    struct stat st {};
    if (!lpFileName || lstat(HostPathFromWindows(lpFileName).c_str(), &st) != 0)
        return INVALID_FILE_ATTRIBUTES;
    if (S_ISLNK(st.st_mode)) return FILE_ATTRIBUTE_REPARSE_POINT;
    if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    if (!S_ISREG(st.st_mode)) return FILE_ATTRIBUTE_DEVICE;
    return !HasNoWriteBit(st.st_mode) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

BOOL MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName) {
    return MoveFileExA(lpExistingFileName, lpNewFileName, 0);
}

BOOL MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags) {
    const std::string from = HostPathFromWindows(lpExistingFileName);
    const std::string to = HostPathFromWindows(lpNewFileName);
    if (dwFlags & MOVEFILE_REPLACE_EXISTING) {
        // Windows replaces neither a folder nor a file with the read-only attribute.
        struct stat st {};
        if (lstat(to.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) {
                errno = EISDIR;
                return FALSE;
            }
            if (S_ISREG(st.st_mode) && HasNoWriteBit(st.st_mode)) {
                errno = EACCES;
                return FALSE;
            }
        }
        if (rename(from.c_str(), to.c_str()) != 0) return FALSE;
    } else if (!RenameNoReplace(from, to)) {
        return FALSE;
    }
    if ((dwFlags & MOVEFILE_WRITE_THROUGH) && !SyncFoldersOf(to, from)) return FALSE;
    return TRUE;
}

BOOL ReplaceFileA(LPCSTR lpReplacedFileName, LPCSTR lpReplacementFileName, LPCSTR lpBackupFileName,
                  DWORD, LPVOID lpExclude, LPVOID lpReserved) {
    if (!lpReplacedFileName || !lpReplacementFileName || lpExclude || lpReserved) {
        errno = EINVAL;
        return FALSE;
    }
    const std::string replaced = HostPathFromWindows(lpReplacedFileName);
    const std::string replacement = HostPathFromWindows(lpReplacementFileName);
    struct stat st {};
    if (lstat(replaced.c_str(), &st) != 0) return FALSE;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;  // only a file is replaced, as on Windows
        return FALSE;
    }

    // The backup is a second name of the version in place, made before that version
    // loses its own name: at no moment does neither name hold it.
    std::string backup;
    if (lpBackupFileName) {
        backup = HostPathFromWindows(lpBackupFileName);
        if (linkat(AT_FDCWD, replaced.c_str(), AT_FDCWD, backup.c_str(), 0) != 0) {
            if (!LinkRefused(errno) || !ReplaceByRenames(replaced, replacement, backup))
                return FALSE;
            return SyncFoldersOf(replaced, replacement) ? TRUE : FALSE;
        }
    }
    if (rename(replacement.c_str(), replaced.c_str()) != 0) {
        const int saved = errno;
        if (!backup.empty()) unlink(backup.c_str());
        errno = saved;
        return FALSE;
    }
    return SyncFoldersOf(replaced, replacement) ? TRUE : FALSE;
}

int _access(LPCSTR path, int mode) {
    if (mode != 0 && mode != 2 && mode != 4 && mode != 6) {
        errno = EINVAL;
        return -1;
    }
    struct stat st {};
    if (stat(HostPathFromWindows(path).c_str(), &st) != 0) return -1;
    if ((mode & 2) && HasNoWriteBit(st.st_mode)) {
        errno = EACCES;
        return -1;
    }
    return 0;
}

BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES) {
    const std::string host = HostPathFromWindows(lpPathName);
    if (mkdir(host.c_str(), 0777) != 0) return FALSE;
    // The new name is on the disk before anything reports it: the folder above keeps it.
    // A folder that cannot be flushed takes its new files all the same.
    (void)SyncFolderOf(host);
    return TRUE;
}

BOOL PathIsDirectoryA(LPCSTR pszPath) {
    struct stat st {};
    if (!pszPath || stat(HostPathFromWindows(pszPath).c_str(), &st) != 0) return FALSE;
    return S_ISDIR(st.st_mode) ? static_cast<BOOL>(FILE_ATTRIBUTE_DIRECTORY) : FALSE;
}

BOOL DeleteFileA(LPCSTR lpFileName) {
    if (!lpFileName) {
        errno = EINVAL;
        return FALSE;
    }
    const std::string host = HostPathOf(lpFileName);
    struct stat st {};
    if (lstat(host.c_str(), &st) != 0) return FALSE;
    if (S_ISREG(st.st_mode) && HasNoWriteBit(st.st_mode)) {
        errno = EACCES;  // the read-only attribute
        return FALSE;
    }
    return unlink(host.c_str()) == 0 ? TRUE : FALSE;
}

BOOL FileInUseBy(LPCSTR, BOOL, LPSTR lpHolder, DWORD cchHolder) {
    if (lpHolder && cchHolder > 0) lpHolder[0] = '\0';
    return FALSE;
}

BOOL NameMayBeTaken(LPCSTR lpFileName) {
    if (!lpFileName) return FALSE;
    const std::string host = HostPathFromWindows(lpFileName);
    struct stat name {};
    if (lstat(host.c_str(), &name) != 0) return TRUE;  // nothing to take
    std::string folder = std::filesystem::path(host).parent_path().string();
    if (folder.empty()) folder = ".";
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0 || access(folder.c_str(), W_OK | X_OK) != 0) return FALSE;
    if (!(st.st_mode & S_ISVTX)) return TRUE;
    // The kernel's rule for a sticky folder: a name there is renamed or removed only by
    // its owner, the folder's owner or root.
    const uid_t self = geteuid();
    return self == 0 || self == name.st_uid || self == st.st_uid ? TRUE : FALSE;
}

BOOL PathFitsTheSystem(LPCSTR lpPathName) {
    if (!lpPathName) return FALSE;
    return HostPathFromWindows(lpPathName).size() < PATH_MAX ? TRUE : FALSE;
}

BOOL FolderAcceptsNewFiles(LPCSTR lpPathName) {
    if (!lpPathName) return FALSE;
    const std::string host = HostPathFromWindows(lpPathName);
    struct stat st {};
    if (stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return FALSE;
    // The system's own answer for this process, as the exclusive create would get it
    // (root included, a read-only mount excluded).
    return access(host.c_str(), W_OK | X_OK) == 0 ? TRUE : FALSE;
}

// ---- File handles -----------------------------------------------------------------

DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
    std::string folder = "/tmp";
    if (const char* tmpdir = std::getenv("TMPDIR");
        tmpdir && tmpdir[0] == '/' && !std::strchr(tmpdir, '\\')) {
        folder = tmpdir;
    }
    if (folder.back() != '/') folder += '/';
    if (!lpBuffer || folder.size() >= nBufferLength) return static_cast<DWORD>(folder.size() + 1);
    std::memcpy(lpBuffer, folder.c_str(), folder.size() + 1);
    return static_cast<DWORD>(folder.size());
}

BOOL PathFileExistsA(LPCSTR pszPath) {
    if (!pszPath || !*pszPath) return FALSE;
    struct stat st {};
    return lstat(HostPathOf(pszPath).c_str(), &st) == 0 ? TRUE : FALSE;
}

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD, LPSECURITY_ATTRIBUTES,
                   DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
    if (!lpFileName || !*lpFileName || dwCreationDisposition != CREATE_NEW) {
        errno = EINVAL;
        return INVALID_HANDLE_VALUE;
    }
    int access = O_WRONLY;
    if (dwDesiredAccess & GENERIC_READ)
        access = (dwDesiredAccess & GENERIC_WRITE) ? O_RDWR : O_RDONLY;
    // O_EXCL refuses any existing name, a dangling link included, and follows none.
    const mode_t mode = (dwFlagsAndAttributes & FILE_ATTRIBUTE_TEMPORARY) ? 0700 : 0666;
    int fd = open(HostPathOf(lpFileName).c_str(),
                  access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    return fd < 0 ? INVALID_HANDLE_VALUE : HandleFromDescriptor(fd);
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED) {
    const int fd = DescriptorFromHandle(hFile);
    const char* bytes = static_cast<const char*>(lpBuffer);
    DWORD written = 0;
    bool failed = fd < 0 || (!lpBuffer && nNumberOfBytesToWrite > 0);
    if (failed) errno = EBADF;
    while (!failed && written < nNumberOfBytesToWrite) {
        ssize_t n = write(fd, bytes + written, nNumberOfBytesToWrite - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failed = true;
            break;
        }
        written += static_cast<DWORD>(n);
    }
    if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = written;
    return failed ? FALSE : TRUE;
}

BOOL FlushFileBuffers(HANDLE hFile) {
    const int fd = DescriptorFromHandle(hFile);
    if (fd < 0) {
        errno = EBADF;
        return FALSE;
    }
    return fsync(fd) == 0 ? TRUE : FALSE;
}

BOOL CloseHandle(HANDLE hObject) {
    const int fd = DescriptorFromHandle(hObject);
    if (fd < 0) {
        errno = EBADF;
        return FALSE;
    }
    return close(fd) == 0 ? TRUE : FALSE;
}
