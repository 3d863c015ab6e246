// The file calls as the programs rely on them, on both hosts: on Linux answered by
// this project's platform layer, on Windows by the system (here Wine). Where the
// hosts answer differently, the table has a column per host.
#include "platform/files.h"
#include "platform/file_streams.h"
#include "platform/paths.h"
#include "platform/volumes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/platform/windows_files.h"
#include "tests/support/per_host.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::Content;
using testsupport::Everywhere;
using testsupport::kWindowsHost;
using testsupport::PerHost;
using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::WindowsFiles;
using testsupport::WriteFile;
namespace fs = std::filesystem;

TEST(HostPathFromWindows, MapsLikeWineOnLinuxAndIsTheIdentityOnWindows) {
    ScopedEnv prefix("WINEPREFIX", "/pfx");
    struct Case {
        const char* windows;
        const char* linuxHost;  // on Windows the path is the host's own, as written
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
    for (const Case& c : cases) {
        const PerHost<std::string> host{c.linuxHost, c.windows};
        EXPECT_EQ(HostPathFromWindows(c.windows), host.Here()) << c.windows;
    }
}

TEST_F(WindowsFiles, MoveFileNeverReplaces) { ExpectMoveFileNeverReplaces(); }

TEST_F(WindowsFiles, AccessModeTwoIsTheReadOnlyAttribute) {
    // Windows has one read-only attribute, which its runtime sets from the owner's
    // write bit alone; the Linux layer counts any write bit, whoever asks.
    struct Case {
        const char* name;
        fs::perms mode;
        PerHost<int> result;
    } cases[] = {
        {"writable.conf", fs::perms(0644), Everywhere(0)},
        {"owner-only.conf", fs::perms(0200), Everywhere(0)},
        {"group-write.conf", fs::perms(0464), {0, -1}},
        {"read-only.conf", fs::perms(0444), Everywhere(-1)},
        {"no-bits.conf", fs::perms(0), Everywhere(-1)},
    };
    for (const Case& c : cases) {
        WriteFile(Host(c.name), "x");
        fs::permissions(Host(c.name), c.mode);
        EXPECT_EQ(_access(Win(c.name).c_str(), 2), c.result.Here()) << c.name;
        EXPECT_EQ(_access(Win(c.name).c_str(), 0), 0) << c.name;
    }
    fs::create_directories(Host("folder"));
    EXPECT_EQ(_access(Win("folder").c_str(), 2), 0);
    EXPECT_EQ(_access(Win("absent.conf").c_str(), 2), -1);
    EXPECT_EQ(_access(Win("absent.conf").c_str(), 0), -1);
}

TEST_F(WindowsFiles, CreateDirectoryMakesOneLevel) {
    EXPECT_TRUE(CreateDirectoryA(Win("Reports").c_str(), nullptr));
    EXPECT_TRUE(fs::is_directory(Host("Reports")));
    EXPECT_FALSE(CreateDirectoryA(Win("Reports").c_str(), nullptr));  // exists already
    EXPECT_FALSE(CreateDirectoryA(Win("missing/Reports").c_str(), nullptr));
    EXPECT_FALSE(fs::exists(Host("missing")));
}

TEST_F(WindowsFiles, DeleteFileRefusesReadOnlyFilesAndFolders) {
    WriteFile(Host("plain.txt"), "x");
    WriteFile(Host("read-only.txt"), "x");
    fs::permissions(Host("read-only.txt"), fs::perms(0444));
    fs::create_directories(Host("folder"));
    const struct {
        const char* name;
        BOOL result;
        const char* left;  // what the name holds afterwards
    } cases[] = {
        {"plain.txt", TRUE, "-"},
        {"read-only.txt", FALSE, "x"},
        {"folder", FALSE, "<folder>"},
        {"absent.txt", FALSE, "-"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeleteFileA(Win(c.name).c_str()), c.result) << c.name;
        EXPECT_EQ(Content(Host(c.name)), c.left) << c.name;
    }
}

TEST_F(WindowsFiles, BinaryModeWritesBytes) {
    const std::string text = "line one\nline two\r\nend";
    FILE* f = OpenCrtFile(Win("raw.bin").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fwrite(text.data(), 1, text.size(), f), text.size());
    EXPECT_EQ(fclose(f), 0);
    EXPECT_EQ(ReadFile(Host("raw.bin")), text);

    // "w" empties an existing file.
    f = OpenCrtFile(Win("raw.bin").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fclose(f), 0);
    EXPECT_EQ(fs::file_size(Host("raw.bin")), 0u);
}

TEST_F(WindowsFiles, TextModeReadsCrLfAsLfAndStopsAtCtrlZ) {
    // CR LF pairs that straddle the ends of the streams' read buffers (4096 bytes on
    // Windows, 8192 on Linux) still read as one LF; a lone CR stays.
    const std::string content =
        std::string(4095, 'a') + "\r\n" + std::string(4094, 'b') + "\r\nb\rc\r\nd\r";
    WriteFile(Host("qor.conf"), content + "\x1a" + "after ctrl-z\r\n");
    FILE* f = OpenCrtFile(Win("qor.conf").c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string read;
    char piece[128];
    while (fgets(piece, sizeof piece, f)) read += piece;
    EXPECT_FALSE(ferror(f));
    EXPECT_EQ(fclose(f), 0);
    EXPECT_EQ(read, std::string(4095, 'a') + "\n" + std::string(4094, 'b') + "\nb\rc\nd\r");
}

TEST_F(WindowsFiles, OpenRefusesBadModesMissingFilesAndFolders) {
    // Text is only read: a text mode that writes is refused before the file is touched.
    WriteFile(Host("f.txt"), "kept");
    for (const char* mode : {"", "x", "rq", "r+t", "w+", "wbt", "w", "wt", "a", "at"}) {
        errno = 0;
        EXPECT_EQ(OpenCrtFile(Win("f.txt").c_str(), mode), nullptr) << mode;
        EXPECT_EQ(errno, EINVAL) << mode;
    }
    EXPECT_EQ(ReadFile(Host("f.txt")), "kept");
    EXPECT_EQ(OpenCrtFile(Win("no folder/f.txt").c_str(), "wb"), nullptr);
    EXPECT_EQ(OpenCrtFile(Win("absent.conf").c_str(), "r"), nullptr);
    // A folder is refused in every mode, as the Windows runtime refuses it.
    fs::create_directories(Host("a folder"));
    for (const char* mode : {"r", "rt", "rb", "r+b", "wb", "w+b", "ab", "a+b"}) {
        errno = 0;
        EXPECT_EQ(OpenCrtFile(Win("a folder").c_str(), mode), nullptr) << mode;
        EXPECT_EQ(errno, EACCES) << mode;
    }
    EXPECT_TRUE(fs::is_directory(Host("a folder")));
}

TEST_F(WindowsFiles, AttributesOfFilesAndFolders) {
    // Windows marks every file it writes for archiving; the Linux layer reports a
    // file as normal. The programs look at the folder and read-only bits only.
    constexpr DWORD kArchive = 0x20;  // FILE_ATTRIBUTE_ARCHIVE
    WriteFile(Host("file"), "x");
    WriteFile(Host("read-only"), "x");
    fs::permissions(Host("read-only"), fs::perms(0444));
    fs::create_directories(Host("folder"));
    struct Case {
        const char* name;
        PerHost<DWORD> attributes;
    } cases[] = {
        {"file", {FILE_ATTRIBUTE_NORMAL, kArchive}},
        {"read-only", {FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY | kArchive}},
        {"folder", Everywhere<DWORD>(FILE_ATTRIBUTE_DIRECTORY)},
        {"absent", Everywhere<DWORD>(INVALID_FILE_ATTRIBUTES)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetFileAttributesA(Win(c.name).c_str()), c.attributes.Here()) << c.name;
}

TEST_F(WindowsFiles, MoveFileExReplacesFilesOnly) {
    struct Case {
        const char* name;
        void (*plant)(const fs::path& to);
        PerHost<bool> replaced;
    } cases[] = {
        {"file", [](const fs::path& to) { WriteFile(to, "old"); }, Everywhere(true)},
        {"absent", [](const fs::path&) {}, Everywhere(true)},
        // Windows refuses to replace a read-only file (access denied); Wine 8 replaces it.
        {"read-only file",
         [](const fs::path& to) {
             WriteFile(to, "old");
             fs::permissions(to, fs::perms(0444));
         },
         {false, false, true}},
        {"empty folder", [](const fs::path& to) { fs::create_directories(to); }, Everywhere(false)},
        {"folder", [](const fs::path& to) { WriteFile(to / "inside", "kept"); }, Everywhere(false)},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string to = "to" + std::to_string(index++);
        WriteFile(Host("from"), "new");
        c.plant(Host(to));
        const std::string before = Content(Host(to));
        const bool replaced = c.replaced.Here();
        EXPECT_EQ(MoveFileExA(Win("from").c_str(), Win(to).c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH),
                  replaced ? TRUE : FALSE);
        EXPECT_EQ(Content(Host("from")), replaced ? "-" : "new");
        EXPECT_EQ(Content(Host(to)), replaced ? "new" : before);
    }
    // Without the flag it never replaces, as MoveFileA.
    WriteFile(Host("from"), "new");
    WriteFile(Host("kept"), "kept");
    EXPECT_FALSE(MoveFileExA(Win("from").c_str(), Win("kept").c_str(), MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(ReadFile(Host("kept")), "kept");
    EXPECT_TRUE(MoveFileExA(Win("from").c_str(), Win("fresh").c_str(), MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(ReadFile(Host("fresh")), "new");
}

TEST_F(WindowsFiles, ReplaceFileWithAndWithoutBackup) {
    // What the replaced name, the replacement and the backup name hold afterwards.
    struct Outcome {
        BOOL result;
        std::string replaced, replacement, backup;
    };
    const Outcome backupMade{TRUE, "new", "-", "in place"};
    const Outcome unchanged{FALSE, "in place", "new", "-"};
    struct Case {
        const char* name;
        void (*plant)(const fs::path& replaced, const fs::path& replacement,
                      const fs::path& backup);
        bool backupName;
        PerHost<Outcome> outcome;
    } cases[] = {
        {"backup made", [](auto&, auto&, auto&) {}, true, Everywhere(backupMade)},
        {"no backup name", [](auto&, auto&, auto&) {}, false,
         Everywhere(Outcome{TRUE, "new", "-", "-"})},
        // The Linux layer never replaces an earlier backup; Windows does.
        {"earlier backup",
         [](auto&, auto&, const fs::path& b) { WriteFile(b, "earlier"); },
         true,
         {{FALSE, "in place", "new", "earlier"}, backupMade}},
        {"replaced missing", [](const fs::path& r, auto&, auto&) { fs::remove(r); }, true,
         Everywhere(Outcome{FALSE, "-", "new", "-"})},
        {"replacement missing", [](auto&, const fs::path& n, auto&) { fs::remove(n); }, true,
         Everywhere(Outcome{FALSE, "in place", "-", "-"})},
        // A read-only file in place: the Linux layer replaces it and keeps it as the
        // backup; Windows (as Wine answers, access denied) changes nothing.
        {"replaced read-only",
         [](const fs::path& r, auto&, auto&) { fs::permissions(r, fs::perms(0444)); },
         true,
         {backupMade, unchanged}},
        // A folder in place: refused, and no backup left behind; Wine 8 moves the folder
        // to the backup name and puts the replacement in its place.
        {"replaced is a folder",
         [](const fs::path& r, auto&, auto&) {
             fs::remove(r);
             fs::create_directories(r);
         },
         true,
         {Outcome{FALSE, "<folder>", "new", "-"}, Outcome{FALSE, "<folder>", "new", "-"},
          Outcome{TRUE, "new", "-", "<folder>"}}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "f" + std::to_string(index++) + ".jar";
        WriteFile(Host(name), "in place");
        WriteFile(Host(name + ".new"), "new");
        c.plant(Host(name), Host(name + ".new"), Host(name + ".bak"));
        const std::string backup = Win(name + ".bak");
        const BOOL result = ReplaceFileA(Win(name).c_str(), Win(name + ".new").c_str(),
                                         c.backupName ? backup.c_str() : nullptr,
                                         REPLACEFILE_WRITE_THROUGH, nullptr, nullptr);
        const Outcome outcome{result, Content(Host(name)), Content(Host(name + ".new")),
                              Content(Host(name + ".bak"))};
        const Outcome& expected = c.outcome.Here();
        EXPECT_EQ(outcome.result, expected.result);
        EXPECT_EQ(outcome.replaced, expected.replaced);
        EXPECT_EQ(outcome.replacement, expected.replacement);
        EXPECT_EQ(outcome.backup, expected.backup);
    }
}

// Every folder of the test's own, and a name in one that does not exist yet, is on the
// volume of the folder itself: one root, ending with a separator, whose free space and
// block the system tells. A buffer too small for the root takes nothing.
TEST_F(WindowsFiles, VolumeOfAFolderAndItsFreeSpace) {
    fs::create_directories(Host("sub/folder"));
    char root[4096] = {};
    ASSERT_TRUE(GetVolumePathNameA(Win("sub/folder").c_str(), root, sizeof root));
    const std::string volume = root;
    ASSERT_FALSE(volume.empty());
    EXPECT_TRUE(volume.back() == '\\' || volume.back() == '/') << volume;
    for (const char* other : {"sub", "sub/not made/either", "sub/folder/file.txt"}) {
        char again[4096] = {};
        EXPECT_TRUE(GetVolumePathNameA(Win(other).c_str(), again, sizeof again)) << other;
        EXPECT_EQ(std::string(again), volume) << other;
    }
    char tiny[1] = {'x'};
    EXPECT_FALSE(GetVolumePathNameA(Win("sub").c_str(), tiny, sizeof tiny));

    ULARGE_INTEGER available{}, total{}, free{};
    ASSERT_TRUE(GetDiskFreeSpaceExA(volume.c_str(), &available, &total, &free));
    EXPECT_GT(total.QuadPart, 0u);
    EXPECT_LE(available.QuadPart, free.QuadPart);
    EXPECT_LE(free.QuadPart, total.QuadPart);
    EXPECT_TRUE(GetDiskFreeSpaceExA(volume.c_str(), nullptr, nullptr, nullptr));
    EXPECT_FALSE(GetDiskFreeSpaceExA(Win("no such folder").c_str(), &available, nullptr, nullptr));

    DWORD sectors = 0, bytes = 0, freeClusters = 0, clusters = 0;
    ASSERT_TRUE(GetDiskFreeSpaceA(volume.c_str(), &sectors, &bytes, &freeClusters, &clusters));
    EXPECT_GT(std::uint64_t{sectors} * bytes, 0u);
    EXPECT_LE(freeClusters, clusters);
}

TEST_F(WindowsFiles, PathIsDirectoryFollowsALinkToAFolder) {
    fs::create_directories(Host("folder"));
    WriteFile(Host("file"), "x");
    const bool links = [&] {
        std::error_code error;
        fs::create_directory_symlink(Host("folder"), Host("link"), error);
        return !error && fs::is_symlink(Host("link"));
    }();
    EXPECT_TRUE(PathIsDirectoryA(Win("folder").c_str()));
    EXPECT_FALSE(PathIsDirectoryA(Win("file").c_str()));
    EXPECT_FALSE(PathIsDirectoryA(Win("absent").c_str()));
    if (links) {
        EXPECT_TRUE(PathIsDirectoryA(Win("link").c_str()));
    }
}

// A file held open without delete sharing (as the runtime's streams open files, and
// Talmo's client its jars) cannot be replaced on Windows: asked, it is in use, and
// nothing changes. Linux has no such lock: never in use.
TEST_F(WindowsFiles, FileInUseByWhatHoldsItOpen) {
    WriteFile(Host("held.jar"), "in place");
    WriteFile(Host("free.jar"), "in place");
    char holder[256] = "?";
    for (const BOOL renamedOver : {FALSE, TRUE}) {
        EXPECT_FALSE(FileInUseBy(Win("free.jar").c_str(), renamedOver, holder, sizeof holder));
        EXPECT_STREQ(holder, "");
        EXPECT_FALSE(FileInUseBy(Win("absent.jar").c_str(), renamedOver, holder, sizeof holder));
    }
    {
        std::ifstream reader(Host("held.jar"), std::ios::binary);
        ASSERT_TRUE(reader);
        const PerHost<bool> inUse{false, true};
        EXPECT_EQ(FileInUseBy(Win("held.jar").c_str(), FALSE, holder, sizeof holder) != FALSE,
                  inUse.Here());
        // Wine's Restart Manager names nobody; Windows names this program.
        if (inUse.Here() && !testsupport::RunningUnderWine()) {
            EXPECT_STRNE(holder, "");
        }
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), "in place");
    }
    EXPECT_EQ(ReadFile(Host("held.jar")), "in place");
    EXPECT_FALSE(FileInUseBy(Win("held.jar").c_str(), FALSE, holder, sizeof holder));
}

#ifdef _WIN32
// Whether a holder keeps a replacement from taking the name depends on how it holds the
// file and how the replacement takes the name: renamed away to its backup (ReplaceFileA,
// as when no .bak exists yet) or renamed over (MoveFileExA, as when one does). Asked
// just before, FileInUseBy says what the replacement then meets. The holder is this
// program: a sharing violation does not mind whose handle stands in the way.
TEST_F(WindowsFiles, FileInUseBySaysWhatTheReplacementMeets) {
    constexpr DWORD rw = FILE_SHARE_READ | FILE_SHARE_WRITE;
    constexpr DWORD rwd = rw | FILE_SHARE_DELETE;
    const struct {
        const char* name;
        DWORD access, sharing;
    } holders[] = {
        {"read, sharing read and write", GENERIC_READ, rw},
        {"read, sharing all", GENERIC_READ, rwd},
        {"read and delete, sharing read and write", GENERIC_READ | DELETE, rw},
        {"read and delete, sharing all", GENERIC_READ | DELETE, rwd},
        {"write, sharing delete alone", GENERIC_WRITE, FILE_SHARE_DELETE},
        {"delete, sharing all", DELETE, rwd},
    };
    for (const auto& h : holders) {
        for (const BOOL renamedOver : {FALSE, TRUE}) {
            SCOPED_TRACE(std::string(h.name) + (renamedOver ? ", renamed over" : ", renamed away"));
            fs::remove(Host("held.jar.bak"));
            WriteFile(Host("held.jar"), "in place");
            WriteFile(Host("held.jar.~new"), "new");
            HANDLE held = CreateFileA(Win("held.jar").c_str(), h.access, h.sharing, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();
            char holder[256] = "";
            const bool inUse =
                FileInUseBy(Win("held.jar").c_str(), renamedOver, holder, sizeof holder) != FALSE;
            const BOOL replaced =
                renamedOver ? MoveFileExA(Win("held.jar.~new").c_str(), Win("held.jar").c_str(),
                                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                            : ReplaceFileA(Win("held.jar").c_str(), Win("held.jar.~new").c_str(),
                                           Win("held.jar.bak").c_str(), REPLACEFILE_WRITE_THROUGH,
                                           nullptr, nullptr);
            EXPECT_EQ(inUse, !replaced) << GetLastError();
            CloseHandle(held);
            EXPECT_EQ(ReadFile(Host("held.jar")), replaced ? "new" : "in place");
            fs::remove(Host("held.jar.~new"));
        }
    }
}
#endif

// A name is made only while its path is within the system's limit: on Linux the host
// path's (PATH_MAX, the prefix's folder included), on Windows that of the ANSI calls
// (MAX_PATH). One short of the limit the name can be made; at it (Linux), or beyond it
// (Windows, where Wine takes one character more than Windows does), it cannot.
TEST_F(WindowsFiles, PathFitsTheSystemUpToItsLimit) {
    const std::size_t limit = testsupport::kWindowsHost ? MAX_PATH : 4096;
    const std::size_t base = testsupport::kWindowsHost ? Win("").size() : Host("").string().size();
    for (const std::size_t length : {limit - 1, testsupport::kWindowsHost ? limit + 40 : limit}) {
        // A path of `length` characters as the system is given it.
        std::string name(length - base, 'n');
        for (std::size_t i = 100; i < name.size(); i += 101) name[i] = '/';
        if (name.back() == '/') name.back() = 'n';
        const bool fits = PathFitsTheSystem(Win(name).c_str()) != FALSE;
        EXPECT_EQ(fits, length < limit) << length;
        fs::create_directories(Host(name).parent_path());
        HANDLE made = CreateFileA(Win(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(made != INVALID_HANDLE_VALUE, fits) << length;
        if (made != INVALID_HANDLE_VALUE) CloseHandle(made);
    }
}

// The final path of a folder, and of a name below it that does not exist yet (its
// nearest folder's), leads to the same volume as the folder itself.
TEST_F(WindowsFiles, FinalFolderPathOfAFolderAndOfOneStillToBeMade) {
    fs::create_directories(Host("sub/folder"));
    char final[4096] = {};
    ASSERT_TRUE(GetFinalFolderPathA(Win("sub/folder").c_str(), final, sizeof final));
    EXPECT_TRUE(fs::equivalent(fs::path(final), Host("sub/folder"))) << final;
    char nearest[4096] = {};
    ASSERT_TRUE(
        GetFinalFolderPathA(Win("sub/folder/not made/either").c_str(), nearest, sizeof nearest));
    EXPECT_STREQ(nearest, final);
    char tiny[2] = {};
    EXPECT_FALSE(GetFinalFolderPathA(Win("sub/folder").c_str(), tiny, sizeof tiny));
}

}  // namespace
