// File and folder calls of the Win32 platform, with the results of their namesakes, on
// Windows paths mapped to the host as platform/paths.h says: names and folders, and the
// calls on file handles.
#pragma once

#include "platform/win32.h"

#ifdef _WIN32

#include <io.h>
#include <shlwapi.h>

#else

#include <cstdint>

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
// MOVEFILE_WRITE_THROUGH returns only once the rename is on the disk (on a file system
// that cannot flush a folder, once the rename is made). Where the file system has
// neither a rename that refuses a taken name nor hard links, the new name is looked at
// just before the rename.
BOOL MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags);

// Puts the replacement file in the place of the replaced one in one step, so the name
// always holds one of the two whole. With a backup name, the replaced file also keeps
// that name: it is linked there before the replacement takes its place, so that no
// moment leaves the version in place under neither name; an existing file of the
// backup name is never replaced (the call fails and nothing changes). Where the link
// is refused (a file system without hard links, another user's file under the
// kernel's protected-hardlinks rule), the replaced file is renamed to the backup name
// instead and the replacement then takes the free name, as Windows does it: for that
// moment the replaced name is free, and should the second rename fail the replaced
// file gets its name back. The replaced name must exist. Always returns once the
// change is on the disk (as MoveFileExA with MOVEFILE_WRITE_THROUGH). The two reserved
// arguments must be null.
BOOL ReplaceFileA(LPCSTR lpReplacedFileName, LPCSTR lpReplacementFileName, LPCSTR lpBackupFileName,
                  DWORD dwReplaceFlags, LPVOID lpExclude, LPVOID lpReserved);

// The runtime library's access test. Mode 0 and 4 test existence; mode 2 and 6 are
// the read-only attribute test of Windows: they succeed when the path exists and
// any write bit of its mode is set, whoever asks (root included), as Windows
// consults the attribute alone. Returns 0 on success, -1 otherwise.
int _access(LPCSTR path, int mode);

// Creates one folder level. Fails when it exists already or its parent is missing. The
// new folder's name is flushed into the folder above it before the call returns.
BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);

// Whether the path names a folder, a link to one included (a path through the link
// reaches the folder): FILE_ATTRIBUTE_DIRECTORY when it does, FALSE otherwise.
BOOL PathIsDirectoryA(LPCSTR pszPath);

// Deletes a file: removes the name, never what a link points at. Fails for a folder
// and, as on Windows, for a read-only file (no write bit). In a host path a backslash
// also separates, as for the calls on file handles below, whose temporary names are
// such paths.
BOOL DeleteFileA(LPCSTR lpFileName);

// ---- File handles ---------------------------------------------------------------------
// The calls below that take a name also take a host path joined with "\\": in a host
// path (one that starts with '/') a backslash separates too, because Windows names cannot
// hold one and programs join a folder and a name with "\\" (the temporary names made in
// GetTempPathA's folder, itself a host path here).

inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD READ_CONTROL = 0x00020000u;
inline constexpr DWORD FILE_SHARE_READ = 0x00000001u;
inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x00000100u;

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

struct _OVERLAPPED;
using LPOVERLAPPED = _OVERLAPPED*;

// The user's temporary folder, ending with a separator: $TMPDIR when it is an
// absolute path free of backslashes, otherwise /tmp. Returns its length without
// the NUL; when it does not fit nBufferLength bytes, writes nothing and returns the
// size it needs, NUL included.
DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer);

// True when a file, a folder or a link (even one that points nowhere) has the name.
BOOL PathFileExistsA(LPCSTR pszPath);

// Opens a file. Only CREATE_NEW is supported: the file is made new and the call fails
// when the name exists in any form, a link included, which is never followed. A file
// with FILE_ATTRIBUTE_TEMPORARY is private to the user and may be run (mode 0700);
// any other gets the usual mode of a new file (0666 less the umask). Share modes have
// no meaning here. Returns INVALID_HANDLE_VALUE on failure (errno says why).
HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);

// Writes the bytes, as many calls to the host as it takes. *lpNumberOfBytesWritten
// is the count that reached the file, also when the write stops short (a full disk,
// a size limit); the result is TRUE only when all of them did.
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);

// Returns once every byte written to the file is on the disk.
BOOL FlushFileBuffers(HANDLE hFile);

// Releases a handle: a file's, or one of a started process or its thread
// (platform/process.h) or of a mutex (platform/sync.h).
BOOL CloseHandle(HANDLE hObject);

#endif  // _WIN32

// Whether a new file can be made in the folder now: it exists, is a folder (a link to
// one counts, as a path through it reaches the folder) and the caller may add entries
// to it. Asks only; nothing is made. (A project addition: Windows answers this by
// opening the folder for FILE_ADD_FILE.)
BOOL FolderAcceptsNewFiles(LPCSTR lpPathName);

// Whether another program holds the file open in a way that keeps a replacement from
// taking its name now. A replacement takes the name in one of two ways, and the holders
// that stop each differ: the version in place is renamed away (to its backup) before the
// new file takes the free name, which a holder stops unless it shares delete access; or
// the new file is renamed over it (`bRenamedOver`: its backup exists already), which any
// holder stops, as no rename replaces a file that is open. Asks only: nothing changes,
// and a link at the name is not followed. TRUE when it is held; then `lpHolder`
// (cchHolder bytes, NUL included) names the program(s) holding it where the system can
// tell, and is empty where it cannot. (A project addition: on Windows the file is
// opened, and closed at once, as the rename opens it: delete access with every sharing;
// for a rename over it, with no sharing at all, which for that instant keeps others from
// opening it. The Restart Manager names the holders of a sharing violation. Here an open
// file never keeps its name from being replaced or renamed: always FALSE.)
BOOL FileInUseBy(LPCSTR lpFileName, BOOL bRenamedOver, LPSTR lpHolder, DWORD cchHolder);

// Whether this process may take the name away from what has it, by a rename or a
// removal (a replacement does one or the other to its target, and removes what a killed
// run left): the folder takes changes and, in a folder with the sticky bit (mode 1777,
// as /tmp), the name is this process's user's or the folder's, or the process is root's.
// TRUE when nothing has the name. Asks only. (A project addition. On Windows a folder has
// no such rule and a file's own access list is not asked: always TRUE.)
BOOL NameMayBeTaken(LPCSTR lpFileName);

// Whether the path, in the form in which the system is given it, is within the system's
// limit on a path's length: here PATH_MAX (4096 bytes with its NUL) for the host path,
// the Wine prefix's folder included, which a deep prefix can reach; on Windows MAX_PATH,
// the limit of the calls that take ANSI paths. A name beyond it cannot be made
// (ENAMETOOLONG). (A project addition.)
BOOL PathFitsTheSystem(LPCSTR lpPathName);
