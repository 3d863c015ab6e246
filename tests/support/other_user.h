// Linux: another user of the machine, for tests that run as root and need what a user
// meets (the kernel's protected-hardlinks rule, files owned by someone else) or what
// root's run leaves in a user's installation. The user is a number no account has, so
// nothing of a real user is ever touched.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace testsupport {

// A user id (and the group id of the same number) that no account or group of this
// machine has; 0 when none could be found.
inline uid_t UnusedUserId() {
    for (uid_t id = 54321; id < 54421; ++id)
        if (!getpwuid(id) && !getgrgid(id)) return id;
    return 0;
}

// Gives the folder and everything in it (links themselves, never what they point at)
// to the user and the group of the same number.
inline void GiveTreeTo(const std::filesystem::path& folder, uid_t user) {
    namespace fs = std::filesystem;
    (void)lchown(folder.c_str(), user, user);
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        (void)lchown(entry.path().c_str(), user, user);
}

// Runs `work` in a child process (a fork of this one) as the user, with the group of
// the same number and no other; returns the status it ends with (through _exit), or
// 128 + the signal that ended it, or -1 when it could not be started.
inline int RunAsUser(uid_t user, const std::function<int()>& work) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0) _exit(126);
        _exit(work());
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Whether the kernel refuses a user a hard link to another user's file that the user
// may not write (fs.protected_hardlinks=1, Debian's default).
inline bool HardLinksProtected() {
    char value = '0';
    FILE* f = std::fopen("/proc/sys/fs/protected_hardlinks", "r");
    if (!f) return false;
    const bool read = std::fread(&value, 1, 1, f) == 1;
    std::fclose(f);
    return read && value == '1';
}

}  // namespace testsupport
