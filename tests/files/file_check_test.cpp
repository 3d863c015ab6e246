// The check's view of the file pass, on its own: the line of each file a pass replaces
// (the replacement's plan, the folder, and what the system allows), the Reports folder's
// line, the rows of a manifest and the disk lines. On both hosts, in the fixture's Talmo
// folder; what only one host can have is in its own column or test.
#include "files/file_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "installation/disk_space.h"
#include "log/check_report.h"
#include "tests/files/file_pass_fixture.h"
#include "tests/support/check_line.h"
#include "tests/support/check_lines.h"
#include "tests/support/hostile_targets.h"
#include "tests/support/per_host.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <limits.h>
#include <unistd.h>

#include "tests/support/other_user.h"
#include "tests/support/private_mount.h"
#endif

namespace payload_test {
namespace {

using testsupport::Everywhere;
using testsupport::PerHost;
using testsupport::WriteFile;

using Lines = testsupport::CheckLines;  // what a check writes, line by line

class FileCheck : public FilePassWithStore {
  protected:
    // The line of talmo.jar (or `name` under `prefix`), 1 byte to write.
    static std::string Line(const char* prefix = "", const char* name = "talmo.jar") {
        return testsupport::CheckLineFor(System, prefix, name);
    }
};

TEST_F(FileCheck, EachFileTheRunReplacesHasItsLine) {
    const fs::path jar = Base(System) / "talmo.jar";
    const std::string name(kPathBufferSize - 1 - 40 + 1, 'n');  // one too long for the buffer
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string line;
        const char* prefix = "";
        const char* file = "talmo.jar";
    } cases[] = {
        {"nothing there", [] {}, "row: target missing, no .bak, 1 bytes, ok"},
        {"the first update", [&] { WriteFile(jar, "installed"); },
         "row: target exists, .bak made, 1 bytes, ok"},
        {"a later update",
         [&] {
             WriteFile(jar, "installed");
             WriteFile(Bak(jar), "first");
         },
         "row: target exists, .bak kept, 1 bytes, ok"},
        {"a .bak and no target", [&] { WriteFile(Bak(jar), "first"); },
         "row: target missing, .bak kept, 1 bytes, ok"},
        {"a folder as the target", [&] { fs::create_directories(jar); },
         "row: target exists, no .bak, 1 bytes, FAILS: the target is a folder or a special file"},
        {"a folder as the .bak",
         [&] {
             WriteFile(jar, "installed");
             fs::create_directories(Bak(jar));
         },
         "row: target exists, .bak not a plain file, 1 bytes, FAILS: the .bak is not a plain file"},
        {"a read-only target with a .bak",
         [&] {
             WriteFile(jar, "installed");
             WriteFile(Bak(jar), "first");
             testsupport::MakeReadOnly(jar);
         },
         "row: target exists, .bak kept, 1 bytes, FAILS: the target is read-only and its .bak "
         "exists"},
        {"a read-only target, no .bak",
         [&] {
             WriteFile(jar, "installed");
             testsupport::MakeReadOnly(jar);
         },
         "row: target exists, .bak made, 1 bytes, ok"},
        {"a leftover .~new", [&] { WriteFile(jar.string() + ".~new", "cut"); },
         "row: target missing, no .bak, 1 bytes, ok"},
        {"a folder at the .~new name", [&] { fs::create_directories(jar.string() + ".~new"); },
         "row: target missing, no .bak, 1 bytes, FAILS: a folder or a read-only file has the name "
         "talmo.jar.~new"},
        {"no folder", [] {}, "row: target missing, no .bak, 1 bytes, FAILS: folder missing",
         "images\\", "SplashScreen.jpg"},
        {"a file at the folder's name", [&] { WriteFile(Base(System) / "images", "a file"); },
         "row: target missing, no .bak, 1 bytes, FAILS: folder missing, a file has its name",
         "images\\", "SplashScreen.jpg"},
        // A path cut to its buffer would name some other file.
        {"a name too long for its buffer", [] {}, "row: FAILS: the path is too long", "",
         name.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearInstallation();
        fs::create_directories(Base(System));
        c.arrange();
        EXPECT_EQ(Line(c.prefix, c.file), c.line);
    }
}

TEST_F(FileCheck, TheReportsFolderAndTheRowsInIt) {
    const fs::path reports = Root() / "Reports";
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string reportsLine, rowEnd;  // the folder's line; the end of a row's in it
        PerHost<bool> host = Everywhere(true);
    } cases[] = {
        {"there", [&] { fs::create_directories(reports); }, "exists", "1 bytes, ok"},
        {"missing", [] {}, "missing, made by the run", "1 bytes, ok"},
        {"a file at its name", [&] { WriteFile(reports, "a file"); }, "FAILS: not a folder",
         "1 bytes, FAILS: folder missing, a file has its name"},
        // A link to a folder counts as the folder (Linux: Windows makes none here).
        {"a link to a folder",
         [&] {
             fs::create_directories(Root() / "elsewhere");
             fs::create_directory_symlink(Root() / "elsewhere", reports);
         },
         "exists",
         "1 bytes, ok",
         {true, false}},
    };
    for (const Case& c : cases) {
        if (!c.host.Here()) continue;
        SCOPED_TRACE(c.name);
        ClearInstallation();
        c.arrange();
        Lines lines;
        CheckReport report;
        report.AddSink(&lines);
        DiskSpaceNeed space;
        CheckReportsFolder(report, space);
        ASSERT_EQ(lines.lines.size(), 1u);
        EXPECT_EQ(lines.lines[0],
                  "reports folder: c:\\Program Files\\VORNTALMO\\Reports: " + c.reportsLine);
        EXPECT_TRUE(Line("..\\Reports\\", "Effort_Report_Template.xlt").ends_with(c.rowEnd))
            << Line("..\\Reports\\", "Effort_Report_Template.xlt");
        EXPECT_EQ(report.Problems(), c.reportsLine.starts_with("FAILS") ? 1 : 0);
    }
}

TEST_F(FileCheck, EachManifestRowWithItsPayload) {
    struct Case {
        const char* name;
        std::string manifest;
        std::vector<testsupport::StoreBlob> blobs;
        BlobFault fault;
        std::vector<std::string> lines;
        int files;
        std::uint64_t bytes;
    } cases[] = {
        {"two rows",
         "talmo.jar\0JAR\0license.txt\0LICENSE"s,
         {{"JAR", "12345"}, {"LICENSE", "1"}},
         BlobFault::None,
         {"SYSTEM file talmo.jar: target missing, no .bak, 5 bytes, ok",
          "SYSTEM file license.txt: target missing, no .bak, 1 bytes, ok"},
         2,
         6},
        {"a payload that is not there",
         "talmo.jar\0OTHER"s,
         {{"JAR", "x"}},
         BlobFault::None,
         {"SYSTEM file talmo.jar: FAILS: payload OTHER is missing"},
         0,
         0},
        {"a payload that cannot be loaded",
         "talmo.jar\0JAR"s,
         {{"JAR", "x"}},
         BlobFault::Unloadable,
         {"SYSTEM file talmo.jar: FAILS: payload JAR is damaged"},
         0,
         0},
        {"a manifest that does not fit its buffer",
         std::string(kManifestBufferSize, 'm'),
         {{"JAR", "x"}},
         BlobFault::None,
         {"SYSTEM files: FAILS: the manifest is damaged"},
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearInstallation();
        fs::create_directories(Base(System));
        UseStore(c.manifest, c.blobs, c.fault);
        Lines lines;
        CheckReport report;
        report.AddSink(&lines);
        DiskSpaceNeed space;
        int files = 0;
        std::uint64_t bytes = 0;
        CheckComponentFiles(report, space, System, &files, &bytes);
        EXPECT_EQ(lines.lines, c.lines);
        EXPECT_EQ(files, c.files);
        EXPECT_EQ(bytes, c.bytes);
    }
}

// A disk line: what is needed against what the disk has, and whether it fits.
TEST_F(FileCheck, EachDiskHasItsLine) {
    const std::string system = "c:\\Program Files\\VORNTALMO\\TALMO System";
    fs::create_directories(Base(System));
    struct Case {
        const char* name;
        std::uint64_t bytes;
        std::string end;
    } cases[] = {
        {"room to spare", 1, ", ok"},
        {"more than any disk has", std::uint64_t{1} << 62, ", FAILS: not enough free space"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiskSpaceNeed space;
        space.AddFile(system, c.bytes);
        const DiskSpaceNeed::Volume volume = space.Volumes().at(0);
        Lines lines;
        CheckReport report;
        report.AddSink(&lines);
        CheckDiskSpace(report, space);
        std::string expected = "disk " + volume.root + ": " + std::to_string(volume.needed) +
                               " bytes needed, " + std::to_string(volume.available) +
                               " bytes available";
        if (volume.inodesKnown) {
            expected += ", 1 inodes needed, " + std::to_string(volume.inodesAvailable) +
                        " inodes available";
        }
        ASSERT_EQ(lines.lines.size(), 1u);
        // The free space and the free inodes change while other tests write to the same
        // disk: compared up to their numbers.
        const std::regex number(R"(\d+ (bytes|inodes) available)");
        EXPECT_EQ(std::regex_replace(lines.lines[0], number, "N $1 available"),
                  std::regex_replace(expected + c.end, number, "N $1 available"));
        EXPECT_EQ(report.Problems(), c.end == ", ok" ? 0 : 1);
    }
    // Windows counts no inodes.
    if (testsupport::kWindowsHost) {
        DiskSpaceNeed space;
        space.AddFile(system, 1);
        EXPECT_FALSE(space.Volumes().at(0).inodesKnown);
    }
}

#ifdef _WIN32
// A file held open by another program (here this one, as a sharing violation does not
// mind whose handle it is), as the plan replaces it: moved to its .bak where none exists,
// which a holder that shares delete access lets happen; renamed over where one does, which
// no holder lets happen.
TEST_F(FileCheck, AFileInUseAsThePlanReplacesIt) {
    const fs::path jar = Base(System) / "talmo.jar";
    const std::string inUse =
        testsupport::RunningUnderWine() ? "in use by another program" : "in use by ";
    struct Case {
        const char* name;
        DWORD sharing;
        bool backup;
        std::string end;
    } cases[] = {
        {"no delete sharing, no .bak", FILE_SHARE_READ | FILE_SHARE_WRITE, false,
         ".bak made, 1 bytes, FAILS: " + inUse},
        {"delete sharing, no .bak", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false,
         ".bak made, 1 bytes, ok"},
        {"delete sharing, a .bak", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true,
         ".bak kept, 1 bytes, FAILS: " + inUse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearInstallation();
        WriteFile(jar, "installed");
        if (c.backup) WriteFile(Bak(jar), "first");
        HANDLE held = CreateFileA(jar.string().c_str(), GENERIC_READ, c.sharing, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        const std::string line = Line();
        CloseHandle(held);
        EXPECT_NE(line.find(c.end), std::string::npos) << line;
    }
}
#else
// What the kernel allows besides the plan: a name in a sticky folder that only its owner
// may take (another account's target, or what a killed run of that account left at the
// new content's name), and a host path beyond PATH_MAX.
TEST_F(FileCheck, WhatTheKernelAllows) {
    const fs::path jar = Base(System) / "talmo.jar";
    if (geteuid() == 0 && testsupport::UnusedUserId() != 0) {
        const uid_t user = testsupport::UnusedUserId();
        struct Case {
            const char* name;
            const char* owned;  // the name that root's, the rest the user's
            std::string end;
        } cases[] = {
            {"root's target", "talmo.jar",
             "FAILS: another account's file in a sticky folder, which only its owner may replace"},
            {"root's leftover .~new", "talmo.jar.~new",
             "FAILS: another account's file has the name talmo.jar.~new in a sticky folder, which "
             "only its owner may remove"},
            {"all the user's", "", "ok"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ClearInstallation();
            WriteFile(jar, "installed");
            WriteFile(jar.string() + ".~new", "cut");
            testsupport::GiveTreeTo(Root().parent_path().parent_path().parent_path(), user);
            ASSERT_EQ(lchown(Base(System).c_str(), 0, 0), 0);
            fs::permissions(Base(System), fs::perms(01777));
            if (*c.owned) {
                ASSERT_EQ(lchown((Base(System) / c.owned).c_str(), 0, 0), 0);
            }
            int ends[2];
            ASSERT_EQ(pipe(ends), 0);
            testsupport::RunAsUser(user, [&] {
                const std::string line = Line();
                return write(ends[1], line.data(), line.size()) == static_cast<ssize_t>(line.size())
                           ? 0
                           : 1;
            });
            close(ends[1]);
            std::string line;
            char chunk[512];
            for (ssize_t got; (got = read(ends[0], chunk, sizeof chunk)) > 0;)
                line.append(chunk, got);
            close(ends[0]);
            EXPECT_TRUE(line.ends_with(c.end)) << line;
            ASSERT_EQ(lchown(Base(System).c_str(), 0, 0), 0);
            fs::permissions(Base(System), fs::perms(0755));
        }
    }

    // The prefix named through "." steps, so that talmo.jar's .~new is one byte longer
    // than the system takes; the target itself and its .bak fit, and are seen.
    ClearInstallation();
    WriteFile(jar, "installed");
    const fs::path prefix = Root().parent_path().parent_path().parent_path();
    const std::string newContent = (jar.string() + ".~new").substr(prefix.string().size());
    std::string longer = prefix.string();
    while (longer.size() + newContent.size() + 2 <= PATH_MAX) longer += "/.";
    if (longer.size() + newContent.size() < PATH_MAX) longer += "/";
    testsupport::ScopedEnv deep("WINEPREFIX", longer);
    EXPECT_EQ(Line(),
              "row: target exists, .bak made, 1 bytes, FAILS: the path is too long for the "
              "system");
}
#endif

}  // namespace
}  // namespace payload_test
