// Another user: an id no account has, a tree given to it, work done as it.
#include "tests/support/other_user.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace testsupport {

uid_t UnusedUserId() {
    for (uid_t id = 54321; id < 54421; ++id)
        if (!getpwuid(id) && !getgrgid(id)) return id;
    return 0;
}

void GiveTreeTo(const std::filesystem::path& folder, uid_t user) {
    namespace fs = std::filesystem;
    (void)lchown(folder.c_str(), user, user);
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        (void)lchown(entry.path().c_str(), user, user);
}

int RunAsUser(uid_t user, const std::function<int()>& work) {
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

bool HardLinksProtected() {
    char value = '0';
    FILE* f = std::fopen("/proc/sys/fs/protected_hardlinks", "r");
    if (!f) return false;
    const bool read = std::fread(&value, 1, 1, f) == 1;
    std::fclose(f);
    return read && value == '1';
}

}  // namespace testsupport
