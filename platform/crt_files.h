// The C runtime's files on Windows paths, and how such a path names a host file.
//
// Paths are taken in their Windows form, as the programs compose them, and mapped
// to the host the way Wine lays a Windows drive out:
//   - drive c: (either case) is $WINEPREFIX/drive_c, WINEPREFIX defaulting to
//     $HOME/.wine; any other drive x: is $WINEPREFIX/dosdevices/x:;
//   - '\' and '/' both separate; '.' and '..' steps are resolved lexically, never
//     above the drive's root, as Win32 does before a path reaches the file system;
//   - a path that starts with '/' is a host path and is used as it is;
//   - letter case is kept as written.
// The host form may be of any length.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/win32.h"

// The host path that the Windows path names.
std::string HostPathFromWindows(std::string_view windowsPath);

// The Wine prefix folder, which holds drive c: ($WINEPREFIX, or $HOME/.wine); empty on
// Windows, which has none.
std::string WinePrefixFolder();

// fopen on a Windows path, with the runtime library's modes: "r", "w" or "a",
// optionally "+", and "b" (raw bytes) or "t" (text, the default). Text is only read
// ("r", "rt"), as on Windows: a read CR LF becomes LF and Ctrl-Z ends the text. Any
// other text mode ("w", "a", "r+", ...) is not supported (NULL, errno EINVAL).
// A folder is never opened, in any mode: NULL with errno EACCES, as on Windows. A text
// stream is read from a plain file only: a FIFO or a device at the name (a link to
// /dev/zero would be read for ever) is refused alike. Nothing waits for a FIFO's peer.
// The stream is closed with fclose, whose result reports a failed close.
FILE* OpenCrtFile(LPCSTR path, LPCSTR mode);

// ---- Log files -------------------------------------------------------------------------
// A log file is named by a path of the host, as given on a command line, and used as
// is (no drive mapping).

// Opens `path` to append to it, raw bytes, creating it when missing, as the runtime's
// "a+b" does (the stream can read too). Only a plain file is opened: a folder, a FIFO,
// a device or a socket at the name is refused without waiting on it, "not a plain
// file" in `why`; any other failure puts the system's reason there. NULL on failure.
FILE* OpenPlainFileToAppend(const std::string& path, std::string* why);

enum class FileLock {
    Taken,          // this stream holds it now
    HeldElsewhere,  // another open of the same file holds it (another program's)
    Unsupported,    // the file system keeps no such locks
};

// Takes, without waiting, a lock on the stream's file that lasts until the stream is
// closed. Advisory: it keeps nobody from reading or writing the file; it only answers
// another LockStreamFile of the same file, by whatever name it was opened.
FileLock LockStreamFile(FILE* stream);

// Writes what the stream holds to its file and waits until the file's bytes are on the
// disk (fdatasync; on Windows FlushFileBuffers), so that a power cut keeps them. True
// when they are, or when the file system has no such flush (the bytes are as safe as
// it keeps them); false with errno when they may be lost.
bool SyncStreamToDisk(FILE* stream);
