// A small file system of a test's own, for faults a test needs for real: a disk that
// fills up, a folder that takes no new file whoever asks (root included), a file system
// without hard links or owners. It is mounted in a mount namespace of the test
// process, so nothing outside it ever sees the mount; machines that do not allow one
// make the test skip.
#pragma once

#include <string>

#include "tests/support/temp_dir.h"

namespace testsupport {

// Gives the test process a mount namespace of its own with private mounts. Returns why
// it could not be done, or nothing.
std::string PrivateMounts();

class PrivateTmpfs {
  public:
    PrivateTmpfs() = default;
    PrivateTmpfs(const PrivateTmpfs&) = delete;
    PrivateTmpfs& operator=(const PrivateTmpfs&) = delete;
    ~PrivateTmpfs();

    // Mounts an empty tmpfs with the options ("size=64k") at the folder, made if need
    // be. Returns why it could not be done, or nothing.
    std::string Mount(const fs::path& folder, const std::string& options);

    // Gives the mounted file system other options ("size=96k"), its files as they are.
    std::string Change(const std::string& options);

    // Makes the mounted file system read-only, its files as they are.
    std::string MakeReadOnly();

  private:
    std::string folder_;
};

// An exFAT file system of the test's own: no hard links, no owners, every file
// writable, as a Wine prefix on a USB stick or a FAT-formatted drive has it. The kernel
// need not know FAT: it is mounted through FUSE (package exfat-fuse, made with
// exfatprogs) from an image on a loop device, which is freed when it is unmounted.
class PrivateExfat {
  public:
    PrivateExfat() = default;
    PrivateExfat(const PrivateExfat&) = delete;
    PrivateExfat& operator=(const PrivateExfat&) = delete;
    ~PrivateExfat();

    // Mounts an empty exFAT file system of a few MiB at the folder, made if need be.
    // Returns why it could not be done, or nothing.
    std::string Mount(const fs::path& folder);

  private:
    // A free loop device on the image, cleared when its last user lets it go.
    std::string AttachLoop(const fs::path& image, std::string* device);

    TempDir image_;
    std::string folder_;
    int loop_ = -1;
};

}  // namespace testsupport
