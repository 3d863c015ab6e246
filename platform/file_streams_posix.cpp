// POSIX implementation of platform/file_streams.h: the runtime library's text mode for
// reading, and log files.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>  // fopencookie
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/file_streams.h"
#include "platform/paths.h"
#include "platform/posix_internal.h"

namespace {

struct TextStream {
    int fd = -1;
    bool atEnd = false;  // end of file or Ctrl-Z seen
    std::size_t pos = 0;
    std::size_t len = 0;
    char buf[8192];
};

// Reads more bytes behind the unread ones. Returns >0 for bytes added, 0 at end, -1 on error.
ssize_t Refill(TextStream& s) {
    if (s.pos > 0) {
        std::memmove(s.buf, s.buf + s.pos, s.len - s.pos);
        s.len -= s.pos;
        s.pos = 0;
    }
    for (;;) {
        ssize_t got = read(s.fd, s.buf + s.len, sizeof s.buf - s.len);
        if (got < 0 && errno == EINTR) continue;
        if (got > 0) s.len += static_cast<std::size_t>(got);
        return got;
    }
}

ssize_t TextRead(void* cookie, char* out, std::size_t size) {
    auto& s = *static_cast<TextStream*>(cookie);
    std::size_t n = 0;
    while (n < size && !s.atEnd) {
        if (s.pos == s.len) {
            ssize_t got = Refill(s);
            if (got < 0) return n > 0 ? static_cast<ssize_t>(n) : -1;
            if (got == 0) {
                s.atEnd = true;
                break;
            }
        }
        char c = s.buf[s.pos];
        if (c == '\x1a') {
            s.atEnd = true;
            break;
        }
        if (c == '\r') {
            if (s.pos + 1 == s.len) {
                ssize_t got = Refill(s);
                if (got < 0 && n > 0) break;  // report the error on the next read
            }
            if (s.pos + 1 < s.len && s.buf[s.pos + 1] == '\n') {
                out[n++] = '\n';
                s.pos += 2;
                continue;
            }
        }
        out[n++] = c;
        ++s.pos;
    }
    return static_cast<ssize_t>(n);
}

int TextClose(void* cookie) {
    auto* s = static_cast<TextStream*>(cookie);
    int result = close(s->fd);
    delete s;
    return result;
}

// The Windows runtime refuses to open a folder as a file, in every mode, with EACCES.
// The opened descriptor is what is checked, so nothing can put a folder in the
// name's place between a check and the open.
bool IsFolder(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

FILE* OpenTextStreamToRead(const std::string& host) {
    // Not blocking in the open: a FIFO at the name would wait for a peer for good.
    // Nothing but a plain file is read: a FIFO is refused like a folder, and a device
    // such as /dev/zero would be read for ever.
    int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == EISDIR || errno == ENXIO) errno = EACCES;  // a folder; a FIFO unread
        return nullptr;
    }
    if (!IsPlainFile(fd) || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        errno = EACCES;
        return nullptr;
    }
    auto* stream = new TextStream;
    stream->fd = fd;
    cookie_io_functions_t io{};
    io.read = TextRead;
    io.close = TextClose;
    FILE* f = fopencookie(stream, "r", io);
    if (!f) {
        int saved = errno;
        close(fd);
        delete stream;
        errno = saved;
    }
    return f;
}

}  // namespace

FILE* OpenCrtFile(LPCSTR path, LPCSTR mode) {
    if (!path || !mode || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) {
        errno = EINVAL;
        return nullptr;
    }
    bool plus = false, binary = false, text = false;
    for (const char* m = mode + 1; *m; ++m) {
        if (*m == '+')
            plus = true;
        else if (*m == 'b')
            binary = true;
        else if (*m == 't')
            text = true;
        else {
            errno = EINVAL;
            return nullptr;
        }
    }
    if (binary && text) {
        errno = EINVAL;
        return nullptr;
    }
    const std::string host = HostPathFromWindows(path);
    if (binary) {
        std::string hostMode(1, mode[0]);
        if (plus) hostMode += '+';
        hostMode += "be";  // raw bytes, close on exec
        FILE* f = std::fopen(host.c_str(), hostMode.c_str());
        if (!f) {
            if (errno == EISDIR) errno = EACCES;  // a folder, refused for writing
            return nullptr;
        }
        if (IsFolder(fileno(f))) {
            std::fclose(f);
            errno = EACCES;
            return nullptr;
        }
        return f;
    }
    // Text is only read.
    if (plus || mode[0] != 'r') {
        errno = EINVAL;
        return nullptr;
    }
    return OpenTextStreamToRead(host);
}

// ---- Log files -----------------------------------------------------------------------

FILE* OpenPlainFileToAppend(const std::string& path, std::string* why) {
    // Not blocking in the open: a FIFO with no reader would hold it for good.
    const int fd =
        open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        *why = std::strerror(errno);
        return nullptr;
    }
    if (!IsPlainFile(fd)) {
        close(fd);
        *why = "not a plain file";
        return nullptr;
    }
    FILE* stream = nullptr;
    if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0) stream = fdopen(fd, "a+b");
    if (!stream) {
        *why = std::strerror(errno);
        close(fd);
    }
    return stream;
}

bool SyncStreamToDisk(FILE* stream) {
    if (std::fflush(stream) != 0) return false;
    int synced;
    do {
        synced = fdatasync(fileno(stream));
    } while (synced != 0 && errno == EINTR);
    return synced == 0 || errno == EINVAL || errno == EROFS;
}

FileLock LockStreamFile(FILE* stream) {
    int locked;
    do {
        locked = flock(fileno(stream), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0) return FileLock::Taken;
    return errno == EWOULDBLOCK ? FileLock::HeldElsewhere : FileLock::Unsupported;
}
