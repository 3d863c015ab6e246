// File and folder calls of the Win32 platform, with the results of their namesakes, on
// Windows paths mapped to the host as platform/crt_files.h says.
#pragma once

#include "platform/win32.h"

#ifdef _WIN32

#include <io.h>

#else

// File attributes of a name, as GetFileAttributesA reports them.
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001u;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010u;
inline constexpr DWORD FILE_ATTRIBUTE_DEVICE = 0x00000040u;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080u;
inline constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x00000400u;

inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x00000001u;
inline constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x00000008u;
inline constexpr DWORD REPLACEFILE_WRITE_THROUGH = 0x00000001u;

// The attributes of the name itself; a link is never followed. A regular file is
// FILE_ATTRIBUTE_NORMAL, or FILE_ATTRIBUTE_READONLY when no write bit of its mode is
// set (whoever asks, as for _access); a folder FILE_ATTRIBUTE_DIRECTORY; a symbolic
// link, dangling or not, FILE_ATTRIBUTE_REPARSE_POINT; anything else (a FIFO, a
// socket, a device) FILE_ATTRIBUTE_DEVICE. INVALID_FILE_ATTRIBUTES when nothing has
// the name or it cannot be examined.
DWORD GetFileAttributesA(LPCSTR lpFileName);

// Renames a file or folder. Never replaces: fails when the new name exists, as
// MoveFileA does on Windows.
BOOL MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName);

// Renames a file. Without MOVEFILE_REPLACE_EXISTING it never replaces (as MoveFileA).
// With it, an existing file at the new name is replaced in one step (a link there is
// replaced, never followed); a folder or a read-only file there is not, as on Windows.
// MOVEFILE_WRITE_THROUGH returns only once the rename is on the disk.
BOOL MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags);

// Puts the replacement file in the place of the replaced one in one step, so the name
// always holds one of the two whole. With a backup name, the replaced file also keeps
// that name: it is linked there before the replacement takes its place, so that no
// moment leaves the version in place under neither name; an existing file of the
// backup name is never replaced (the call fails and nothing changes). The replaced
// name must exist. Always returns once the change is on the disk. The two reserved
// arguments must be null.
BOOL ReplaceFileA(LPCSTR lpReplacedFileName, LPCSTR lpReplacementFileName, LPCSTR lpBackupFileName,
                  DWORD dwReplaceFlags, LPVOID lpExclude, LPVOID lpReserved);

// The runtime library's access test. Mode 0 and 4 test existence; mode 2 and 6 are
// the read-only attribute test of Windows: they succeed when the path exists and
// any write bit of its mode is set, whoever asks (root included), as Windows
// consults the attribute alone. Returns 0 on success, -1 otherwise.
int _access(LPCSTR path, int mode);

// Creates one folder level. Fails when it exists already or its parent is missing.
BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);

// Deletes a file: removes the name, never what a link points at. Fails for a folder
// and, as on Windows, for a read-only file (no write bit). In a host path a backslash
// also separates, as for the calls of platform/process.h, whose temporary names are
// such paths.
BOOL DeleteFileA(LPCSTR lpFileName);

#endif  // _WIN32

// Whether a new file can be made in the folder now: it exists, is a folder (a link to
// one counts, as a path through it reaches the folder) and the caller may add entries
// to it. Asks only; nothing is made. (A project addition: Windows answers this by
// opening the folder for FILE_ADD_FILE.)
BOOL FolderAcceptsNewFiles(LPCSTR lpPathName);
