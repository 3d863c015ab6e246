// What the POSIX implementations of the platform's calls share: how a handle carries a
// descriptor, the read-only attribute, the host path of a name that may be joined with
// "\\", and the plain-file test. Private to platform/: only its *_posix.cpp include it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/win32.h"

// A handle is a descriptor plus one, so that descriptor 0 is not the null handle. Files,
// processes and mutexes are all handed out so, and CloseHandle releases any of them.
inline HANDLE HandleFromDescriptor(int fd) {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd) + 1);
}

// The descriptor of a handle; -1 for the null and the invalid handle.
inline int DescriptorFromHandle(HANDLE handle) {
    if (!handle || handle == INVALID_HANDLE_VALUE) return -1;
    return static_cast<int>(reinterpret_cast<std::intptr_t>(handle) - 1);
}

// Windows' read-only attribute of a file: no write bit of its mode is set, whoever asks.
inline bool HasNoWriteBit(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// The host path of a name given to a call that also takes host paths joined with "\\"
// (the temporary names made in GetTempPathA's folder): in a host path (one that starts
// with '/') a backslash separates too, since Windows names cannot hold one. A Windows
// path is mapped as platform/paths.h says.
inline std::string HostPathOf(LPCSTR path) {
    std::string host = HostPathFromWindows(path);
    if (path[0] == '/') {
        for (char& c : host) {
            if (c == '\\') c = '/';
        }
    }
    return host;
}

// Whether the open descriptor is a plain file: a folder, a FIFO, a device or a socket is
// not one.
inline bool IsPlainFile(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}
