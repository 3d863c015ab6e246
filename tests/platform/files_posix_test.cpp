// Linux only: what the platform layer does with what a Linux machine has and Windows
// does not (links planted at a name, FIFOs and devices, the mapping of drive C to a
// Wine prefix, a full disk on demand) and the checks of its own contract that Windows
// answers otherwise.
#include "platform/crt_files.h"
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "tests/platform/windows_files.h"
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
    for (const char* mode : {"w", "wb"}) {
        FILE* f = OpenCrtFile("/dev/full", mode);
        ASSERT_NE(f, nullptr) << mode;
        fputs("payload\n", f);
        EXPECT_EQ(fclose(f), EOF) << mode;
    }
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

}  // namespace
