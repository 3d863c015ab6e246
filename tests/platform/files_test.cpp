#include "platform/crt_files.h"
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "tests/support/temp_dir.h"

namespace {

using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

TEST(HostPathFromWindows, MapsLikeWine) {
    ScopedEnv prefix("WINEPREFIX", "/pfx");
    struct Case {
        const char* windows;
        const char* host;
    } cases[] = {
        {"c:\\Program Files\\VORNTALMO\\TALMO System",
         "/pfx/drive_c/Program Files/VORNTALMO/TALMO System"},
        {"C:/Program Files/VORNTALMO", "/pfx/drive_c/Program Files/VORNTALMO"},
        {"c:\\a/b\\\\c", "/pfx/drive_c/a/b/c"},
        {"c:\\a\\.\\b\\..\\c", "/pfx/drive_c/a/c"},
        // ".." resolves lexically, even past a folder that does not exist.
        {"c:\\Program Files\\VORNTALMO\\TALMO Manager\\..\\jdom.jar",
         "/pfx/drive_c/Program Files/VORNTALMO/jdom.jar"},
        {"c:\\..\\..\\boot.ini", "/pfx/drive_c/boot.ini"},
        {"C:\\", "/pfx/drive_c"},
        {"c:", "/pfx/drive_c"},
        {"\\Windows\\win.ini", "/pfx/drive_c/Windows/win.ini"},
        {"D:\\data\\x", "/pfx/dosdevices/d:/data/x"},
        {"c:\\MiXeD Case\\File.TXT", "/pfx/drive_c/MiXeD Case/File.TXT"},
        {"c:\\dir\\", "/pfx/drive_c/dir"},
        // Host paths are used as they are.
        {"/tmp//TEMP3a97.EXE", "/tmp//TEMP3a97.EXE"},
        {"/a/../b", "/a/../b"},
        {"rel\\..\\..\\x", "../x"},
    };
    for (const Case& c : cases) EXPECT_EQ(HostPathFromWindows(c.windows), c.host) << c.windows;
}

TEST(HostPathFromWindows, PrefixDefaultsToWineInHome) {
    ScopedEnv prefix("WINEPREFIX", std::nullopt);
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(HostPathFromWindows("c:\\x"), "/home/someone/.wine/drive_c/x");
}

class WindowsFiles : public ::testing::Test {
protected:
    // A drive C whose host path is longer than MAX_PATH, which the layer must not mind.
    void SetUp() override {
        prefix_ = dir_.path() / std::string(150, 'p') / std::string(150, 'q');
        fs::create_directories(prefix_ / "drive_c");
        wineprefix_ = std::make_unique<ScopedEnv>("WINEPREFIX", prefix_.string());
    }
    fs::path Host(const std::string& relative) const { return prefix_ / "drive_c" / relative; }

