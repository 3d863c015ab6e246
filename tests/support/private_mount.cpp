// Private mounts: a tmpfs, and an exFAT image through FUSE on a loop device.
#include "tests/support/private_mount.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace testsupport {

namespace {

constexpr const char* kMakeExfat = "/usr/sbin/mkfs.exfat";
constexpr const char* kMountExfat = "/usr/sbin/mount.exfat-fuse";

std::string Why(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Runs a tool with its output on /dev/null; its exit status, or -1.
int Run(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (started != 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string PrivateMounts() {
    if (unshare(CLONE_NEWNS) != 0)
        return std::string("no mount namespace: ") + std::strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("mounts cannot be made private: ") + std::strerror(errno);
    return {};
}

PrivateTmpfs::~PrivateTmpfs() {
    if (!folder_.empty()) umount2(folder_.c_str(), MNT_DETACH);
}

std::string PrivateTmpfs::Mount(const fs::path& folder, const std::string& options) {
    if (std::string why = PrivateMounts(); !why.empty()) return why;
    fs::create_directories(folder);
    if (mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
        return Why("cannot mount a tmpfs");
    folder_ = folder.string();
    return {};
}

std::string PrivateTmpfs::Change(const std::string& options) {
    if (mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT, options.c_str()) != 0)
        return Why("cannot change the tmpfs");
    return {};
}

std::string PrivateTmpfs::MakeReadOnly() {
    if (mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        return Why("cannot make the tmpfs read-only");
    return {};
}

PrivateExfat::~PrivateExfat() {
    if (!folder_.empty()) umount2(folder_.c_str(), MNT_DETACH);
    if (loop_ >= 0) close(loop_);
}

std::string PrivateExfat::Mount(const fs::path& folder) {
    for (const char* tool : {kMakeExfat, kMountExfat})
        if (access(tool, X_OK) != 0) return std::string("no ") + tool;
    if (access("/dev/fuse", R_OK | W_OK) != 0) return Why("no /dev/fuse");
    const fs::path image = image_.path() / "exfat.img";
    WriteFile(image, "");
    fs::resize_file(image, 16u << 20);
    if (Run({kMakeExfat, image.string()}) != 0) return std::string(kMakeExfat) + " failed";
    std::string device;
    if (std::string why = AttachLoop(image, &device); !why.empty()) return why;
    if (std::string why = PrivateMounts(); !why.empty()) return why;
    fs::create_directories(folder);
    if (Run({kMountExfat, device, folder.string()}) != 0)
        return std::string(kMountExfat) + " failed";
    folder_ = folder.string();
    // The file system holds the device now; once it is unmounted the device is free.
    close(loop_);
    loop_ = -1;
    return {};
}

std::string PrivateExfat::AttachLoop(const fs::path& image, std::string* device) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        if (control < 0) return Why("no loop devices");
        const int number = ioctl(control, LOOP_CTL_GET_FREE);
        close(control);
        if (number < 0) return Why("no free loop device");
        *device = "/dev/loop" + std::to_string(number);
        loop_ = open(device->c_str(), O_RDWR | O_CLOEXEC);
        if (loop_ < 0) return Why("cannot open a loop device");
        const int backing = open(image.c_str(), O_RDWR | O_CLOEXEC);
        loop_config config{};
        config.fd = static_cast<__u32>(backing);
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        const int configured = ioctl(loop_, LOOP_CONFIGURE, &config);
        const int error = errno;
        close(backing);
        if (configured == 0) return {};
        close(loop_);
        loop_ = -1;
        errno = error;
        if (error != EBUSY) return Why("cannot set up a loop device");  // else taken meanwhile
    }
    return "no loop device stayed free";
}

}  // namespace testsupport
