// The file pass on both hosts: on Linux through the platform layer in a Wine prefix
// of the test's own, on Windows with the system's calls (here Wine) in the machine's
// "C:\Program Files\VORNTALMO".
#include "files/file_refresh.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/files/file_pass_fixture.h"
#include "tests/support/check_line.h"
#include "tests/support/hostile_targets.h"
#include "tests/support/per_host.h"
#include "tests/support/temp_dir.h"

namespace payload_test {
namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// ---- the shipped manifests ----------------------------------------------------

TEST_F(FilePass, FirstRunBacksUpAndSecondRunReplacesWhole) {
    struct Case {
        ComponentKind kind;
        UINT entry;
        const char* name;
    } cases[] = {{System, 108, "SYSTEM"}, {Manager, 107, "MANAGER"}};
    HINSTANCE store = UpdateTalmoModule();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Row> rows = ManifestRows(store, c.entry);
        ASSERT_EQ(rows.size(), 11u);
        // Installed: every target but the uninstaller; no Reports folder yet.
        ClearInstallation();
        fs::create_directories(Base(c.kind) / "images");
        auto installed = [](const Row& row) {
            return row.target != "..\\UnInstall.exe" && !row.target.starts_with("..\\Reports\\");
        };
        for (const Row& row : rows)
            if (installed(row)) WriteFile(Target(c.kind, row.target), "installed " + row.target);

        ProgressLog first;
        ASSERT_TRUE(RefreshComponentFiles({first, stop_}, c.kind)) << first.Text();

        std::string expectedLog = Heading(c.name);
        for (const Row& row : rows) {
            const std::string blob = BlobBytes(store, row.payload);
            ASSERT_FALSE(blob.empty()) << row.payload;
            expectedLog += "F  (" + row.target + ")(" + row.payload + ")\r\nU (" + row.target +
                           ") (" + row.payload + ")(" + std::to_string(blob.size()) + ")\r\n";
            const fs::path target = Target(c.kind, row.target);
            EXPECT_EQ(ReadFile(target), blob) << row.target;
            EXPECT_EQ(fs::exists(Bak(target)), installed(row)) << row.target;
            if (installed(row)) {
                EXPECT_EQ(ReadFile(Bak(target)), "installed " + row.target);
            }
        }
        EXPECT_EQ(first.Text(), expectedLog);
        EXPECT_TRUE(fs::is_directory(Root() / "Reports"));

        // Second run: every target is replaced again and every .bak keeps the copy
        // from before the first run.
        for (const Row& row : rows) WriteFile(Target(c.kind, row.target), "changed since");
        ProgressLog second;
        ASSERT_TRUE(RefreshComponentFiles({second, stop_}, c.kind)) << second.Text();
        EXPECT_EQ(second.Text(), expectedLog);
        for (const Row& row : rows) {
            const fs::path target = Target(c.kind, row.target);
            EXPECT_EQ(ReadFile(target), BlobBytes(store, row.payload)) << row.target;
            EXPECT_FALSE(fs::exists(Bak(Bak(target)))) << row.target;
            // A row first installed by the first run gets its backup now.
            EXPECT_EQ(ReadFile(Bak(target)),
                      installed(row) ? "installed " + row.target : "changed since");
        }
    }
}

TEST_F(FilePass, MissingImagesFolderStopsThePassAtRowTwo) {
    HINSTANCE store = UpdateTalmoModule();
    const std::vector<Row> rows = ManifestRows(store, 108);
    ASSERT_EQ(rows.size(), 11u);
    fs::create_directories(Root() / "Reports");
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (i != 1) WriteFile(Target(System, rows[i].target), "installed");

    EXPECT_FALSE(RefreshComponentFiles({log_, stop_}, System));

    const fs::path first = Target(System, rows[0].target);
    EXPECT_EQ(ReadFile(first), BlobBytes(store, rows[0].payload));
    EXPECT_EQ(ReadFile(Bak(first)), "installed");
    EXPECT_FALSE(fs::exists(Base(System) / "images"));
    const std::string log = Log();
    const std::string rowTwo =
        "F  (images\\SplashScreen.jpg)(SSPLASH)\r\nU (images\\SplashScreen.jpg) (SSPLASH)(" +
        std::to_string(BlobBytes(store, "SSPLASH").size()) + ")\r\n";
    EXPECT_NE(log.find(rowTwo + FailureBlock(kCannotOpen)), std::string::npos) << log;
    EXPECT_TRUE(log.ends_with(FailureBlock(kCannotOpen)));
    for (std::size_t i = 2; i < rows.size(); ++i) {
        const fs::path target = Target(System, rows[i].target);
        EXPECT_EQ(ReadFile(target), "installed") << rows[i].target;
        EXPECT_FALSE(fs::exists(Bak(target))) << rows[i].target;
        EXPECT_EQ(log.find("(" + rows[i].target + ")"), std::string::npos);
    }
    // The failure offered Close.
    EXPECT_EQ(view_.closeOffers, 1);
}

