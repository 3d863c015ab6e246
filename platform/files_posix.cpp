// POSIX implementation of platform/files.h.
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>  // renameat2, fopencookie
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/files.h"

namespace {

std::string WinePrefix() {
    if (const char* prefix = std::getenv("WINEPREFIX"); prefix && *prefix) return prefix;
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : "/";
    }
    return std::string(home) + "/.wine";
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Splits the path into its steps and resolves '.' and '..' lexically. A rooted
// path never climbs above its root; a relative one keeps leading '..' steps.
std::vector<std::string_view> ResolveSteps(std::string_view rest, bool rooted) {
    std::vector<std::string_view> steps;
    std::size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && IsSeparator(rest[i])) ++i;
        std::size_t start = i;
        while (i < rest.size() && !IsSeparator(rest[i])) ++i;
        std::string_view step = rest.substr(start, i - start);
        if (step.empty() || step == ".") continue;
        if (step == "..") {
            if (!steps.empty() && steps.back() != "..") {
                steps.pop_back();
            } else if (!rooted) {
                steps.push_back(step);
            }
            continue;
        }
        steps.push_back(step);
    }
    return steps;
}

}  // namespace

std::string HostPathFromWindows(std::string_view path) {
    if (!path.empty() && path.front() == '/') return std::string(path);

    std::string root;
    bool rooted = true;
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
        char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(path[0])));
        root = WinePrefix() + (drive == 'c' ? std::string("/drive_c")
                                            : std::string("/dosdevices/") + drive + ":");
        path.remove_prefix(2);
    } else if (!path.empty() && IsSeparator(path.front())) {
        // Rooted on the current drive, which for these programs is always C:.
        root = WinePrefix() + "/drive_c";
    } else {
        rooted = false;
    }

    std::string host = root;
    for (std::string_view step : ResolveSteps(path, rooted)) {
        if (!host.empty()) host += '/';
        host += step;
    }
    if (host.empty()) host = rooted ? "/" : ".";
    return host;
}

namespace {

// A file system without RENAME_NOREPLACE: a hard link refuses an existing name just
// as well. Folders cannot be linked; for them the name is tested first, which is as
// close as such a file system allows.
bool RenameByLink(const std::string& from, const std::string& to) {
    struct stat st {};
    if (lstat(from.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
        if (lstat(to.c_str(), &st) == 0) {
            errno = EEXIST;
            return false;
        }
        return rename(from.c_str(), to.c_str()) == 0;
    }
    if (linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0) return false;
    unlink(from.c_str());
    return true;
}

// rename that never replaces.
bool RenameNoReplace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    return RenameByLink(from, to);
}

// Makes a change of names in the folder durable: the names are kept by the folder,
// which the file's own flush does not write.
bool SyncFolderOf(const std::string& host) {
    std::string folder = std::filesystem::path(host).parent_path().string();
    if (folder.empty()) folder = ".";
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

bool SyncFoldersOf(const std::string& first, const std::string& second) {
    namespace fs = std::filesystem;
    if (!SyncFolderOf(first)) return false;
    return fs::path(first).parent_path() == fs::path(second).parent_path() || SyncFolderOf(second);
}

}  // namespace

DWORD GetFileAttributesA(LPCSTR lpFileName) {
    struct stat st {};
    if (!lpFileName || lstat(HostPathFromWindows(lpFileName).c_str(), &st) != 0)
        return INVALID_FILE_ATTRIBUTES;
    if (S_ISLNK(st.st_mode)) return FILE_ATTRIBUTE_REPARSE_POINT;
    if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    if (!S_ISREG(st.st_mode)) return FILE_ATTRIBUTE_DEVICE;
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) ? FILE_ATTRIBUTE_NORMAL
                                                        : FILE_ATTRIBUTE_READONLY;
}

BOOL MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName) {
    return MoveFileExA(lpExistingFileName, lpNewFileName, 0);
}

BOOL MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags) {
    const std::string from = HostPathFromWindows(lpExistingFileName);
    const std::string to = HostPathFromWindows(lpNewFileName);
    if (dwFlags & MOVEFILE_REPLACE_EXISTING) {
        // Windows replaces neither a folder nor a file with the read-only attribute.
        struct stat st {};
        if (lstat(to.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) {
                errno = EISDIR;
                return FALSE;
            }
            if (S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
                errno = EACCES;
                return FALSE;
            }
        }
        if (rename(from.c_str(), to.c_str()) != 0) return FALSE;
    } else if (!RenameNoReplace(from, to)) {
        return FALSE;
    }
    if ((dwFlags & MOVEFILE_WRITE_THROUGH) && !SyncFoldersOf(to, from)) return FALSE;
    return TRUE;
}