    TempDir dir_;
    fs::path prefix_;
    std::unique_ptr<ScopedEnv> wineprefix_;
};

TEST_F(WindowsFiles, MoveFileNeverReplaces) {
    WriteFile(Host("a.txt"), "old");
    WriteFile(Host("a.txt.bak"), "older");
    fs::create_directories(Host("folder.bak"));
    WriteFile(Host("folder/inside"), "x");
    fs::create_symlink("nowhere", Host("dangling.bak"));

    EXPECT_FALSE(MoveFileA("c:\\a.txt", "c:\\a.txt.bak"));  // onto a file
    EXPECT_EQ(ReadFile(Host("a.txt")), "old");
    EXPECT_EQ(ReadFile(Host("a.txt.bak")), "older");
    EXPECT_FALSE(MoveFileA("c:\\a.txt", "c:\\folder.bak"));  // onto a folder
    EXPECT_FALSE(MoveFileA("c:\\folder", "c:\\a.txt.bak"));  // a folder onto a file
    EXPECT_FALSE(MoveFileA("c:\\a.txt", "c:\\dangling.bak"));  // onto a dangling link
    EXPECT_TRUE(fs::is_symlink(Host("dangling.bak")));
    EXPECT_FALSE(MoveFileA("c:\\missing.txt", "c:\\missing.txt.bak"));
    EXPECT_FALSE(MoveFileA("c:\\a.txt", "c:\\no such folder\\a.txt"));

    ASSERT_TRUE(fs::remove(Host("a.txt.bak")));
    EXPECT_TRUE(MoveFileA("c:\\a.txt", "c:\\a.txt.bak"));
    EXPECT_FALSE(fs::exists(Host("a.txt")));
    EXPECT_EQ(ReadFile(Host("a.txt.bak")), "old");
    EXPECT_TRUE(MoveFileA("c:\\folder", "c:\\moved"));
    EXPECT_EQ(ReadFile(Host("moved/inside")), "x");
}

TEST_F(WindowsFiles, AccessModeTwoIsTheReadOnlyAttribute) {
    struct Case {
        const char* name;
        fs::perms mode;
        int expected;
    } cases[] = {
        {"writable.conf", fs::perms(0644), 0},
        {"owner-only.conf", fs::perms(0200), 0},
        {"group-write.conf", fs::perms(0464), 0},
        // Read-only for everyone, root included, as the attribute is on Windows.
        {"read-only.conf", fs::perms(0444), -1},
        {"no-bits.conf", fs::perms(0), -1},
    };
    for (const Case& c : cases) {
        WriteFile(Host(c.name), "x");
        fs::permissions(Host(c.name), c.mode);
        EXPECT_EQ(_access((std::string("c:\\") + c.name).c_str(), 2), c.expected) << c.name;
        EXPECT_EQ(_access((std::string("c:\\") + c.name).c_str(), 0), 0) << c.name;
    }
    EXPECT_EQ(_access("c:\\absent.conf", 2), -1);
    EXPECT_EQ(_access("c:\\absent.conf", 0), -1);
    EXPECT_EQ(_access("c:\\writable.conf", 3), -1);  // not a mode of the runtime library
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(WindowsFiles, CreateDirectoryMakesOneLevel) {
    EXPECT_TRUE(CreateDirectoryA("c:\\Reports", nullptr));
    EXPECT_TRUE(fs::is_directory(Host("Reports")));
    EXPECT_FALSE(CreateDirectoryA("c:\\Reports", nullptr));  // exists already
    EXPECT_FALSE(CreateDirectoryA("c:\\missing\\Reports", nullptr));
    EXPECT_FALSE(fs::exists(Host("missing")));
}

TEST_F(WindowsFiles, DeleteFileRemovesTheNameOnly) {
    WriteFile(Host("outside.txt"), "kept");
    fs::create_symlink(Host("outside.txt"), Host("link.txt"));
    fs::create_symlink(Host("nowhere"), Host("dangling.txt"));
    WriteFile(Host("plain.txt"), "x");
    WriteFile(Host("read-only.txt"), "x");
    fs::permissions(Host("read-only.txt"), fs::perms::owner_read);
    fs::create_directories(Host("folder"));
    fs::create_directories(dir_.path() / "tmp");
    WriteFile(dir_.path() / "tmp/TEMP1.EXE", "x");
    const std::string hostName = (dir_.path() / "tmp").string() + "/\\TEMP1.EXE";
    const struct {
        std::string path;
        BOOL result;
        fs::path gone;  // the name that goes, when it succeeds
    } cases[] = {
        {"c:\\plain.txt", TRUE, Host("plain.txt")},
        {"c:\\link.txt", TRUE, Host("link.txt")},
        {"c:\\dangling.txt", TRUE, Host("dangling.txt")},
        {hostName, TRUE, dir_.path() / "tmp/TEMP1.EXE"},
        {"c:\\read-only.txt", FALSE, {}},
        {"c:\\folder", FALSE, {}},
        {"c:\\absent.txt", FALSE, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeleteFileA(c.path.c_str()), c.result) << c.path;
        if (c.result) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(c.gone))) << c.path;
        }
    }
    EXPECT_EQ(ReadFile(Host("outside.txt")), "kept");
    EXPECT_TRUE(fs::exists(Host("read-only.txt")));
    EXPECT_TRUE(fs::is_directory(Host("folder")));
}