// ---- stores and manifests made for the test ---------------------------------

TEST_F(FilePassWithStore, BrokenBlobLeavesTheInstalledFileInPlace) {
    struct Case {
        const char* name;
        const char* blobName;
        BlobFault fault;
        const std::string& text;
    } cases[] = {
        {"not found", "OTHER", BlobFault::None, kNotFound},
        {"unloadable", "JAR", BlobFault::Unloadable, kBroken},
        {"empty", "JAR", BlobFault::Empty, kBroken},
        {"unlockable", "JAR", BlobFault::Unlockable, kBroken},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgressLog progress;
        const fs::path jar = Base(System) / "talmo.jar";
        ClearInstallation();
        WriteFile(jar, "installed");
        EXPECT_FALSE(Run(progress, "talmo.jar\0JAR"s, {{c.blobName, "x"}}, c.fault));
        EXPECT_EQ(ReadFile(jar), "installed");
        EXPECT_FALSE(fs::exists(Bak(jar)));
        EXPECT_EQ(progress.Text(), Heading("SYSTEM") + "F  (talmo.jar)(JAR)\r\nU (talmo.jar) " +
                                       FailureBlock(c.text));
    }
}

TEST_F(FilePassWithStore, EmptyAndOddManifests) {
    WriteFile(Base(System) / "talmo.jar", "installed jar");
    WriteFile(Base(System) / "license.txt", "installed licence");

    // No rows: the heading, the Reports folder, nothing else.
    EXPECT_TRUE(Run(""s, {{"JAR", newBytes_}}));
    EXPECT_EQ(Log(), Heading("SYSTEM"));
    EXPECT_TRUE(fs::is_directory(Root() / "Reports"));
    EXPECT_EQ(ReadFile(Base(System) / "talmo.jar"), "installed jar");

    // An odd count: the last target is paired with no payload name, which no blob bears.
    EXPECT_FALSE(Run("talmo.jar\0JAR\0license.txt"s, {{"JAR", newBytes_}}));
    EXPECT_EQ(ReadFile(Base(System) / "talmo.jar"), newBytes_);
    EXPECT_EQ(ReadFile(Base(System) / "license.txt"), "installed licence");
    EXPECT_FALSE(fs::exists(Base(System) / "license.txt.bak"));
    EXPECT_TRUE(Log().ends_with("F  (license.txt)()\r\nU (license.txt) " + FailureBlock(kNotFound)))
        << Log();
}

// Each hostile target, replaced or refused as the pre-flight check says just before.
TEST_F(FilePassWithStore, HostileTargetsLoseNothing) {
    const fs::path jar = Base(System) / "talmo.jar";
    TempDir elsewhere;  // outside the installation, on the same drive
    const fs::path outside = elsewhere.path() / "outside.txt";
    const std::string written =
        "F  (talmo.jar)(JAR)\r\nU (talmo.jar) (JAR)(" + std::to_string(newBytes_.size()) + ")\r\n";
    for (const testsupport::HostileTarget& c : testsupport::HostileTargets()) {
        SCOPED_TRACE(c.name);
        ClearInstallation();
        const auto before = testsupport::Plant(c, jar, Bak(jar), outside);
        for (int run = 1; run <= c.runs; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            const std::string foreseen = testsupport::CheckLineFor(System, "", "talmo.jar");
            const auto target = testsupport::StateOf(jar), backup = testsupport::StateOf(Bak(jar));
            ProgressLog progress;
            EXPECT_EQ(Run(progress, "talmo.jar\0JAR"s, {{"JAR", newBytes_}}), c.replaced);
            EXPECT_EQ(progress.Text(),
                      Heading("SYSTEM") + written + (c.replaced ? "" : FailureBlock(kCannotOpen)));
            testsupport::ExpectAsTheCheckSaid(foreseen, c.replaced, target, backup, Bak(jar));
        }
        testsupport::ExpectAfter(c, before, jar, Bak(jar), outside, newBytes_);
    }
}

