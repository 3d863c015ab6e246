// Windows implementation of platform/crt_files.h: paths are the host's own, and the
// runtime library's streams are its own, text mode included.
#include "platform/crt_files.h"

#include <cerrno>
#include <cstring>

std::string HostPathFromWindows(std::string_view windowsPath) { return std::string(windowsPath); }

FILE* OpenCrtFile(LPCSTR path, LPCSTR mode) {
    // The modes every host takes: "r", "w" or "a", then "+" and one of "b" or "t"; a
    // text stream that is read and written both is refused here as elsewhere.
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
    if ((binary && text) || (plus && !binary)) {
        errno = EINVAL;
        return nullptr;
    }
    // The runtime refuses a folder itself (EACCES).
    return std::fopen(path, mode);
}
