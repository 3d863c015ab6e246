// Linux only: what the platform layer does with what a Linux machine has and Windows
// does not (links planted at a name, FIFOs and devices, the mapping of drive C to a
// Wine prefix, a full disk on demand) and the checks of its own contract that Windows
// answers otherwise.
#include "platform/file_streams.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/volumes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/platform/windows_files.h"
#include "tests/support/other_user.h"
#include "tests/support/private_mount.h"
#include "tests/support/syscall_faults.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::WriteFile;
namespace fs = std::filesystem;

// The Linux file tests: the same folder as the shared ones.
class LinuxFiles : public testsupport::WindowsFiles {};

TEST(HostPathFromWindowsOnLinux, PrefixDefaultsToWineInHome) {
    ScopedEnv prefix("WINEPREFIX", std::nullopt);
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(HostPathFromWindows("c:\\x"), "/home/someone/.wine/drive_c/x");
}

TEST_F(LinuxFiles, MoveFileDoesNotReplaceADanglingLink) {
    WriteFile(Host("a.txt"), "old");
    fs::create_symlink("nowhere", Host("dangling.bak"));
    EXPECT_FALSE(MoveFileA("c:\\a.txt", "c:\\dangling.bak"));
    EXPECT_TRUE(fs::is_symlink(Host("dangling.bak")));
    EXPECT_EQ(ReadFile(Host("a.txt")), "old");
}

