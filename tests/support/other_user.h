// Linux: another user of the machine, for tests that run as root and need what a user
// meets (the kernel's protected-hardlinks rule, files owned by someone else) or what
// root's run leaves in a user's installation. The user is a number no account has, so
// nothing of a real user is ever touched.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>

namespace testsupport {

// A user id (and the group id of the same number) that no account or group of this
// machine has; 0 when none could be found.
uid_t UnusedUserId();

// Gives the folder and everything in it (links themselves, never what they point at)
// to the user and the group of the same number.
void GiveTreeTo(const std::filesystem::path& folder, uid_t user);

// Runs `work` in a child process (a fork of this one) as the user, with the group of
// the same number and no other; returns the status it ends with (through _exit), or
// 128 + the signal that ended it, or -1 when it could not be started.
int RunAsUser(uid_t user, const std::function<int()>& work);

// Whether the kernel refuses a user a hard link to another user's file that the user
// may not write (fs.protected_hardlinks=1, Debian's default).
bool HardLinksProtected();

}  // namespace testsupport
