// Named mutexes, with the results of CreateMutexA and GetLastError.
//
// On Windows a named mutex exists while a handle to it is open; a program that
// creates one at start and keeps it learns from ERROR_ALREADY_EXISTS that another
// copy runs. Here the "machine" of a Windows program is its Wine prefix (see
// platform/paths.h for how drive c: maps), so a named mutex is a lock file kept in
// the prefix folder:
//
//   $WINEPREFIX/.mutex-<name>.lock
//
// where <name> is the mutex name as written (case kept, a "Global\" or "Local\"
// namespace is part of it), every byte outside [A-Za-z0-9._-] written as %XX, so
// that distinct names are distinct files and no name leaves the folder. The mutex
// exists while the handle of the call that made it holds flock(LOCK_EX) on that
// file; the lock goes with the handle, and with the process however it ends. The
// file itself stays: removing a lock file races with the next holder.
#pragma once

#include "platform/win32.h"

#include <string>

// On Windows <windows.h> declares all that follows.
#ifndef _WIN32

inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;

// The error code of the last call of this header that failed or says more, for the
// calling thread. On this host the other platform calls report through errno.
DWORD GetLastError();
void SetLastError(DWORD dwErrCode);

// Opens the named mutex lpName, creating it when no handle to it is open anywhere in
// the prefix. Only the form that a single-copy guard uses is supported: a non-empty
// name and bInitialOwner FALSE (otherwise NULL, ERROR_INVALID_PARAMETER); security
// attributes have no meaning here.
//
// Results:
//   - created: a handle, GetLastError() == ERROR_SUCCESS; the mutex exists until the
//     handle is closed (CloseHandle of platform/files.h) or the process ends;
//   - it existed: a handle too, GetLastError() == ERROR_ALREADY_EXISTS; this handle
//     does not keep the mutex alive after its creator's handle goes;
//   - NULL when the lock file cannot be had, the prefix folder untouched:
//     ERROR_PATH_NOT_FOUND when the prefix folder is missing, ERROR_ACCESS_DENIED
//     when it may not be read or written, ERROR_INVALID_HANDLE when something other
//     than a regular file has the name (a link, which is never followed, a folder, a
//     FIFO, which is never waited on), ERROR_FILENAME_EXCED_RANGE when the name is
//     too long for a file name, ERROR_GEN_FAILURE otherwise.
// The handle is never inherited by a program started from this one.
[[nodiscard]] HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner,
                                  LPCSTR lpName);

inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD SYNCHRONIZE = 0x00100000;

// Opens the named mutex lpName when it exists (a handle made by CreateMutexA is open
// somewhere in the prefix); it never creates the mutex and leaves no file behind.
// NULL with ERROR_FILE_NOT_FOUND when it does not exist; the other errors as for
// CreateMutexA. So that the answer is the one CreateMutexA would give, a lock file that
// does not exist yet and could not be made (a prefix folder that this process may not
// write, on a read-only file system, or with no free inodes) is CreateMutexA's error
// for it. The handle keeps nothing alive and is never inherited; the access and
// inheritance arguments have no meaning here.
[[nodiscard]] HANDLE OpenMutexA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);

#endif  // !_WIN32

// Project additions (Win32 has no such calls; on Windows they are
// platform/sync_win32.cpp's).

// A guard that only administrators and SYSTEM can create or hold, machine-wide: the
// named mutex of CreateMutexA (bInitialOwner FALSE, never inherited) where no standard
// user can create it first and keep it. lpName is "Global\<namespace>.<name>"; the
// results are those of CreateMutexA: a handle with ERROR_SUCCESS (created) or
// ERROR_ALREADY_EXISTS (it existed), or NULL and the error. ERROR_PATH_NOT_FOUND only
// where CreateMutexA gives it here (no prefix folder: nothing to guard).
//
// On Windows it is the mutex <name> in the private namespace <namespace>, whose
// boundary is the Administrators group at high integrity: only a process whose token
// holds the Administrators group, at high integrity or above (an elevated
// administrator, SYSTEM), can create the namespace, and its security descriptor, like
// the mutex's, admits only Administrators and SYSTEM. A namespace of the same name
// with any other boundary is another namespace. Anyone else gets NULL with
// ERROR_ACCESS_DENIED. The process keeps the namespace open until it ends: closing it
// could let a later update make a new one while this one still runs.
// Where the system has no private namespaces (kernel32 exports no
// CreatePrivateNamespaceA, as under Wine, or its namespace calls answer
// ERROR_CALL_NOT_IMPLEMENTED, as stubs do), it is the mutex lpName itself, created
// with the same access list. A system with private namespaces whose other calls are
// missing (the integrity label needs Windows 7) gives NULL with ERROR_PROC_NOT_FOUND.
//
// Here it is CreateMutexA's lock file, which whoever may open it can take, and then the
// prefix folder's own lock: the guard holds while its holder lives even when somebody
// removes the lock file meanwhile (a second update would make a new one and take that).
// The lock file's lock, which each guard takes first and lets go once it has the
// folder's, orders two that start at once; a file system that keeps no lock on a folder
// leaves the guard to the lock file alone. The folder's lock is the prefix's: one guard
// per prefix, whatever its name.
[[nodiscard]] HANDLE CreateAdminMutexA(LPCSTR lpName);

// Opens that guard when it exists, as OpenMutexA does: NULL with ERROR_FILE_NOT_FOUND
// when nobody holds it. On Windows it first opens or makes the namespace as
// CreateAdminMutexA does (a namespace holds nothing by itself and a run opens the same
// one), so that a process that could not take the guard learns it here too (NULL,
// ERROR_ACCESS_DENIED).
[[nodiscard]] HANDLE OpenAdminMutexA(DWORD dwDesiredAccess, LPCSTR lpName);

// Where the guard of that name lives (CreateAdminMutexA, which on this host is
// CreateMutexA): on Windows the mutex's name in its private namespace, or lpName where
// the system has none; here the lock file in the prefix folder that holds it.
std::string MutexLocation(LPCSTR lpName);

// Why CreateMutexA or OpenMutexA (or their guard forms above) failed, given the error
// it left, in a few words.
std::string MutexErrorText(DWORD error);