TEST_F(FilePassWithStore, TargetHeldOpenByAnotherProgram) {
    // Another program reads the file, opened with the runtime's own sharing (others may
    // read and write, not delete or rename). Windows then keeps the name from being
    // replaced: the row fails as a file in use does, and loses nothing. Linux has no
    // such lock: the file is replaced, and the reader keeps the version it opened.
    const testsupport::PerHost<bool> replaced{true, false};
    const fs::path jar = Base(System) / "talmo.jar";
    for (const bool backup : {true, false}) {
        SCOPED_TRACE(backup ? "backup exists" : "no backup yet");
        ClearInstallation();
        WriteFile(jar, "installed");
        if (backup) WriteFile(Bak(jar), "earlier");
        ProgressLog progress;
        std::ifstream reader(jar, std::ios::binary);
        ASSERT_TRUE(reader);
        EXPECT_EQ(Run(progress, "talmo.jar\0JAR"s, {{"JAR", newBytes_}}), replaced.Here());
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), "installed");
        reader.close();

        EXPECT_EQ(progress.Text(), Heading("SYSTEM") +
                                       "F  (talmo.jar)(JAR)\r\nU (talmo.jar) (JAR)(9)\r\n" +
                                       (replaced.Here() ? "" : FailureBlock(kCannotOpen)));
        EXPECT_EQ(ReadFile(jar), replaced.Here() ? newBytes_ : "installed");
        EXPECT_EQ(testsupport::StateOf(Bak(jar)).content, backup            ? "earlier"
                                                          : replaced.Here() ? "installed"
                                                                            : "");
        EXPECT_EQ(std::distance(fs::directory_iterator(Base(System)), fs::directory_iterator()),
                  backup || replaced.Here() ? 2 : 1);
    }
}

TEST_F(FilePassWithStore, NamesThatDoNotFitTheirBufferMoveNothing) {
    // The base folder and its backslash take 40 of the 127 characters.
    const std::size_t room = kPathBufferSize - 1 - 40;
    struct Case {
        const char* name;
        std::size_t length;   // of the relative target path
        std::string cutName;  // the file a cut name would have hit
    } cases[] = {
        {"target path", room + 3, ""},
        {"backup name", room - 2, ".b"},
        {"backup name one character long", room - 3, ".ba"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearInstallation();
        const std::string target(c.length, 'n');
        const fs::path full = Base(System) / target;
        const fs::path cut = Base(System) / target.substr(0, std::min(c.length, room));
        WriteFile(c.cutName.empty() ? cut : full, "installed");
        ProgressLog progress;
        EXPECT_FALSE(Run(progress, target + '\0' + "JAR", {{"JAR", newBytes_}}));
        EXPECT_TRUE(progress.Text().ends_with("(JAR)(" + std::to_string(newBytes_.size()) +
                                              ")\r\n" + FailureBlock(kCannotOpen)));
        EXPECT_EQ(ReadFile(c.cutName.empty() ? cut : full), "installed");
        EXPECT_FALSE(fs::exists(full.string() + c.cutName));
        EXPECT_EQ(std::distance(fs::directory_iterator(Base(System)), fs::directory_iterator()), 1);
    }
}

TEST_F(FilePassWithStore, ManifestAtAndBeyondItsBuffer) {
    // Rows "a.txt" -> B, eight characters each with the separating NULs; the first
    // target is padded so that the text has exactly the length asked for.
    auto manifestOf = [](std::size_t length) {
        const std::size_t rows = (length + 1) / 8;
        std::string text = std::string(1 + length - (8 * rows - 1), 'a') + ".txt" + '\0' + "B";
        for (std::size_t i = 1; i < rows; ++i) text += "\0a.txt\0B"s;
        return std::pair{text, rows};
    };
    const auto [fits, rows] = manifestOf(kManifestBufferSize - 2);
    ASSERT_EQ(fits.size(), kManifestBufferSize - 2);
    fs::create_directories(Base(System));
    EXPECT_TRUE(Run(fits, {{"B", newBytes_}})) << Log().substr(0, 2000);
    std::size_t logged = 0;
    for (std::size_t at = Log().find("F  ("); at != std::string::npos;
         at = Log().find("F  (", at + 1))
        ++logged;
    EXPECT_EQ(logged, rows);
    EXPECT_EQ(ReadFile(Base(System) / "a.txt"), newBytes_);

    ClearInstallation();
    WriteFile(Base(System) / "a.txt", "installed");
    const std::string tooLong = manifestOf(kManifestBufferSize - 1).first;
    ASSERT_EQ(tooLong.size(), kManifestBufferSize - 1);
    ProgressLog progress;
    EXPECT_FALSE(Run(progress, tooLong, {{"B", newBytes_}}));
    EXPECT_EQ(progress.Text(), Heading("SYSTEM") + FailureBlock(kBroken));
    EXPECT_EQ(ReadFile(Base(System) / "a.txt"), "installed");
    EXPECT_FALSE(fs::exists(Base(System) / "a.txt.bak"));
}

}  // namespace
}  // namespace payload_test
