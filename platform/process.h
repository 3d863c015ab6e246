// Program starts, with the results of CreateProcessA. Paths are Windows paths mapped as
// platform/paths.h says, with one addition: in a host path (one that starts with '/') a
// backslash also separates, because Windows names cannot hold one and programs join a
// folder and a name with "\\". The handles it gives are released with CloseHandle
// (platform/files.h).
#pragma once

#include "platform/win32.h"

// On Windows <windows.h> declares all that follows.
#ifndef _WIN32

inline constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020u;
inline constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001u;
inline constexpr WORD SW_SHOWNORMAL = 1;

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

#endif  // !_WIN32
