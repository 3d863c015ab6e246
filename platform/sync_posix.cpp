// POSIX implementation of platform/sync.h.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

#include "platform/paths.h"
#include "platform/posix_internal.h"
#include "platform/sync.h"

namespace {

thread_local DWORD t_lastError = ERROR_SUCCESS;

std::string LockFileName(std::string_view mutexName) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string name = ".mutex-";
    for (char c : mutexName) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || c == '.' || c == '_' || c == '-';
        if (plain) {
            name += c;
        } else {
            name += '%';
            name += kHex[byte >> 4];
            name += kHex[byte & 0x0F];
        }
    }
    return name + ".lock";
}

DWORD ErrorFromOpen(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
            return ERROR_ACCESS_DENIED;
        case ELOOP:   // a symbolic link at the name
        case EISDIR:  // a folder at the name
            return ERROR_INVALID_HANDLE;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        default:
            return ERROR_GEN_FAILURE;
    }
}

// flock(operation | LOCK_NB), again when a signal cut it short.
int LockWithoutWaiting(int fd, int operation) {
    int locked;
    do {
        locked = flock(fd, operation | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    return locked;
}

// Opens the lock file, making it when it is missing. Read-only is enough for flock, so
// a lock file that another user of the prefix made is usable too. The prefix folder is
// never made; O_NOFOLLOW refuses a link at the name; O_NONBLOCK keeps a FIFO there from
// holding the open. -1 with errno on failure.
int OpenLockFile(const std::string& path) {
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int made = open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0644);
        if (made >= 0) return made;
        if (errno != EEXIST) return -1;
        const int existing = open(path.c_str(), kFlags);
        // Removed between the two opens: make it again.
        if (existing >= 0 || errno != ENOENT) return existing;
    }
    return -1;
}

// With no lock file yet, what CreateMutexA would meet making it, found out without
// making it: ERROR_FILE_NOT_FOUND when it could be made (nobody holds the mutex), or the
// prefix folder is missing, as for the open; else the error of a prefix folder that takes
// no new name: one this process may not write, on a read-only file system, or on one with
// no free inodes.
DWORD WhyTheLockFileCannotBeMade(const std::string& prefix) {
    struct stat st {};
    if (stat(prefix.c_str(), &st) != 0) return ERROR_FILE_NOT_FOUND;
    if (access(prefix.c_str(), W_OK | X_OK) != 0) return ErrorFromOpen(errno);
    struct statvfs fs {};
    if (statvfs(prefix.c_str(), &fs) == 0 && fs.f_files != 0 && fs.f_favail == 0)
        return ErrorFromOpen(ENOSPC);
    return ERROR_FILE_NOT_FOUND;
}

HANDLE Fail(DWORD error) {
    t_lastError = error;
    return nullptr;
}

// flock(operation | LOCK_NB), tried again for a moment when another holds it: a probe
// (OpenMutexA's shared lock) holds it for no longer than that, an update for its whole
// run. 0 when taken; -1 with errno (EWOULDBLOCK when it is held) otherwise.
int LockSoon(int fd, int operation) {
    for (int attempt = 0;; ++attempt) {
        if (LockWithoutWaiting(fd, operation) == 0) return 0;
        if (errno != EWOULDBLOCK || attempt == 20) return -1;
        usleep(5000);
    }
}

// Whether the file that `fd` has open is the one at `path` now: a lock file removed, or
// replaced, between its open and its lock locks nothing that another open would find.
bool StillAt(int fd, const std::string& path) {
    struct stat opened {
    }, named{};
    return fstat(fd, &opened) == 0 && lstat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// The prefix folder, opened to be locked; -1 where it may not be read.
int OpenPrefixFolder() {
    return open(WinePrefixFolder().c_str(), O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD dwErrCode) { t_lastError = dwErrCode; }

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCSTR lpName) {
    if (bInitialOwner || !lpName || !*lpName) return Fail(ERROR_INVALID_PARAMETER);

    const std::string path = WinePrefixFolder() + "/" + LockFileName(lpName);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = OpenLockFile(path);
        if (fd < 0) return Fail(ErrorFromOpen(errno));
        if (!IsPlainFile(fd)) {
            close(fd);
            return Fail(ERROR_INVALID_HANDLE);
        }
        if (LockSoon(fd, LOCK_EX) != 0) {
            if (errno != EWOULDBLOCK) {
                close(fd);
                return Fail(ERROR_GEN_FAILURE);
            }
            t_lastError = ERROR_ALREADY_EXISTS;
            return HandleFromDescriptor(fd);
        }
        if (StillAt(fd, path)) {
            t_lastError = ERROR_SUCCESS;
            return HandleFromDescriptor(fd);
        }
        close(fd);  // removed or replaced before it was locked: open it again
    }
    return Fail(ERROR_GEN_FAILURE);
}

