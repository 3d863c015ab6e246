// A small file system of a test's own, for faults a test needs for real: a disk that
// fills up, a folder that takes no new file whoever asks (root included). It is
// mounted in a mount namespace of the test process, so nothing outside it ever sees
// the mount; machines that do not allow one make the test skip.
#pragma once

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tests/support/temp_dir.h"

namespace testsupport {

class PrivateTmpfs {
  public:
    PrivateTmpfs() = default;
    PrivateTmpfs(const PrivateTmpfs&) = delete;
    PrivateTmpfs& operator=(const PrivateTmpfs&) = delete;
    ~PrivateTmpfs() {
        if (!folder_.empty()) umount2(folder_.c_str(), MNT_DETACH);
    }

    // Mounts an empty tmpfs with the options ("size=64k") at the folder, made if need
    // be. Returns why it could not be done, or nothing.
    std::string Mount(const fs::path& folder, const std::string& options) {
        if (unshare(CLONE_NEWNS) != 0) return Why("no mount namespace");
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return Why("mounts cannot be made private");
        fs::create_directories(folder);
        if (mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
            return Why("cannot mount a tmpfs");
        folder_ = folder.string();
        return {};
    }

    // Makes the mounted file system read-only, its files as they are.
    std::string MakeReadOnly() {
        if (mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return Why("cannot make the tmpfs read-only");
        return {};
    }

  private:
    static std::string Why(const char* what) {
        return std::string(what) + ": " + std::strerror(errno);
    }

    std::string folder_;
};

}  // namespace testsupport
