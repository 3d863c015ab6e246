// The runtime library's streams (FILE*) on Windows paths, mapped to the host as
// platform/paths.h says, and the log files, streams on host paths.
#pragma once

#include <cstdio>
#include <string>

#include "platform/win32.h"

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