HANDLE OpenMutexA(DWORD, BOOL, LPCSTR lpName) {
    if (!lpName || !*lpName) return Fail(ERROR_INVALID_PARAMETER);
    const std::string path = WinePrefixFolder() + "/" + LockFileName(lpName);
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) return Fail(WhyTheLockFileCannotBeMade(WinePrefixFolder()));
    if (fd < 0) return Fail(ErrorFromOpen(errno));

    if (!IsPlainFile(fd)) {
        close(fd);
        return Fail(ERROR_INVALID_HANDLE);
    }
    // Held by its creator, the lock cannot be had. When it can, nobody holds the mutex:
    // the probe lets go at once (a shared lock, held for no longer than this).
    const int locked = LockWithoutWaiting(fd, LOCK_SH);
    if (locked == 0) {
        close(fd);  // also releases the probe's lock
        return Fail(ERROR_FILE_NOT_FOUND);
    }
    if (errno != EWOULDBLOCK) {
        close(fd);
        return Fail(ERROR_GEN_FAILURE);
    }
    t_lastError = ERROR_SUCCESS;
    return HandleFromDescriptor(fd);
}

HANDLE CreateAdminMutexA(LPCSTR lpName) {
    HANDLE file = CreateMutexA(nullptr, FALSE, lpName);
    if (!file || GetLastError() == ERROR_ALREADY_EXISTS) return file;
    const int folder = OpenPrefixFolder();
    if (folder < 0) return file;  // the lock file alone guards
    if (LockSoon(folder, LOCK_EX) == 0) {
        (void)CloseHandle(file);  // the lock file's lock has done its part
        t_lastError = ERROR_SUCCESS;
        return HandleFromDescriptor(folder);
    }
    if (errno == EWOULDBLOCK) {
        // An update holds the prefix, its lock file gone from under it.
        (void)CloseHandle(file);
        t_lastError = ERROR_ALREADY_EXISTS;
        return HandleFromDescriptor(folder);
    }
    close(folder);  // a file system that keeps no lock on a folder
    t_lastError = ERROR_SUCCESS;
    return file;
}

HANDLE OpenAdminMutexA(DWORD dwDesiredAccess, LPCSTR lpName) {
    if (!lpName || !*lpName) return Fail(ERROR_INVALID_PARAMETER);
    // An update holds the prefix folder's lock, whatever became of its lock file.
    if (const int folder = OpenPrefixFolder(); folder >= 0) {
        if (LockWithoutWaiting(folder, LOCK_SH) != 0 && errno == EWOULDBLOCK) {
            t_lastError = ERROR_SUCCESS;
            return HandleFromDescriptor(folder);
        }
        close(folder);  // also releases the probe's lock
    }
    return OpenMutexA(dwDesiredAccess, FALSE, lpName);
}

std::string MutexLocation(LPCSTR lpName) {
    return WinePrefixFolder() + "/" + LockFileName(lpName ? lpName : "");
}

std::string MutexErrorText(DWORD error) {
    switch (error) {
        case ERROR_PATH_NOT_FOUND:
            return "the prefix folder is missing";
        case ERROR_ACCESS_DENIED:
            return "access denied to the prefix folder or to the lock file";
        case ERROR_INVALID_HANDLE:
            return "something other than a plain file has its name (a folder, a link, a FIFO)";
        case ERROR_FILENAME_EXCED_RANGE:
            return "the name is too long";
        case ERROR_INVALID_PARAMETER:
            return "not a name for a mutex";
        default:
            return "the lock file cannot be locked";
    }
}
