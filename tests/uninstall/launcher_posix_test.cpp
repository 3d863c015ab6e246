// Linux only: the store compiled into the launcher (on Windows its resource script is
// the program's own, read back by the resources' tests), a Wine prefix without drive C
// to start the uninstaller in, and a temporary folder with every name taken (too slow
// under Wine to fill).
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "resources/store.h"
#include "resources/uninstall/module.h"
#include "tests/support/temp_dir.h"
#include "tests/uninstall/fake_message_box.h"
#include "tests/uninstall/launcher_fixture.h"
#include "tests/uninstall/launcher_host.h"

namespace {

namespace fs = std::filesystem;
using launcher_test::Draws;
using launcher_test::Entries;
using launcher_test::ErrorBox;
using launcher_test::RunLauncher;
using launcher_test::StoreKind;
using launcher_test::TempName;
using launcher_test::TestStore;
using testsupport::ReadFile;
using testsupport::ScopedEnv;

class LauncherOnLinux : public launcher_test::Launcher {};

TEST_F(LauncherOnLinux, CarriesTheConfirmationAndTheUninstallerOfTheBuild) {
    g_fakeBoxAnswer = IDNO;
    EXPECT_EQ(RunLauncher(&UninstallResources()), 2);
    ASSERT_EQ(g_fakeBoxes.size(), 1u);
    EXPECT_EQ(g_fakeBoxes[0].text,
              "Are you sure that you want to uninstall VORN TALMO tool and delete all the "
              "stored assessments?");

    // The program named when configuring, or the stand-in that says there is none.
    Payload payload;
    ASSERT_EQ(FindPayload(&UninstallResources(), "UNINSTALL", &payload), PayloadStatus::Found);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload.data), payload.size),
              ReadFile(EMBEDDED_UNINSTALLER));
}

TEST_F(LauncherOnLinux, MissingDriveCEndsWithTheStartErrorAndRemovesTheFile) {
    const fs::path noDriveC = scratch() / "prefix without drive C";
    fs::create_directories(noDriveC);
    ScopedEnv wineprefix("WINEPREFIX", noDriveC.string());
    TestStore store(StoreKind::Probe);
    EXPECT_EXIT(RunLauncher(store.handle()), ::testing::ExitedWithCode(1),
                ErrorBox("Unable to execute uninstaller program"));
    EXPECT_TRUE(Entries(tmp()).empty());
    EXPECT_FALSE(fs::exists(probeReport()));
}

TEST_F(LauncherOnLinux, AllDrawsTakenEndsWithTheCreationError) {
    // Every name taken, so that all 9000 draws hit whatever the seed. (Under Wine each
    // new name in a folder costs a look through all of it: 15000 take a minute.)
    for (int number = 0; number < 15000; ++number) {
        std::ofstream(tmp() / TempName(number)).put('x');
    }
    const unsigned before = static_cast<unsigned>(std::time(nullptr));
    char name[128];
    EXPECT_EQ(PickTempFileName("EXE", name, sizeof name), -1);
    const unsigned after = static_cast<unsigned>(std::time(nullptr));

    std::set<std::string> lastNames;
    for (unsigned seed = before; seed <= after; ++seed)
        lastNames.insert(TempPath() + "\\" + TempName(Draws(seed, 9000).back()));
    EXPECT_EQ(lastNames.count(name), 1u) << name;

    TestStore store(StoreKind::Probe);
    EXPECT_EXIT(RunLauncher(store.handle()), ::testing::ExitedWithCode(1),
                ErrorBox("Can't create the uninstaller program"));
    EXPECT_EQ(Entries(tmp()).size(), 15000u);
}

}  // namespace
