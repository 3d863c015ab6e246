// Linux only: what the platform layer does with what a Linux machine has and Windows
// does not (links planted at a name, FIFOs and devices, the mapping of drive C to a
// Wine prefix, a full disk on demand) and the checks of its own contract that Windows
// answers otherwise.
#include "platform/crt_files.h"
#include "platform/files.h"
#include "platform/process.h"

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
}

}  // namespace