TEST_F(WindowsFiles, TextModeWritesCrLfAndBinaryWritesBytes) {
    const std::string text = "line one\nline two\r\nend";
    FILE* f = OpenCrtFile("c:\\text.sql", "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fwrite(text.data(), 1, text.size(), f), text.size());
    EXPECT_EQ(fclose(f), 0);
    EXPECT_EQ(ReadFile(Host("text.sql")), "line one\r\nline two\r\r\nend");

    f = OpenCrtFile("c:\\raw.bin", "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fwrite(text.data(), 1, text.size(), f), text.size());
    EXPECT_EQ(fclose(f), 0);
    EXPECT_EQ(ReadFile(Host("raw.bin")), text);

    // "w" empties an existing file.
    f = OpenCrtFile("c:\\raw.bin", "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fclose(f), 0);
    EXPECT_EQ(fs::file_size(Host("raw.bin")), 0u);
}

TEST_F(WindowsFiles, TextModeReadsCrLfAsLf) {
    // A CR LF pair that straddles the stream's 8192-byte read buffer still reads as one LF.
    std::string content = std::string(8191, 'a') + "\r\nb\rc\r\nd\r";
    WriteFile(Host("qor.conf"), content + "\x1a" + "after ctrl-z");
    FILE* f = OpenCrtFile("c:\\qor.conf", "r");
    ASSERT_NE(f, nullptr);
    std::string read;
    char piece[128];
    while (fgets(piece, sizeof piece, f)) read += piece;
    EXPECT_FALSE(ferror(f));
    EXPECT_EQ(fclose(f), 0);
    EXPECT_EQ(read, std::string(8191, 'a') + "\nb\rc\nd\r");
}

TEST_F(WindowsFiles, WriteFailuresReachTheCaller) {
    // /dev/full refuses every write with ENOSPC, as a full disk does.
    for (const char* mode : {"w", "wb"}) {
        FILE* f = OpenCrtFile("/dev/full", mode);
        ASSERT_NE(f, nullptr) << mode;
        fputs("payload\n", f);
        EXPECT_EQ(fclose(f), EOF) << mode;
    }
}

TEST_F(WindowsFiles, OpenRefusesBadModesAndMissingFolders) {
    for (const char* mode : {"", "x", "rq", "r+t", "w+", "wbt"}) {
        errno = 0;
        EXPECT_EQ(OpenCrtFile("c:\\f.txt", mode), nullptr) << mode;
        EXPECT_EQ(errno, EINVAL) << mode;
    }
    EXPECT_EQ(OpenCrtFile("c:\\no folder\\f.txt", "wb"), nullptr);
    EXPECT_EQ(OpenCrtFile("c:\\no folder\\f.txt", "w"), nullptr);
    EXPECT_EQ(OpenCrtFile("c:\\absent.conf", "r"), nullptr);
    fs::create_directories(Host("a folder"));
    EXPECT_EQ(OpenCrtFile("c:\\a folder", "wb"), nullptr);
    // A folder is refused in every mode, as the Windows runtime refuses it.
    for (const char* mode : {"r", "rt", "rb", "r+b", "w", "wb", "w+b", "a", "ab", "a+b"}) {
        errno = 0;
        EXPECT_EQ(OpenCrtFile("c:\\a folder", mode), nullptr) << mode;
        EXPECT_EQ(errno, EACCES) << mode;
    }
    EXPECT_TRUE(fs::is_directory(Host("a folder")));
}

TEST_F(WindowsFiles, AttributesOfTheNameItself) {
    WriteFile(Host("file"), "x");
    WriteFile(Host("read-only"), "x");
    fs::permissions(Host("read-only"), fs::perms(0444));
    fs::create_directories(Host("folder"));
    fs::create_symlink(Host("file"), Host("link"));
    fs::create_symlink(Host("folder"), Host("folder link"));
    fs::create_symlink("nowhere", Host("dangling"));
    ASSERT_EQ(mkfifo(Host("fifo").c_str(), 0644), 0);
    struct Case {
        const char* name;
        DWORD attributes;
    } cases[] = {
        {"file", FILE_ATTRIBUTE_NORMAL},
        {"read-only", FILE_ATTRIBUTE_READONLY},
        {"folder", FILE_ATTRIBUTE_DIRECTORY},
        {"link", FILE_ATTRIBUTE_REPARSE_POINT},
        {"folder link", FILE_ATTRIBUTE_REPARSE_POINT},
        {"dangling", FILE_ATTRIBUTE_REPARSE_POINT},
        {"fifo", FILE_ATTRIBUTE_DEVICE},
        {"absent", INVALID_FILE_ATTRIBUTES},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetFileAttributesA(("c:\\" + std::string(c.name)).c_str()), c.attributes) << c.name;
    EXPECT_EQ(GetFileAttributesA("/dev/null"), FILE_ATTRIBUTE_DEVICE);
}

TEST_F(WindowsFiles, MoveFileExReplacesLikeWindows) {
    WriteFile(dir_.path() / "outside", "outside");
    struct Case {
        const char* name;
        void (*plant)(const fs::path& to, const fs::path& outside);
        bool replaced;
    } cases[] = {
        {"file", [](const fs::path& to, const fs::path&) { WriteFile(to, "old"); }, true},
        {"absent", [](const fs::path&, const fs::path&) {}, true},
        {"link out", [](const fs::path& to, const fs::path& o) { fs::create_symlink(o, to); }, true},
        {"read-only file",
         [](const fs::path& to, const fs::path&) {
             WriteFile(to, "old");
             fs::permissions(to, fs::perms(0444));
         },
         false},
        {"empty folder", [](const fs::path& to, const fs::path&) { fs::create_directories(to); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Host("to"));
        WriteFile(Host("from"), "new");
        c.plant(Host("to"), dir_.path() / "outside");
        const BOOL moved =
            MoveFileExA("c:\\from", "c:\\to", MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        EXPECT_EQ(moved, c.replaced ? TRUE : FALSE);
        EXPECT_EQ(fs::exists(Host("from")), !c.replaced);
        EXPECT_EQ(ReadFile(Host("to")) == "new", c.replaced);
        EXPECT_EQ(ReadFile(dir_.path() / "outside"), "outside");
    }
    // Without the flag it never replaces, as MoveFileA.
    WriteFile(Host("from"), "new");
    WriteFile(Host("kept"), "kept");
    EXPECT_FALSE(MoveFileExA("c:\\from", "c:\\kept", MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(ReadFile(Host("kept")), "kept");
    EXPECT_TRUE(MoveFileExA("c:\\from", "c:\\fresh", MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(ReadFile(Host("fresh")), "new");
}

TEST_F(WindowsFiles, ReplaceFileKeepsTheReplacedOneAsBackup) {
    WriteFile(Host("a.jar"), "in place");
    WriteFile(Host("a.jar.new"), "new");
    ASSERT_TRUE(ReplaceFileA("c:\\a.jar", "c:\\a.jar.new", "c:\\a.jar.bak", 0, nullptr, nullptr));
    EXPECT_EQ(ReadFile(Host("a.jar")), "new");
    EXPECT_EQ(ReadFile(Host("a.jar.bak")), "in place");
    EXPECT_FALSE(fs::exists(Host("a.jar.new")));

    // An existing backup is never replaced: nothing changes.
    WriteFile(Host("a.jar.new"), "newer");
    EXPECT_FALSE(ReplaceFileA("c:\\a.jar", "c:\\a.jar.new", "c:\\a.jar.bak", 0, nullptr, nullptr));
    EXPECT_EQ(ReadFile(Host("a.jar")), "new");
    EXPECT_EQ(ReadFile(Host("a.jar.bak")), "in place");
    EXPECT_EQ(ReadFile(Host("a.jar.new")), "newer");

    // Without a backup name the replaced file goes; a missing replaced file fails.
    ASSERT_TRUE(ReplaceFileA("c:\\a.jar", "c:\\a.jar.new", nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(ReadFile(Host("a.jar")), "newer");
    WriteFile(Host("b.new"), "b");
    EXPECT_FALSE(ReplaceFileA("c:\\b.jar", "c:\\b.new", "c:\\b.jar.bak", 0, nullptr, nullptr));
    EXPECT_FALSE(fs::exists(Host("b.jar")));
    EXPECT_FALSE(fs::exists(Host("b.jar.bak")));

    // A replacement that cannot take the name leaves no backup behind.
    fs::create_directories(Host("c.jar"));
    EXPECT_FALSE(ReplaceFileA("c:\\c.jar", "c:\\b.new", "c:\\c.jar.bak", 0, nullptr, nullptr));
    EXPECT_TRUE(fs::is_directory(Host("c.jar")));
    EXPECT_FALSE(fs::exists(Host("c.jar.bak")));
}

}  // namespace
