// Temporary files, file handles, program starts and the runtime library's bounded
// formatter, with the results of their Win32 and runtime namesakes.
//
// Paths are Windows paths as in platform/files.h, with one addition: in a host path
// (one that starts with '/') a backslash also separates, because Windows names
// cannot hold one and programs join a folder and a name with "\\".
#pragma once

#include "platform/win32.h"

#ifdef _WIN32

#include <shlwapi.h>
#include <cstdio>

#else

inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD READ_CONTROL = 0x00020000u;
inline constexpr DWORD FILE_SHARE_READ = 0x00000001u;
inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x00000100u;
inline constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020u;
inline constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001u;
inline constexpr WORD SW_SHOWNORMAL = 1;

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

struct _OVERLAPPED;
using LPOVERLAPPED = _OVERLAPPED*;

struct STARTUPINFOA {
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    BYTE* lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
using LPSTARTUPINFOA = STARTUPINFOA*;

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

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

// Releases a file, process or thread handle.
BOOL CloseHandle(HANDLE hObject);

// Starts a program and returns without waiting for it. lpApplicationName names the
// program; the command line must be NULL or the same name, since the program gets
// its own path as its only argument (any other command line fails with EINVAL). No
// shell is involved; the program gets the caller's environment (lpEnvironment must
// be NULL), no handle of the caller, its own session, SIGPIPE at its default whatever
// the caller does with it, and lpCurrentDirectory as its current folder (mapped like
// any Windows path, so "C:\\" is the Wine drive c:).
// A Windows program (its file begins with "MZ") is started through Wine, as Talmo's
// own programs are: "wine" found on the PATH, with the same WINEPREFIX; the program
// gets its own path as its argument there too. Priority, window state and security
// attributes have no meaning here. Fails (FALSE, errno set) when the program cannot
// be run or the folder cannot be entered; a Windows program also when there is no
// Wine to run it (ENOENT).
BOOL CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine,
                    LPSECURITY_ATTRIBUTES lpProcessAttributes,
                    LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles,
                    DWORD dwCreationFlags, LPVOID lpEnvironment, LPCSTR lpCurrentDirectory,
                    LPSTARTUPINFOA lpStartupInfo, LPPROCESS_INFORMATION lpProcessInformation);

// The runtime library's bounded formatter: writes at most `count` bytes. When the
// text is shorter than `count` it is NUL-terminated and its length is returned;
// when it is exactly `count` long it fills the buffer unterminated and `count` is
// returned; when it is longer it is cut at `count` bytes, unterminated, and -1 is
// returned. So a result < 0 or == count means the text did not fit.
int _snprintf(char* buffer, std::size_t count, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

#endif  // _WIN32
