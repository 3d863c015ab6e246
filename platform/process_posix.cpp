// POSIX implementation of platform/process.h.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/crt_files.h"
#include "platform/process.h"

extern char** environ;

namespace {

// A handle is a descriptor plus one, so that descriptor 0 is not the null handle.
HANDLE HandleFromDescriptor(int fd) {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd) + 1);
}

int DescriptorFromHandle(HANDLE handle) {
    if (!handle || handle == INVALID_HANDLE_VALUE) return -1;
    return static_cast<int>(reinterpret_cast<std::intptr_t>(handle) - 1);
}

std::string HostPath(LPCSTR path) {
    if (path[0] != '/') return HostPathFromWindows(path);
    std::string host = path;
    for (char& c : host) {
        if (c == '\\') c = '/';
    }
    return host;
}

// Whether the file is a Windows program: it begins with the "MZ" of an executable.
bool IsWindowsProgram(const std::string& host) {
    const int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    char magic[2] = {};
    const bool windows = read(fd, magic, sizeof magic) == 2 && magic[0] == 'M' && magic[1] == 'Z';
    close(fd);
    return windows;
}

// A descriptor that stands for a started process for as long as the handle lives.
int ProcessDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) return fd;
#endif
    return open(("/proc/" + std::to_string(pid)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
    std::string folder = "/tmp";
    if (const char* tmpdir = std::getenv("TMPDIR");
        tmpdir && tmpdir[0] == '/' && !std::strchr(tmpdir, '\\')) {
        folder = tmpdir;
    }
    if (folder.back() != '/') folder += '/';
    if (!lpBuffer || folder.size() >= nBufferLength) return static_cast<DWORD>(folder.size() + 1);
    std::memcpy(lpBuffer, folder.c_str(), folder.size() + 1);
    return static_cast<DWORD>(folder.size());
}

BOOL PathFileExistsA(LPCSTR pszPath) {
    if (!pszPath || !*pszPath) return FALSE;
    struct stat st {};
    return lstat(HostPath(pszPath).c_str(), &st) == 0 ? TRUE : FALSE;
}

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD, LPSECURITY_ATTRIBUTES,
                   DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
    if (!lpFileName || !*lpFileName || dwCreationDisposition != CREATE_NEW) {
        errno = EINVAL;
        return INVALID_HANDLE_VALUE;
    }
    int access = O_WRONLY;
    if (dwDesiredAccess & GENERIC_READ)
        access = (dwDesiredAccess & GENERIC_WRITE) ? O_RDWR : O_RDONLY;
    // O_EXCL refuses any existing name, a dangling link included, and follows none.
    const mode_t mode = (dwFlagsAndAttributes & FILE_ATTRIBUTE_TEMPORARY) ? 0700 : 0666;
    int fd = open(HostPath(lpFileName).c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  mode);
    return fd < 0 ? INVALID_HANDLE_VALUE : HandleFromDescriptor(fd);
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED) {
    const int fd = DescriptorFromHandle(hFile);
    const char* bytes = static_cast<const char*>(lpBuffer);
    DWORD written = 0;
    bool failed = fd < 0 || (!lpBuffer && nNumberOfBytesToWrite > 0);
    if (failed) errno = EBADF;
    while (!failed && written < nNumberOfBytesToWrite) {
        ssize_t n = write(fd, bytes + written, nNumberOfBytesToWrite - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failed = true;
            break;
        }
        written += static_cast<DWORD>(n);
    }
    if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = written;
    return failed ? FALSE : TRUE;
}

BOOL FlushFileBuffers(HANDLE hFile) {
    const int fd = DescriptorFromHandle(hFile);
    if (fd < 0) {
        errno = EBADF;
        return FALSE;
    }
    return fsync(fd) == 0 ? TRUE : FALSE;
}

BOOL CloseHandle(HANDLE hObject) {
    const int fd = DescriptorFromHandle(hObject);
    if (fd < 0) {
        errno = EBADF;
        return FALSE;
    }
    return close(fd) == 0 ? TRUE : FALSE;
}

BOOL CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine, LPSECURITY_ATTRIBUTES,
                    LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID lpEnvironment,
                    LPCSTR lpCurrentDirectory, LPSTARTUPINFOA,
                    LPPROCESS_INFORMATION lpProcessInformation) {
    if (!lpApplicationName || !*lpApplicationName || lpEnvironment ||
        (lpCommandLine && std::strcmp(lpCommandLine, lpApplicationName) != 0)) {
        errno = EINVAL;
        return FALSE;
    }
    std::string program = HostPath(lpApplicationName);
    const bool windows = IsWindowsProgram(program);
    std::string wine = "wine";
    char* argv[] = {windows ? wine.data() : program.data(), windows ? program.data() : nullptr,
                    nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    std::string folder;
    if (lpCurrentDirectory) {
        folder = HostPath(lpCurrentDirectory);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    }
    // The program runs on alone: its own session, no blocked signals of ours, and a
    // lost reader of its output ends it as usual even where this program ignores that.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    int error = windows ? posix_spawnp(&pid, argv[0], &actions, &attributes, argv, environ)
                        : posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        errno = error;
        return FALSE;
    }
    if (lpProcessInformation) {
        int process = ProcessDescriptor(pid);
        int thread = process < 0 ? -1 : fcntl(process, F_DUPFD_CLOEXEC, 0);
        lpProcessInformation->hProcess = process < 0 ? nullptr : HandleFromDescriptor(process);
        lpProcessInformation->hThread = thread < 0 ? nullptr : HandleFromDescriptor(thread);
        lpProcessInformation->dwProcessId = static_cast<DWORD>(pid);
        lpProcessInformation->dwThreadId = static_cast<DWORD>(pid);
    }
    return TRUE;
}

int _snprintf(char* buffer, std::size_t count, const char* format, ...) {
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length < 0 || count == 0) {
        va_end(again);
        return length == 0 ? 0 : -1;
    }
    const std::size_t needed = static_cast<std::size_t>(length);
    if (needed < count) {
        std::vsnprintf(buffer, count, format, again);
        va_end(again);
        return length;
    }
    std::string whole(needed + 1, '\0');
    std::vsnprintf(whole.data(), whole.size(), format, again);
    va_end(again);
    std::memcpy(buffer, whole.data(), count);
    return needed == count ? length : -1;
}
