// The launcher tests' fixture: a temporary folder for the launcher (the variable that
// GetTempPathA reads points at it), a folder for the test's own files, the probe's
// report, and on Linux a Wine prefix whose drive C the launcher starts the program in.
// The folders are shared with death tests' children (testsupport::SharedTempDir).
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "tests/support/temp_dir.h"
#include "tests/uninstall/fake_message_box.h"
#include "tests/uninstall/launcher_host.h"
#include "uninstall/launcher.h"

namespace launcher_test {

namespace fs = std::filesystem;

// The numbers the launcher draws when its generator is seeded with `seed`.
inline std::vector<int> Draws(unsigned seed, int count) {
    std::srand(seed);
    std::vector<int> draws;
    for (int i = 0; i < count; ++i) draws.push_back(std::rand() % 15000);
    return draws;
}

inline std::string TempName(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "TEMP%x.EXE", static_cast<unsigned>(number));
    return name;
}

inline char g_commandLine[] = "";

inline int RunLauncher(HINSTANCE store) {
    return WinMain(store, nullptr, g_commandLine, SW_SHOWNORMAL);
}

// Runs the launcher with its temporary folder elsewhere. In a death test the folder is
// set in the statement, so in the child only: on Windows the parent makes the file
// that takes the child's output in its own temporary folder.
inline int RunLauncherIn(const fs::path& tempFolder, HINSTANCE store) {
    testsupport::ScopedEnv tmp(testsupport::kTempFolderVariable, tempFolder.string());
    return RunLauncher(store);
}

// What a death test's child wrote for an error box.
inline ::testing::Matcher<const std::string&> ErrorBox(const std::string& text) {
    return ::testing::HasSubstr("box[Error|0x10]: " + text);
}

inline std::vector<fs::path> Entries(const fs::path& folder) {
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry.path());
    return entries;
}

// The files anywhere under the folder.
inline std::vector<fs::path> FilesUnder(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (!entry.is_directory()) files.push_back(entry.path());
    return files;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class Launcher : public ::testing::Test {
  protected:
    Launcher() {
        fs::create_directories(tmp());
        fs::create_directories(scratch());
        if (!testsupport::kWindowsHost) {
            fs::create_directories(root_.path() / "prefix/drive_c");
            wineprefix_.emplace("WINEPREFIX", (root_.path() / "prefix").string());
        }
    }

    void SetUp() override {
        g_fakeBoxes.clear();
        g_fakeBoxAnswer = IDYES;
        probe_ = ProbeBytes();
        ASSERT_FALSE(probe_.empty());
    }

    fs::path tmp() const { return root_.path() / "tmp"; }
    fs::path scratch() const { return root_.path() / "scratch"; }
    fs::path probeReport() const { return scratch() / "probe.out"; }
    const std::string& probe() const { return probe_; }

    // The temporary folder as GetTempPathA gives it, with its closing separator.
    static std::string TempPath() {
        char path[400];
        const DWORD length = GetTempPathA(sizeof path, path);
        return length < sizeof path ? std::string(path, length) : std::string();
    }

    // A folder with exactly `length` characters once GetTempPathA adds its separator.
    // On Windows one longer than a path may be is not made: the system takes no such
    // temporary folder, made or not.
    fs::path FolderOfLength(std::size_t length) const {
        std::string path = scratch().string();
        const char separator = static_cast<char>(fs::path::preferred_separator);
        while (path.size() + 1 < length) {
            // Each step adds a separator and a name; the last one lands on the length.
            std::size_t remaining = length - 1 - path.size();
            std::size_t step = remaining > 201 ? 150 : remaining - 1;
            path += separator + std::string(step, 'f');
        }
        if (!testsupport::kWindowsHost || length <= MAX_PATH) fs::create_directories(path);
        return path;
    }

    // A name that exists but is neither a file nor a folder of the usual kind: a link
    // that points nowhere on Linux, a read-only file on Windows.
    void PlantThirdKind(const fs::path& name) const {
        if (testsupport::kWindowsHost) {
            testsupport::WriteFile(name, "read-only");
            fs::permissions(name, fs::perms(0444));
        } else {
            fs::create_symlink(scratch() / "nowhere", name);
        }
    }

    // The probe's report: started with its own path as its only argument, in drive C's
    // root (on Linux the prefix's drive_c), and on Linux as the leader of its own
    // session, on Windows with the name as the launcher composed it as command line.
    void ExpectStartedAsTheLauncherStartsIt(const fs::path& program) const {
        std::vector<std::string> started = Lines(testsupport::ReadFile(probeReport()));
        ASSERT_EQ(started.size(), 4u);
        EXPECT_EQ(started[0], "1");
        EXPECT_TRUE(fs::equivalent(started[1], program)) << started[1];
        if (testsupport::kWindowsHost) {
            EXPECT_EQ(started[2], "C:\\");
            EXPECT_EQ(started[3], TempPath() + "\\" + program.filename().string());
        } else {
            EXPECT_EQ(fs::canonical(started[2]), fs::canonical(root_.path() / "prefix/drive_c"));
            EXPECT_EQ(started[3], "1");
        }
    }

  private:
    testsupport::SharedTempDir root_{"TALMO_LAUNCHER_TEST_DIR"};
    std::optional<testsupport::ScopedEnv> wineprefix_;
    testsupport::ScopedEnv tmpEnv_{testsupport::kTempFolderVariable, tmp().string()};
    testsupport::ScopedEnv reportEnv_{"TALMO_PROBE_OUT", probeReport().string()};
    std::string probe_;
};

}  // namespace launcher_test
