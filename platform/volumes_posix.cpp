// POSIX implementation of platform/volumes.h.
#include <errno.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/paths.h"
#include "platform/volumes.h"

namespace {

// The nearest folder of the host path that exists (the path itself, when it does), with
// every link on the way resolved; empty when none can be examined.
std::string NearestExistingFolder(std::string host) {
    namespace fs = std::filesystem;
    struct stat st {};
    while (stat(host.c_str(), &st) != 0) {
        const std::string parent = fs::path(host).parent_path().string();
        if (parent.empty() || parent == host) return {};
        host = parent;
    }
    char* real = realpath(host.c_str(), nullptr);
    if (!real) return {};
    std::string resolved = real;
    std::free(real);
    return resolved;
}

DWORD ClampedToDword(unsigned long long value) {
    return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(value);
}

}  // namespace

BOOL GetVolumePathNameA(LPCSTR lpszFileName, LPSTR lpszVolumePathName, DWORD cchBufferLength) {
    namespace fs = std::filesystem;
    if (!lpszFileName || !lpszVolumePathName) {
        errno = EINVAL;
        return FALSE;
    }
    std::string root = NearestExistingFolder(HostPathFromWindows(lpszFileName));
    struct stat st {};
    if (root.empty() || stat(root.c_str(), &st) != 0) return FALSE;
    // Up to the last folder of the same file system: where it is mounted.
    while (root != "/") {
        const std::string parent = fs::path(root).parent_path().string();
        struct stat up {};
        if (parent.empty() || stat(parent.c_str(), &up) != 0 || up.st_dev != st.st_dev) break;
        root = parent;
    }
    if (root.back() != '/') root += '/';
    if (root.size() + 1 > cchBufferLength) {
        errno = ENAMETOOLONG;
        return FALSE;
    }
    std::memcpy(lpszVolumePathName, root.c_str(), root.size() + 1);
    return TRUE;
}

BOOL GetDiskFreeSpaceExA(LPCSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                         PULARGE_INTEGER lpTotalNumberOfBytes,
                         PULARGE_INTEGER lpTotalNumberOfFreeBytes) {
    struct statvfs fs {};
    if (!lpDirectoryName || statvfs(HostPathFromWindows(lpDirectoryName).c_str(), &fs) != 0)
        return FALSE;
    const std::uint64_t unit = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
    if (lpFreeBytesAvailableToCaller) lpFreeBytesAvailableToCaller->QuadPart = fs.f_bavail * unit;
    if (lpTotalNumberOfBytes) lpTotalNumberOfBytes->QuadPart = fs.f_blocks * unit;
    if (lpTotalNumberOfFreeBytes) lpTotalNumberOfFreeBytes->QuadPart = fs.f_bfree * unit;
    return TRUE;
}

BOOL GetDiskFreeSpaceA(LPCSTR lpRootPathName, LPDWORD lpSectorsPerCluster, LPDWORD lpBytesPerSector,
                       LPDWORD lpNumberOfFreeClusters, LPDWORD lpTotalNumberOfClusters) {
    struct statvfs fs {};
    if (!lpRootPathName || statvfs(HostPathFromWindows(lpRootPathName).c_str(), &fs) != 0)
        return FALSE;
    const unsigned long unit = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
    // Sectors of 512 bytes where the block is made of them, as disks have it.
    const DWORD sector = unit % 512 == 0 ? 512 : static_cast<DWORD>(unit);
    if (lpSectorsPerCluster) *lpSectorsPerCluster = ClampedToDword(unit / sector);
    if (lpBytesPerSector) *lpBytesPerSector = sector;
    if (lpNumberOfFreeClusters) *lpNumberOfFreeClusters = ClampedToDword(fs.f_bavail);
    if (lpTotalNumberOfClusters) *lpTotalNumberOfClusters = ClampedToDword(fs.f_blocks);
    return TRUE;
}

BOOL GetDiskFreeInodesA(LPCSTR lpDirectoryName, PULARGE_INTEGER lpFreeInodesAvailable) {
    struct statvfs fs {};
    if (!lpDirectoryName || statvfs(HostPathFromWindows(lpDirectoryName).c_str(), &fs) != 0)
        return FALSE;
    // A file system that counts no inodes (btrfs, some FUSE ones) says it has none.
    if (fs.f_files == 0) return FALSE;
    if (lpFreeInodesAvailable) lpFreeInodesAvailable->QuadPart = fs.f_favail;
    return TRUE;
}

BOOL GetFinalFolderPathA(LPCSTR lpPathName, LPSTR lpFinalPath, DWORD cchFinalPath) {
    if (!lpPathName || !lpFinalPath) {
        errno = EINVAL;
        return FALSE;
    }
    const std::string final = NearestExistingFolder(HostPathFromWindows(lpPathName));
    if (final.empty()) return FALSE;
    if (final.size() + 1 > cchFinalPath) {
        errno = ENAMETOOLONG;
        return FALSE;
    }
    std::memcpy(lpFinalPath, final.c_str(), final.size() + 1);
    return TRUE;
}
