#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;

TEST(Snprintf, TellsWhenTheTextWasCut) {
    const struct {
        std::size_t count;
        int result;
        const char* stored;  // the bytes inside `count`
    } cases[] = {
        {7, 6, "abc-12\0"},  // fits, terminated
        {6, 6, "abc-12"},    // fills the buffer exactly, unterminated
        {4, -1, "abc-"},     // cut, unterminated
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(_snprintf(buffer, c.count, "%s-%d", "abc", 12), c.result);
        EXPECT_EQ(std::string(buffer, c.count), std::string(c.stored, c.count));
        EXPECT_EQ(buffer[c.count], '#') << "written past the count";
    }
}

TEST(GetTempPath, FolderFromTmpdirOrTmp) {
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

    ScopedEnv tmpdir("TMPDIR", "/var/t");
    char small[7] = "######";
    EXPECT_EQ(GetTempPathA(sizeof small, small), 8u);  // the size it needs, NUL included
    EXPECT_STREQ(small, "######");
}

TEST(CreateFile, NewOnlyAndNeverThroughALink) {
    TempDir dir;
    const fs::path target = dir.path() / "target";
    WriteFile(dir.path() / "file", "kept");
    fs::create_directory(dir.path() / "folder");
    fs::create_symlink(target, dir.path() / "dangling");
    const std::string folder = dir.path().string() + "/";

    for (const char* name : {"file", "folder", "dangling"}) {
        SCOPED_TRACE(name);
        const std::string path = folder + "\\" + name;
        EXPECT_TRUE(PathFileExistsA(path.c_str()));
        EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0,
                              nullptr),
                  INVALID_HANDLE_VALUE);
    }
    EXPECT_FALSE(fs::exists(target)) << "the link was followed";
    EXPECT_EQ(ReadFile(dir.path() / "file"), "kept");
    EXPECT_EQ(CreateFileA("", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
              INVALID_HANDLE_VALUE);

    const std::string fresh = folder + "\\fresh.EXE";
    EXPECT_FALSE(PathFileExistsA(fresh.c_str()));
    HANDLE file = CreateFileA(fresh.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(::WriteFile(file, "12345", 5, &written, nullptr));
    EXPECT_EQ(written, 5u);
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(ReadFile(dir.path() / "fresh.EXE"), "12345");
    EXPECT_EQ(fs::status(dir.path() / "fresh.EXE").permissions() & fs::perms::all,
              fs::perms::owner_all);

    written = 99;
    EXPECT_FALSE(::WriteFile(INVALID_HANDLE_VALUE, "x", 1, &written, nullptr));
    EXPECT_EQ(written, 0u);
}

TEST(CreateProcess, RefusesWhatItCannotDo) {
    TempDir dir;
    char other[] = "/bin/true --flag";
    char program[] = "/bin/true";
    char missing[] = "/no/such/program";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const std::string folder = dir.path().string();
    // a command line other than the program's own path
    EXPECT_FALSE(CreateProcessA(program, other, nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                                &startup, &process));
    // a program that is not there
    EXPECT_FALSE(CreateProcessA(missing, missing, nullptr, nullptr, FALSE, 0, nullptr,
                                folder.c_str(), &startup, &process));
    // a current folder that is not there
    const std::string gone = folder + "/gone";
    EXPECT_FALSE(CreateProcessA(program, program, nullptr, nullptr, FALSE, 0, nullptr, gone.c_str(),
                                &startup, &process));
}

}  // namespace
