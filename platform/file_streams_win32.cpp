// Windows implementation of platform/file_streams.h: the runtime library's streams are
// its own, text mode included.
#include "platform/file_streams.h"

#include <io.h>

#include <cerrno>
#include <cstring>

namespace {

HANDLE HandleOf(FILE* stream) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))); }

}  // namespace

FILE* OpenCrtFile(LPCSTR path, LPCSTR mode) {
    // The modes every host takes: "r", "w" or "a", then "+" and one of "b" or "t"; text
    // is only read, here as elsewhere.
    if (!path || !mode || !mode[0] || !std::strchr("rwa", mode[0])) {
        errno = EINVAL;
        return nullptr;
    }
    bool plus = false, binary = false, text = false;
    for (const char* m = mode + 1; *m; ++m) {
        if (*m == '+') {
            plus = true;
        } else if (*m == 'b') {
            binary = true;
        } else if (*m == 't') {
            text = true;
        } else {
            errno = EINVAL;
            return nullptr;
        }
    }
    if ((binary && text) || (!binary && (plus || mode[0] != 'r'))) {
        errno = EINVAL;
        return nullptr;
    }
    // The runtime refuses a folder itself (EACCES).
    FILE* stream = std::fopen(path, mode);
    // A text stream is read from a plain file only: a device (under Wine also a Unix
    // device at the name, such as a link to /dev/zero) could be read for ever.
    if (stream && mode[0] == 'r' && !binary && ::GetFileType(HandleOf(stream)) != FILE_TYPE_DISK) {
        std::fclose(stream);
        errno = EACCES;
        return nullptr;
    }
    return stream;
}

FILE* OpenPlainFileToAppend(const std::string& path, std::string* why) {
    FILE* stream = std::fopen(path.c_str(), "a+b");
    if (!stream) {
        *why = std::strerror(errno);
        return nullptr;
    }
    // A device (NUL, CON; under Wine also a Unix device or FIFO at the name) is no
    // file to keep a log in. Opening one never waits.
    if (::GetFileType(HandleOf(stream)) != FILE_TYPE_DISK) {
        std::fclose(stream);
        *why = "not a plain file";
        return nullptr;
    }
    return stream;
}

bool SyncStreamToDisk(FILE* stream) {
    if (std::fflush(stream) != 0) return false;
    if (::FlushFileBuffers(HandleOf(stream))) return true;
    errno = EIO;
    return false;
}

FileLock LockStreamFile(FILE* stream) {
    // Windows locks are mandatory for the bytes they cover: one byte far beyond any
    // end the file will have, which nothing ever writes or reads.
    OVERLAPPED beyondTheEnd{};
    beyondTheEnd.Offset = 0xFFFFFFFEu;
    beyondTheEnd.OffsetHigh = 0x7FFFFFFFu;
    if (::LockFileEx(HandleOf(stream), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                     &beyondTheEnd))
        return FileLock::Taken;
    return ::GetLastError() == ERROR_LOCK_VIOLATION ? FileLock::HeldElsewhere
                                                    : FileLock::Unsupported;
}
