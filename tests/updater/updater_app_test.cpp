// The application object, theApp, with a message box that records instead of showing
// and the console on Qt's offscreen platform.
#include "updater/updater_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QtTest/QTest>
#include <filesystem>
#include <functional>

#include "platform/files.h"
#include "platform/resources.h"
#include "platform/sync.h"
#include "resources/updatetalmo/module.h"
#include "tests/support/fixture_installation.h"
#include "tests/support/hostile_targets.h"
#include "tests/support/qt_console.h"
#include "tests/support/temp_dir.h"
#include "tests/uninstall/fake_message_box.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ScopedEnv;
using testsupport::TempDir;

// The guard that every UpdateTalmo takes; a test that holds it plays the running one.
constexpr char kUpdateMutex[] = "Global\\VORNTALMO.UpdateTalmo";

// What a CreateMutexA of the guard answers now, from beside the program.
DWORD GuardAnswer() {
    HANDLE probe = CreateAdminMutexA(kUpdateMutex);  // as the program takes it
    const DWORD error = GetLastError();
    if (probe) CloseHandle(probe);
    return probe ? error : ~0u;
}

class UpdaterApp : public ::testing::Test {
  protected:
    UpdaterApp() {
        testsupport::App();
        AfxSetResourceHandle(&UpdateTalmoResources());
        fs::create_directories(
            testsupport::ComponentFolder(testsupport::InstallRoot(prefix_.path()), System));
        g_fakeBoxes.clear();
    }

    // Runs InitInstance then ExitInstance as the program entry does; `whileOpen` runs
    // with the console, which it then closes. Returns the exit status.
    int RunProgram(const std::function<void()>& whileOpen) {
        consoleOpened_ = false;
        QTimer watch;  // ends with the run, so that it never fires in another test
        watch.setSingleShot(true);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QWidget* window = QApplication::activeModalWidget();
            if (!window) return;
            consoleOpened_ = true;
            whileOpen();
            QTest::keyClick(window, Qt::Key_Escape);
        });
        watch.start(0);
        EXPECT_FALSE(theApp.InitInstance());
        EXPECT_EQ(theApp.m_pMainWnd, nullptr);
        return theApp.ExitInstance();
    }

    TempDir prefix_;
    ScopedEnv env_{"WINEPREFIX", prefix_.path().string()};
    bool consoleOpened_ = false;
};

TEST_F(UpdaterApp, WhileAnotherUpdateRunsSaysSoAndEndsWithOne) {
    HANDLE running = CreateMutexA(nullptr, FALSE, kUpdateMutex);
    ASSERT_NE(running, nullptr);

    EXPECT_EQ(RunProgram([] {}), 1);
    EXPECT_FALSE(consoleOpened_);
    ASSERT_EQ(g_fakeBoxes.size(), 1u);
    EXPECT_EQ(g_fakeBoxes[0].text, "An update of Talmo is already running.");
    EXPECT_EQ(g_fakeBoxes[0].caption, "Update Talmo");
    EXPECT_EQ(g_fakeBoxes[0].type, MB_OK | MB_ICONWARNING);

    // The one that runs keeps the guard.
    EXPECT_EQ(GuardAnswer(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(CloseHandle(running));
    EXPECT_EQ(GuardAnswer(), ERROR_SUCCESS);
}

TEST_F(UpdaterApp, AloneHoldsTheGuardWhileTheConsoleIsOpen) {
    DWORD whileOpen = ~0u;
    EXPECT_EQ(RunProgram([&] { whileOpen = GuardAnswer(); }), 0);
    EXPECT_TRUE(consoleOpened_);
    EXPECT_TRUE(g_fakeBoxes.empty());
    EXPECT_EQ(whileOpen, ERROR_ALREADY_EXISTS);
    EXPECT_EQ(GuardAnswer(), ERROR_SUCCESS) << "the guard outlived the program's end";
}

TEST_F(UpdaterApp, WithoutAPrefixFolderGoesOnUnguarded) {
    const fs::path missing = prefix_.path() / "missing";
    ScopedEnv noPrefix("WINEPREFIX", missing.string());
    EXPECT_EQ(RunProgram([] {}), 0);
    EXPECT_TRUE(consoleOpened_);
    EXPECT_TRUE(g_fakeBoxes.empty());
    EXPECT_FALSE(fs::exists(missing));
}

// Something at the guard's name that is no lock file: the guard cannot be had, so no
// update may start. A box names the lock and why; nothing is made or changed.
TEST_F(UpdaterApp, AGuardThatCannotBeTakenIsSaidInABoxAndNoConsoleOpens) {
    const fs::path lock = MutexLocation(kUpdateMutex);
    ASSERT_EQ(lock.parent_path(), prefix_.path());
    const struct {
        const char* name;
        void (*make)(const fs::path&);
    } cases[] = {
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
        {"a link", [](const fs::path& p) { fs::create_symlink("elsewhere", p); }},
        {"a FIFO", [](const fs::path& p) { testsupport::MakeFifo(p); }},
    };
    for (const auto& c : cases) {
        fs::remove_all(lock);
        c.make(lock);
        g_fakeBoxes.clear();
        EXPECT_EQ(RunProgram([] {}), 1) << c.name;
        EXPECT_FALSE(consoleOpened_) << c.name;
        ASSERT_EQ(g_fakeBoxes.size(), 1u) << c.name;
        EXPECT_EQ(g_fakeBoxes[0].text, "The update lock " + lock.string() +
                                           " cannot be taken: something other than a plain file "
                                           "has its name (a folder, a link, a FIFO). No update "
                                           "can run until it can.")
            << c.name;
        EXPECT_EQ(g_fakeBoxes[0].type, MB_OK | MB_ICONERROR) << c.name;
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(lock))) << c.name;
    }
}

}  // namespace