BOOL ReplaceFileA(LPCSTR lpReplacedFileName, LPCSTR lpReplacementFileName,
                  LPCSTR lpBackupFileName, DWORD, LPVOID lpExclude, LPVOID lpReserved) {
    if (!lpReplacedFileName || !lpReplacementFileName || lpExclude || lpReserved) {
        errno = EINVAL;
        return FALSE;
    }
    const std::string replaced = HostPathFromWindows(lpReplacedFileName);
    const std::string replacement = HostPathFromWindows(lpReplacementFileName);
    struct stat st {};
    if (lstat(replaced.c_str(), &st) != 0) return FALSE;

    // The backup is a second name of the version in place, made before that version
    // loses its own name: at no moment does neither name hold it.
    std::string backup;
    if (lpBackupFileName) {
        backup = HostPathFromWindows(lpBackupFileName);
        if (linkat(AT_FDCWD, replaced.c_str(), AT_FDCWD, backup.c_str(), 0) != 0) return FALSE;
    }
    if (rename(replacement.c_str(), replaced.c_str()) != 0) {
        const int saved = errno;
        if (!backup.empty()) unlink(backup.c_str());
        errno = saved;
        return FALSE;
    }
    return SyncFoldersOf(replaced, replacement) ? TRUE : FALSE;
}

int _access(LPCSTR path, int mode) {
    if (mode != 0 && mode != 2 && mode != 4 && mode != 6) {
        errno = EINVAL;
        return -1;
    }
    struct stat st {};
    if (stat(HostPathFromWindows(path).c_str(), &st) != 0) return -1;
    if ((mode & 2) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        errno = EACCES;
        return -1;
    }
    return 0;
}

BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES) {
    return mkdir(HostPathFromWindows(lpPathName).c_str(), 0777) == 0 ? TRUE : FALSE;
}

BOOL DeleteFileA(LPCSTR lpFileName) {
    if (!lpFileName) {
        errno = EINVAL;
        return FALSE;
    }
    std::string host = HostPathFromWindows(lpFileName);
    if (lpFileName[0] == '/') {
        for (char& c : host) {
            if (c == '\\') c = '/';
        }
    }
    struct stat st {};
    if (lstat(host.c_str(), &st) != 0) return FALSE;
    if (S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        errno = EACCES;  // the read-only attribute
        return FALSE;
    }
    return unlink(host.c_str()) == 0 ? TRUE : FALSE;
}

// ---- Text-mode streams -------------------------------------------------------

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

ssize_t TextWrite(void* cookie, const char* in, std::size_t size) {
    auto& s = *static_cast<TextStream*>(cookie);
    std::string out;
    out.reserve(size + size / 16 + 2);
    for (std::size_t i = 0; i < size; ++i) {
        if (in[i] == '\n') out += '\r';
        out += in[i];
    }
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t put = write(s.fd, out.data() + done, out.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return 0;  // the stream marks itself failed
        done += static_cast<std::size_t>(put);
    }
    return static_cast<ssize_t>(size);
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

bool IsFifo(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

FILE* OpenTextStream(const std::string& host, char kind) {
    int flags = O_CLOEXEC;
    const char* cookieMode = "r";
    if (kind == 'r') {
        flags |= O_RDONLY;
    } else if (kind == 'w') {
        flags |= O_WRONLY | O_CREAT | O_TRUNC;
        cookieMode = "w";
    } else {
        flags |= O_WRONLY | O_CREAT | O_APPEND;
        cookieMode = "a";
    }
    // Not blocking in the open: a FIFO at the name would wait for a peer for good.
    // Windows names hold no FIFO; one here is refused like a folder.
    int fd = open(host.c_str(), flags | O_NONBLOCK, 0666);
    if (fd < 0) {
        if (errno == EISDIR || errno == ENXIO) errno = EACCES;  // a folder; a FIFO unread
        return nullptr;
    }
    if (IsFolder(fd) || IsFifo(fd) || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        errno = EACCES;
        return nullptr;
    }
    auto* stream = new TextStream;
    stream->fd = fd;
    cookie_io_functions_t io{};
    if (kind == 'r') io.read = TextRead; else io.write = TextWrite;
    io.close = TextClose;
    FILE* f = fopencookie(stream, cookieMode, io);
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
        if (*m == '+') plus = true;
        else if (*m == 'b') binary = true;
        else if (*m == 't') text = true;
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
    if (plus) {
        errno = EINVAL;
        return nullptr;
    }
    return OpenTextStream(host, mode[0]);
}
