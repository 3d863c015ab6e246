// POSIX implementation of platform/account.h.
#include <errno.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/account.h"
#include "platform/paths.h"

namespace {

// The path made absolute against the current folder, as the kernel would walk it.
std::string Absolute(const std::string& path) {
    if (!path.empty() && path.front() == '/') return path;
    char* here = getcwd(nullptr, 0);
    if (!here) return "/" + path;
    std::string absolute = std::string(here) + "/" + path;
    std::free(here);
    return absolute;
}

// The owner, other than root, of the first entry on the way to `path` (each folder
// from the top down, then the path itself), seen without following links; 0 when root
// owns every one that exists.
uid_t FirstOtherOwnerOnTheWay(const std::string& path) {
    std::string way;
    std::size_t at = 0;
    while (at < path.size()) {
        const std::size_t next = path.find('/', at + 1);
        way = path.substr(0, next);
        at = next == std::string::npos ? path.size() : next;
        if (way.empty()) continue;
        struct stat st {};
        if (lstat(way.c_str(), &st) != 0) break;  // the rest does not exist yet
        if (st.st_uid != 0) return st.st_uid;
    }
    return 0;
}

// The same for the path as written and, where a link on the way leads elsewhere, as
// it leads: the nearest part of it that exists, resolved.
uid_t OtherOwnerOf(const std::string& written) {
    const std::string path = Absolute(written);
    if (const uid_t owner = FirstOtherOwnerOnTheWay(path); owner != 0) return owner;
    std::string existing = path;
    char* resolved = nullptr;
    while (!(resolved = realpath(existing.c_str(), nullptr))) {
        const std::size_t slash = existing.find_last_of('/');
        if (slash == 0 || slash == std::string::npos) return 0;
        existing.resize(slash);
    }
    const std::string real = resolved;
    std::free(resolved);
    return real == existing ? 0 : FirstOtherOwnerOnTheWay(real);
}

// The owner of the prefix itself, or of where a link there leads; 0 for root's or none.
uid_t PrefixOwner(const std::string& prefix) {
    struct stat st {};
    if (lstat(prefix.c_str(), &st) != 0) return 0;
    if (st.st_uid != 0) return st.st_uid;
    return stat(prefix.c_str(), &st) == 0 ? st.st_uid : 0;
}

}  // namespace

BOOL FindInstallationAccount(const std::vector<std::string>& folders, DWORD* lpAccount) {
    if (geteuid() != 0) return FALSE;
    const std::string prefix = WinePrefixFolder();
    uid_t owner = PrefixOwner(prefix);
    if (owner == 0) owner = OtherOwnerOf(prefix);
    for (std::size_t i = 0; owner == 0 && i < folders.size(); ++i)
        owner = OtherOwnerOf(HostPathFromWindows(folders[i]));
    if (owner == 0) return FALSE;
    if (lpAccount) *lpAccount = owner;
    return TRUE;
}

BOOL BecomeAccount(DWORD account, std::string* why) {
    auto fail = [why](const char* step) {
        if (why) *why = std::string(step) + ": " + std::strerror(errno);
        return FALSE;
    };
    const uid_t user = account;
    if (user == 0) {
        errno = EINVAL;
        return fail("root is no other account");
    }
    gid_t group = 0;
    if (const passwd* entry = getpwuid(user)) {
        group = entry->pw_gid;
        if (initgroups(entry->pw_name, group) != 0) return fail("cannot take its groups");
    } else {
        // An id with no entry in the user database has no groups of its own to take:
        // the prefix's group, unless that is root's.
        struct stat st {};
        if (stat(WinePrefixFolder().c_str(), &st) != 0) return fail("cannot read its group");
        group = st.st_gid;
        if (group == 0) {
            errno = EPERM;
            return fail("its group would be root's");
        }
        if (setgroups(0, nullptr) != 0) return fail("cannot let root's groups go");
    }
    if (setgid(group) != 0) return fail("cannot take its group");
    if (setuid(user) != 0) return fail("cannot take its user");
    // setuid with root's rights changes every user id, saved one included; make sure.
    if (setuid(0) == 0) {
        errno = EPERM;
        return fail("root's rights are still to be had");
    }
    return TRUE;
}

std::string AccountName() {
    if (const passwd* entry = getpwuid(geteuid())) return entry->pw_name;
    return std::to_string(geteuid());
}

std::string MachineName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}
