// The fixture of the file tests: a folder of the test's own, named the way the
// programs name files. On Linux it is drive C of a Wine prefix in a temporary folder,
// whose host path is longer than MAX_PATH (which the layer must not mind), and the
// calls get "c:\<name>"; on Windows it is a temporary folder of the system, and the
// calls get its own path.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

class WindowsFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        if (kWindowsHost) {
            root_ = dir_.path();
        } else {
            const fs::path prefix = dir_.path() / std::string(150, 'p') / std::string(150, 'q');
            root_ = prefix / "drive_c";
            wineprefix_ = std::make_unique<ScopedEnv>("WINEPREFIX", prefix.string());
        }
        fs::create_directories(root_);
    }

    // The host path of a name inside the folder ("a/b" for a file in a subfolder).
    fs::path Host(const std::string& relative) const { return root_ / relative; }

    // The same name as the programs pass it to the Win32 calls.
    std::string Win(const std::string& relative) const {
        std::string name = relative;
        for (char& c : name)
            if (c == '/') c = '\\';
        return kWindowsHost ? root_.string() + "\\" + name : "c:\\" + name;
    }

    // MoveFileA onto a file, a folder, from a folder, from nothing, into no folder: it
    // never replaces; onto a free name it moves files and folders. Run by the shared
    // test and, on Linux, where the rename that refuses a taken name is missing.
    void ExpectMoveFileNeverReplaces() const {
        WriteFile(Host("a.txt"), "old");
        WriteFile(Host("a.txt.bak"), "older");
        fs::create_directories(Host("folder.bak"));
        WriteFile(Host("folder/inside"), "x");

        EXPECT_FALSE(MoveFileA(Win("a.txt").c_str(), Win("a.txt.bak").c_str()));  // onto a file
        EXPECT_EQ(ReadFile(Host("a.txt")), "old");
        EXPECT_EQ(ReadFile(Host("a.txt.bak")), "older");
        EXPECT_FALSE(MoveFileA(Win("a.txt").c_str(), Win("folder.bak").c_str()));  // onto a folder
        EXPECT_FALSE(
            MoveFileA(Win("folder").c_str(), Win("a.txt.bak").c_str()));  // a folder onto a file
        EXPECT_FALSE(MoveFileA(Win("missing.txt").c_str(), Win("missing.txt.bak").c_str()));
        EXPECT_FALSE(MoveFileA(Win("a.txt").c_str(), Win("no such folder/a.txt").c_str()));

        ASSERT_TRUE(fs::remove(Host("a.txt.bak")));
        EXPECT_TRUE(MoveFileA(Win("a.txt").c_str(), Win("a.txt.bak").c_str()));
        EXPECT_FALSE(fs::exists(Host("a.txt")));
        EXPECT_EQ(ReadFile(Host("a.txt.bak")), "old");
        EXPECT_TRUE(MoveFileA(Win("folder").c_str(), Win("moved").c_str()));
        EXPECT_EQ(ReadFile(Host("moved/inside")), "x");
    }

    TempDir dir_;
    fs::path root_;
    std::unique_ptr<ScopedEnv> wineprefix_;
};

// What a name holds, for comparing outcomes: "-" for nothing, "<folder>" for a folder,
// otherwise the file's bytes.
inline std::string Content(const fs::path& path) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(path, error))) return "-";
    if (fs::is_directory(fs::symlink_status(path, error))) return "<folder>";
    return ReadFile(path);
}

}  // namespace testsupport
