// POSIX implementation of platform/process.h.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/posix_internal.h"
#include "platform/process.h"

extern char** environ;

namespace {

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

BOOL CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine, LPSECURITY_ATTRIBUTES,
                    LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID lpEnvironment,
                    LPCSTR lpCurrentDirectory, LPSTARTUPINFOA,
                    LPPROCESS_INFORMATION lpProcessInformation) {
    if (!lpApplicationName || !*lpApplicationName || lpEnvironment ||
        (lpCommandLine && std::strcmp(lpCommandLine, lpApplicationName) != 0)) {
        errno = EINVAL;
        return FALSE;
    }
    std::string program = HostPathOf(lpApplicationName);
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
        folder = HostPathOf(lpCurrentDirectory);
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
