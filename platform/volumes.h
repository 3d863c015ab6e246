// Volumes and their free space, with the results of the Win32 calls of the same names,
// on Windows paths mapped to the host as platform/paths.h says.
#pragma once

#include "platform/win32.h"

// On Windows <windows.h> declares the system's own calls.
#ifndef _WIN32

#include <cstdint>

union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    std::uint64_t QuadPart;
};
using PULARGE_INTEGER = ULARGE_INTEGER*;

// The root of the volume that holds the path: here the folder at which the file system
// of the path's nearest existing folder is mounted (links on the way followed), as a
// host path ending with '/'. The path itself need not exist. FALSE (errno set) when no
// folder of it can be examined, or when the root does not fit cchBufferLength
// characters and its NUL (ENAMETOOLONG).
BOOL GetVolumePathNameA(LPCSTR lpszFileName, LPSTR lpszVolumePathName, DWORD cchBufferLength);

// The free space of the file system that holds the folder: the bytes that a program may
// still take (the blocks that the file system keeps for root left out, whoever asks),
// its size and all its free bytes. Each pointer may be null. FALSE (errno set) when the
// folder cannot be examined.
BOOL GetDiskFreeSpaceExA(LPCSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                         PULARGE_INTEGER lpTotalNumberOfBytes,
                         PULARGE_INTEGER lpTotalNumberOfFreeBytes);

// The allocation unit of the file system that holds the folder (sectors per cluster
// times bytes per sector: the file system's block) and its counts of free and of all
// clusters, each at most 0xFFFFFFFF. FALSE (errno set) when the folder cannot be
// examined.
BOOL GetDiskFreeSpaceA(LPCSTR lpRootPathName, LPDWORD lpSectorsPerCluster, LPDWORD lpBytesPerSector,
                       LPDWORD lpNumberOfFreeClusters, LPDWORD lpTotalNumberOfClusters);

#endif  // !_WIN32

// The number of new names (files, folders, links) that the file system of the folder may
// still take, for a program: its free inodes (statvfs's f_favail), which can run out
// while blocks are free. FALSE where it has no such count: a file system that counts no
// inodes, or Windows, whose file systems limit names only with their space. (A project
// addition.)
BOOL GetDiskFreeInodesA(LPCSTR lpDirectoryName, PULARGE_INTEGER lpFreeInodesAvailable);

// The path of the folder as the system reaches it, every link and junction on the way
// followed; for a path that does not exist yet, that of its nearest folder that does
// (which holds what is made below it). GetVolumePathNameA asked of that path names the
// volume the folder is really on: Windows' own does not follow a junction on the way,
// and would name the volume of the junction. FALSE when no folder of the path can be
// reached, or the path does not fit cchFinalPath characters and its NUL. (A project
// addition: on Windows the folder is opened and the system names its handle's final
// path; here the host path with its links resolved.)
BOOL GetFinalFolderPathA(LPCSTR lpPathName, LPSTR lpFinalPath, DWORD cchFinalPath);