// Where renameat2 is missing, MoveFileA falls back on a hard link and an unlink for a
// file and on a look at the name before renaming a folder; where hard links are
// refused too (FAT through FUSE), on that look for a file as well: the same answers.
TEST_F(LinuxFiles, MoveFileNeverReplacesWithoutRenameat2) {
    if (!testsupport::kSyscallFaultsHere) GTEST_SKIP() << "the filter is written for x86-64";
    struct Case {
        const char* name;
        std::vector<testsupport::Refusal> refusals;
    } cases[] = {
        {"no renameat2", {{SYS_renameat2, ENOSYS}}},
        {"no renameat2 and no hard links",
         {{SYS_renameat2, EINVAL}, {SYS_link, EPERM}, {SYS_linkat, EPERM}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root_);
        fs::create_directories(root_);
        // A thread of its own: the filter stays with it and leaves the test program alone.
        std::thread([this, &c] {
            ASSERT_TRUE(testsupport::RefuseOnThisThread(c.refusals));
            // Names that do not exist: a working renameat2 would say ENOENT. The C library
            // reports the missing call made with flags as EINVAL.
            errno = 0;
            ASSERT_NE(renameat2(AT_FDCWD, "no such a", AT_FDCWD, "no such b", RENAME_NOREPLACE), 0);
            ASSERT_TRUE(errno == ENOSYS || errno == EINVAL) << std::strerror(errno);
            ExpectMoveFileNeverReplaces();
        }).join();
    }
}

TEST_F(LinuxFiles, AccessRefusesModesOfNoMeaning) {
    WriteFile(Host("writable.conf"), "x");
    errno = 0;
    EXPECT_EQ(_access("c:\\writable.conf", 3), -1);  // not a mode of the runtime library
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(LinuxFiles, DeleteFileRemovesALinkNeverItsTarget) {
    WriteFile(Host("outside.txt"), "kept");
    fs::create_symlink(Host("outside.txt"), Host("link.txt"));
    fs::create_symlink(Host("nowhere"), Host("dangling.txt"));
    fs::create_directories(dir_.path() / "tmp");
    WriteFile(dir_.path() / "tmp/TEMP1.EXE", "x");
    // A host path whose last separator is a backslash, as the launcher composes them.
    const std::string hostName = (dir_.path() / "tmp").string() + "/\\TEMP1.EXE";
    const struct {
        std::string path;
        fs::path gone;
    } cases[] = {
        {"c:\\link.txt", Host("link.txt")},
        {"c:\\dangling.txt", Host("dangling.txt")},
        {hostName, dir_.path() / "tmp/TEMP1.EXE"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(DeleteFileA(c.path.c_str())) << c.path;
        EXPECT_FALSE(fs::exists(fs::symlink_status(c.gone))) << c.path;
    }
    EXPECT_EQ(ReadFile(Host("outside.txt")), "kept");
}

TEST_F(LinuxFiles, WriteFailuresReachTheCaller) {
    // /dev/full refuses every write with ENOSPC, as a full disk does.
    FILE* f = OpenCrtFile("/dev/full", "wb");
    ASSERT_NE(f, nullptr);
    fputs("payload\n", f);
    EXPECT_EQ(fclose(f), EOF);
}

TEST_F(LinuxFiles, AttributesOfLinksAndSpecialFiles) {
    WriteFile(Host("file"), "x");
    fs::create_directories(Host("folder"));
    fs::create_symlink(Host("file"), Host("link"));
    fs::create_symlink(Host("folder"), Host("folder link"));
    fs::create_symlink("nowhere", Host("dangling"));
    ASSERT_EQ(mkfifo(Host("fifo").c_str(), 0644), 0);
    struct Case {
        const char* name;
        DWORD attributes;
    } cases[] = {
        {"link", FILE_ATTRIBUTE_REPARSE_POINT},
        {"folder link", FILE_ATTRIBUTE_REPARSE_POINT},
        {"dangling", FILE_ATTRIBUTE_REPARSE_POINT},
        {"fifo", FILE_ATTRIBUTE_DEVICE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetFileAttributesA(("c:\\" + std::string(c.name)).c_str()), c.attributes)
            << c.name;
    EXPECT_EQ(GetFileAttributesA("/dev/null"), FILE_ATTRIBUTE_DEVICE);
}

TEST_F(LinuxFiles, MoveFileExReplacesALinkNeverItsTarget) {
    WriteFile(dir_.path() / "outside", "outside");
    WriteFile(Host("from"), "new");
    fs::create_symlink(dir_.path() / "outside", Host("to"));
    EXPECT_TRUE(
        MoveFileExA("c:\\from", "c:\\to", MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    EXPECT_FALSE(fs::is_symlink(Host("to")));
    EXPECT_EQ(ReadFile(Host("to")), "new");
    EXPECT_EQ(ReadFile(dir_.path() / "outside"), "outside");
}

// Where the backup link is refused (no hard links on the file system, another user's
// file under protected hardlinks), ReplaceFileA renames the replaced file to the
// backup name instead, and gives it its name back when the replacement cannot take it.
TEST_F(LinuxFiles, ReplaceFileWhereTheBackupLinkIsRefused) {
    if (!testsupport::kSyscallFaultsHere) GTEST_SKIP() << "the filter is written for x86-64";
    struct Outcome {
        BOOL result;
        std::string replaced, replacement, backup;
        bool operator==(const Outcome&) const = default;
    };
    struct Case {
        const char* name;
        std::vector<testsupport::Refusal> refusals;
        bool earlierBackup;
        Outcome outcome;
    } cases[] = {
        {"link refused", {{SYS_linkat, EPERM}}, false, {TRUE, "new", "-", "in place"}},
        {"no hard links on the file system",
         {{SYS_linkat, EOPNOTSUPP}},
         false,
         {TRUE, "new", "-", "in place"}},
        {"link refused, the replacement cannot take the name",
         {{SYS_linkat, EPERM}, {SYS_rename, EIO}, {SYS_renameat, EIO}},
         false,
         {FALSE, "in place", "new", "-"}},
        {"link refused, an earlier backup",
         {{SYS_linkat, EPERM}},
         true,
         {FALSE, "in place", "new", "earlier"}},
        {"link fails otherwise", {{SYS_linkat, EIO}}, false, {FALSE, "in place", "new", "-"}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "f" + std::to_string(index++) + ".jar";
        WriteFile(Host(name), "in place");
        WriteFile(Host(name + ".new"), "new");
        if (c.earlierBackup) WriteFile(Host(name + ".bak"), "earlier");
        BOOL result = FALSE;
        std::thread([&] {
            ASSERT_TRUE(testsupport::RefuseOnThisThread(c.refusals));
            result = ReplaceFileA(Win(name).c_str(), Win(name + ".new").c_str(),
                                  Win(name + ".bak").c_str(), REPLACEFILE_WRITE_THROUGH, nullptr,
                                  nullptr);
        }).join();
        const Outcome outcome{result, testsupport::Content(Host(name)),
                              testsupport::Content(Host(name + ".new")),
                              testsupport::Content(Host(name + ".bak"))};
        EXPECT_TRUE(outcome == c.outcome) << outcome.result << " " << outcome.replaced << " / "
                                          << outcome.replacement << " / " << outcome.backup;
    }
}

// A file system mounted inside the folder is a volume of its own: its root is where it
// is mounted, reached directly or through a link; its free space is its own, and goes
// down by the blocks that a file takes.
TEST_F(LinuxFiles, VolumeOfAFileSystemMountedInside) {
    testsupport::PrivateTmpfs disk;
    if (const std::string why = disk.Mount(Host("disk"), "size=256k"); !why.empty())
        GTEST_SKIP() << why;
    fs::create_directory_symlink(Host("disk"), Host("link"));
    const std::string mounted = fs::canonical(Host("disk")).string() + "/";
    char outside[4096] = {};
    ASSERT_TRUE(GetVolumePathNameA(Win("").c_str(), outside, sizeof outside));
    EXPECT_NE(std::string(outside), mounted);
    for (const char* inside : {"disk", "disk/not made/file.txt", "link", "link/not made"}) {
        char root[4096] = {};
        EXPECT_TRUE(GetVolumePathNameA(Win(inside).c_str(), root, sizeof root)) << inside;
        EXPECT_EQ(std::string(root), mounted) << inside;
    }

    ULARGE_INTEGER before{}, total{};
    ASSERT_TRUE(GetDiskFreeSpaceExA(mounted.c_str(), &before, &total, nullptr));
    EXPECT_EQ(total.QuadPart, 256u * 1024);
    DWORD sectors = 0, bytes = 0;
    ASSERT_TRUE(GetDiskFreeSpaceA(Win("link").c_str(), &sectors, &bytes, nullptr, nullptr));
    const std::uint64_t block = std::uint64_t{sectors} * bytes;
    EXPECT_EQ(block, static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)));
    WriteFile(Host("disk/file"), std::string(block + 1, 'x'));
    ULARGE_INTEGER after{};
    ASSERT_TRUE(GetDiskFreeSpaceExA(Win("link").c_str(), &after, nullptr, nullptr));
    EXPECT_EQ(before.QuadPart - after.QuadPart, 2 * block);

    // Its folder as the system reaches it, through the link too: where it is mounted.
    for (const char* inside : {"disk", "link", "link/not made/either"}) {
        char final[4096] = {};
        EXPECT_TRUE(GetFinalFolderPathA(Win(inside).c_str(), final, sizeof final)) << inside;
        EXPECT_EQ(std::string(final) + "/", mounted) << inside;
    }
}

// A file system's free inodes, for a program: each name made takes one, a tmpfs counting
// a second name of a file (a hard link, as a .bak is made) too; none left, it makes no
// new name, whatever room its blocks have.
TEST_F(LinuxFiles, FreeInodesOfAFileSystemMountedInside) {
    testsupport::PrivateTmpfs disk;
    if (const std::string why = disk.Mount(Host("disk"), "size=256k,nr_inodes=8"); !why.empty())
        GTEST_SKIP() << why;
    auto freeInodes = [&] {
        ULARGE_INTEGER inodes{};
        EXPECT_TRUE(GetDiskFreeInodesA(Win("disk").c_str(), &inodes));
        return inodes.QuadPart;
    };
    const std::uint64_t before = freeInodes();
    ASSERT_GT(before, 2u);
    WriteFile(Host("disk/file"), "x");
    EXPECT_EQ(freeInodes(), before - 1);
    ASSERT_EQ(link(Host("disk/file").c_str(), Host("disk/file.bak").c_str()), 0);
    EXPECT_EQ(freeInodes(), before - 2);
    for (std::uint64_t i = 0; freeInodes() > 0 && i < before; ++i)
        WriteFile(Host("disk/filler" + std::to_string(i)), "");
    EXPECT_EQ(freeInodes(), 0u);
    EXPECT_EQ(open(Host("disk/one more").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644), -1);
    EXPECT_EQ(errno, ENOSPC);
    ULARGE_INTEGER ignored{};
    EXPECT_FALSE(GetDiskFreeInodesA(Win("no such folder").c_str(), &ignored));
}

// In a folder with the sticky bit (mode 1777, as /tmp) the kernel lets a user rename or
// remove only their own names, or any if the folder is theirs; elsewhere the folder's
// write right decides. Asked first, NameMayBeTaken says what the rename meets.
TEST_F(LinuxFiles, NameMayBeTakenAsTheStickyRuleSays) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as another user";
    const uid_t user = testsupport::UnusedUserId();
    if (user == 0) GTEST_SKIP() << "no free user id";
    // The way down to the folder is open to the user.
    for (fs::path up = root_; up != dir_.path().parent_path(); up = up.parent_path())
        fs::permissions(up, fs::perms(0755));
    const struct {
        const char* name;
        mode_t folderMode;
        uid_t folderOwner, fileOwner;
        bool taken;
    } cases[] = {
        {"sticky, root's folder, root's file", 01777, 0, 0, false},
        {"sticky, root's folder, the user's file", 01777, 0, user, true},
        {"sticky, the user's folder, root's file", 01777, user, 0, true},
        {"not sticky, root's folder open to all, root's file", 0777, 0, 0, true},
        {"not sticky, root's folder closed to the user", 0755, 0, user, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Host("folder"));
        fs::create_directory(Host("folder"));
        WriteFile(Host("folder/talmo.jar"), "in place");
        ASSERT_EQ(chown(Host("folder").c_str(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(chmod(Host("folder").c_str(), c.folderMode), 0);
        ASSERT_EQ(chown(Host("folder/talmo.jar").c_str(), c.fileOwner, c.fileOwner), 0);
        const std::string name = Win("folder/talmo.jar");
        const std::string host = Host("folder/talmo.jar").string();
        const int status = testsupport::RunAsUser(user, [&] {
            const bool said = NameMayBeTaken(name.c_str()) != FALSE;
            const bool renamed = rename(host.c_str(), (host + ".bak").c_str()) == 0;
            const bool absent = NameMayBeTaken((name + ".~new").c_str()) != FALSE;
            return (said ? 1 : 0) | (renamed ? 2 : 0) | (absent ? 4 : 0);
        });
        EXPECT_EQ(status & 1, c.taken ? 1 : 0) << "what NameMayBeTaken said";
        EXPECT_EQ(status & 2, c.taken ? 2 : 0) << "what the rename met";
        EXPECT_EQ(status & 4, 4) << "a name that nothing has";
    }
    // Root takes any name.
    ASSERT_EQ(chmod(Host("folder").c_str(), 01777), 0);
    ASSERT_EQ(chown(Host("folder/talmo.jar").c_str(), user, user), 0);
    EXPECT_TRUE(NameMayBeTaken(Win("folder/talmo.jar").c_str()));
}

}  // namespace
