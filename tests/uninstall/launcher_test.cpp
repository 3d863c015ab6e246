// The uninstall launcher's sequence on both hosts: on Linux with the platform layer,
// on Windows with the system's own calls (here Wine's) and real resources. The box is
// scripted (tests/uninstall/fake_message_box.h); the stores and faults come from
// tests/uninstall/launcher_host.h.
#include "uninstall/launcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/temp_dir.h"
#include "tests/uninstall/fake_message_box.h"
#include "tests/uninstall/launcher_fixture.h"
#include "tests/uninstall/launcher_host.h"

namespace {

namespace fs = std::filesystem;
using launcher_test::Draws;
using launcher_test::Entries;
using launcher_test::ErrorBox;
using launcher_test::Launcher;
using launcher_test::Lines;
using launcher_test::RunLauncher;
using launcher_test::RunLauncherIn;
using launcher_test::StoreKind;
using launcher_test::TempName;
using launcher_test::TestStore;
using testsupport::kWindowsHost;
using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::WriteFile;

TEST_F(Launcher, AnythingButYesWritesNothingAndEndsWithTwo) {
    // No, and Esc or a closed box as the system's box answers them (IDCANCEL), or a box
    // that failed (0).
    TestStore store(StoreKind::Probe);
    for (int answer : {IDNO, IDCANCEL, 0}) {
        SCOPED_TRACE(answer);
        g_fakeBoxes.clear();
        g_fakeBoxAnswer = answer;
        EXPECT_EQ(RunLauncher(store.handle()), 2);
        EXPECT_TRUE(Entries(tmp()).empty());
        ASSERT_EQ(g_fakeBoxes.size(), 1u);
        EXPECT_EQ(g_fakeBoxes[0].text, "Uninstall?");
        EXPECT_EQ(g_fakeBoxes[0].caption, "Uninstalling Talmo");
        EXPECT_EQ(g_fakeBoxes[0].type, static_cast<UINT>(MB_ICONQUESTION | MB_YESNO));
    }
}

TEST_F(Launcher, YesWritesThePayloadAndStartsIt) {
    TestStore store(StoreKind::Probe);
    ASSERT_EQ(RunLauncher(store.handle()), 0);

    std::vector<fs::path> entries = Entries(tmp());
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_TRUE(launcher_test::WaitForStartedProgram(probeReport(), entries[0]))
        << "the program was not started, or did not end";
    std::smatch match;
    std::string name = entries[0].filename().string();
    ASSERT_TRUE(std::regex_match(name, match, std::regex("TEMP(0|[1-9a-f][0-9a-f]{0,3})\\.EXE")))
        << name;
    EXPECT_LT(std::stoi(match[1].str(), nullptr, 16), 15000);
    EXPECT_EQ(ReadFile(entries[0]), probe());
    ExpectStartedAsTheLauncherStartsIt(entries[0]);
    ASSERT_EQ(g_fakeBoxes.size(), 1u);
    EXPECT_EQ(g_fakeBoxes[0].text, "Uninstall?");
}

// A failure after the temporary file was made removes it: nothing is left behind in
// the temporary folder, whatever was written to it.
TEST_F(Launcher, EachPayloadFailureShowsItsTextAndRemovesTheFile) {
    const struct {
        const char* text;
        StoreKind kind;
    } cases[] = {
        {"Resource not found", StoreKind::NoBlob},
        {"Can't load resource", StoreKind::Unloadable},
        {"Resource is corrupt", StoreKind::EmptyBlob},
        {"Can't get resource lock", StoreKind::Unlockable},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        fs::path folder = scratch() / std::to_string(index++);
        fs::create_directories(folder);
        TestStore store(c.kind);
        EXPECT_EXIT(RunLauncherIn(folder, store.handle()), ::testing::ExitedWithCode(1),
                    ErrorBox(c.text));
        EXPECT_TRUE(Entries(folder).empty());
    }
}

TEST_F(Launcher, ShortWriteEndsWithTheCountErrorAndRemovesTheFile) {
    TestStore store(StoreKind::Probe);
    ASSERT_GT(probe().size(), 4096u);
    EXPECT_EXIT(
        {
            launcher_test::LimitFileWrites(4096);
            RunLauncher(store.handle());
        },
        ::testing::ExitedWithCode(1),
        ErrorBox("Number of bytes written is not equal to the file size"));
    EXPECT_TRUE(Entries(tmp()).empty());
}

TEST_F(Launcher, FailedStartEndsWithTheStartErrorAndRemovesTheFile) {
    TestStore store(StoreKind::NotAProgram);
    EXPECT_EXIT(RunLauncher(store.handle()), ::testing::ExitedWithCode(1),
                ErrorBox("Unable to execute uninstaller program"));
    EXPECT_TRUE(Entries(tmp()).empty());
    EXPECT_FALSE(fs::exists(probeReport()));
}

TEST_F(Launcher, UnusableTemporaryFolderCreatesNothing) {
    // Too long for the longest name to fit, and longer than a temporary path may be.
    const std::size_t kTooLongForNames = 115, kTooLongForThePath = 400;
    for (std::size_t length : {kTooLongForNames, kTooLongForThePath}) {
        SCOPED_TRACE(length);
        fs::path folder = FolderOfLength(length);
        TestStore store(StoreKind::Probe);
        EXPECT_EXIT(RunLauncherIn(folder, store.handle()), ::testing::ExitedWithCode(1),
                    ErrorBox("Can't create the uninstaller program"));
        EXPECT_TRUE(launcher_test::FilesUnder(scratch()).empty());
    }
}

TEST_F(Launcher, NamesThatExistAreSkipped) {
    // The generator is seeded with the time in seconds: the first draws of the next
    // seconds are taken by a file, a folder and a third kind of name (a link that points
    // nowhere on Linux, a read-only file on Windows). Two seconds may draw the same
    // number; it is taken once, by the first.
    const unsigned before = static_cast<unsigned>(std::time(nullptr));
    std::set<int> taken;
    const auto take = [&](int number, const std::function<void(const fs::path&)>& make) {
        if (taken.insert(number).second) make(tmp() / TempName(number));
    };
    for (unsigned seed = before; seed <= before + 2; ++seed) {
        std::vector<int> draws = Draws(seed, 3);
        take(draws[0], [](const fs::path& name) { WriteFile(name, "file"); });
        take(draws[1], [](const fs::path& name) { fs::create_directories(name); });
        take(draws[2], [&](const fs::path& name) { PlantThirdKind(name); });
    }

    char name[128];
    ASSERT_EQ(PickTempFileName("EXE", name, sizeof name), 0);
    const unsigned after = static_cast<unsigned>(std::time(nullptr));

    std::set<std::string> expected;
    for (unsigned seed = before; seed <= after; ++seed) {
        for (int number : Draws(seed, 50)) {
            if (taken.count(number)) continue;
            expected.insert(TempPath() + "\\" + TempName(number));
            break;
        }
    }
    EXPECT_EQ(expected.count(name), 1u) << name;
}

TEST_F(Launcher, NameMustFitTheBuffer) {
    const struct {
        std::size_t folderLength;
        int result;
    } cases[] = {{114, 0}, {115, -1}, {299, -1}, {300, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folderLength);
        ScopedEnv tmp(testsupport::kTempFolderVariable, FolderOfLength(c.folderLength).string());
        char name[128];
        std::memset(name, 'x', sizeof name);
        ASSERT_EQ(PickTempFileName("EXE", name, sizeof name), c.result);
        if (c.result == 0) {
            EXPECT_LE(std::strlen(name), 127u);
            EXPECT_EQ(std::string(name).rfind(".EXE"), std::strlen(name) - 4);
        } else {
            EXPECT_STREQ(name, "");
        }
    }
}

}  // namespace
