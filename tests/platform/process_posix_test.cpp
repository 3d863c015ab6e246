// Linux only: the platform layer's temporary folder, links at a new file's name, the
// new program's mode, and the start of a program with anything but its own path.
#include "platform/files.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ScopedEnv;
using testsupport::TempDir;

TEST(TemporaryFolderOnLinux, FolderFromTmpdirOrTmp) {
    const struct {
        std::optional<std::string> tmpdir;
        const char* folder;
    } cases[] = {
        {std::nullopt, "/tmp/"},      {"relative/dir", "/tmp/"}, {"", "/tmp/"},
        {"/has\\backslash", "/tmp/"}, {"/var/t", "/var/t/"},     {"/var/t/", "/var/t/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tmpdir.value_or("(unset)"));
        ScopedEnv tmpdir("TMPDIR", c.tmpdir);
        char buffer[300];
        EXPECT_EQ(GetTempPathA(sizeof buffer, buffer), std::strlen(c.folder));
        EXPECT_STREQ(buffer, c.folder);
    }
}

TEST(NewFileOnLinux, NeverThroughALinkAndPrivateForTemporaryFiles) {
    TempDir dir;
    const fs::path target = dir.path() / "target";
    fs::create_symlink(target, dir.path() / "dangling");
    const std::string folder = dir.path().string() + "/";
    const std::string dangling = folder + "\\dangling";
    EXPECT_TRUE(PathFileExistsA(dangling.c_str()));
    EXPECT_EQ(CreateFileA(dangling.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_FALSE(fs::exists(target)) << "the link was followed";

    const std::string fresh = folder + "\\fresh.EXE";
    HANDLE file = CreateFileA(fresh.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(fs::status(dir.path() / "fresh.EXE").permissions() & fs::perms::all,
              fs::perms::owner_all);
}

TEST(ProgramStartOnLinux, RefusesACommandLineOtherThanTheProgramsPath) {
    TempDir dir;
    char other[] = "/bin/true --flag";
    char program[] = "/bin/true";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const std::string folder = dir.path().string();
    EXPECT_FALSE(CreateProcessA(program, other, nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                                &startup, &process));
}

}  // namespace
