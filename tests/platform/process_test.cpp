// Temporary files, file handles, program starts and the bounded formatter as the
// programs rely on them, on both hosts.
#include "platform/process.h"
#include "platform/files.h"
#include "platform/format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/per_host.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::PerHost;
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

TEST(TemporaryFolder, ABufferTooSmallGetsNothingAndTheSizeNeeded) {
    TempDir dir;
    ScopedEnv tmp(testsupport::kTempFolderVariable, dir.path().string());
    char full[300];
    const DWORD length = GetTempPathA(sizeof full, full);
    ASSERT_EQ(length, dir.path().string().size() + 1);
    EXPECT_EQ(std::string(full), dir.path().string() + (testsupport::kWindowsHost ? "\\" : "/"));

    char small[7] = "######";
    EXPECT_EQ(GetTempPathA(sizeof small, small), length + 1);  // the size, NUL included
    EXPECT_STREQ(small, "######");
}

TEST(NewFile, NewOnly) {
    TempDir dir;
    WriteFile(dir.path() / "file", "kept");
    fs::create_directory(dir.path() / "folder");
    // A folder and a name joined with a backslash, as the launcher joins them.
    const std::string folder = dir.path().string() + (testsupport::kWindowsHost ? "" : "/");

    for (const char* name : {"file", "folder"}) {
        SCOPED_TRACE(name);
        const std::string path = folder + "\\" + name;
        EXPECT_TRUE(PathFileExistsA(path.c_str()));
        EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0,
                              nullptr),
                  INVALID_HANDLE_VALUE);
    }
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
    EXPECT_TRUE(FlushFileBuffers(file));
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(ReadFile(dir.path() / "fresh.EXE"), "12345");

    written = 99;
    EXPECT_FALSE(::WriteFile(INVALID_HANDLE_VALUE, "x", 1, &written, nullptr));
    EXPECT_EQ(written, 0u);
}

TEST(ProgramStart, FailsForAMissingProgramOrFolder) {
    TempDir dir;
    // A program that ends at once, were it started.
    const PerHost<std::string> program{"/bin/true", "C:\\windows\\system32\\hostname.exe"};
    std::string runnable = program.Here();
    std::string missing = (dir.path() / "no such program.exe").string();
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const std::string folder = dir.path().string();
    const std::string gone = (dir.path() / "gone").string();
    EXPECT_FALSE(CreateProcessA(missing.c_str(), missing.data(), nullptr, nullptr, FALSE, 0,
                                nullptr, folder.c_str(), &startup, &process));
    EXPECT_FALSE(CreateProcessA(runnable.c_str(), runnable.data(), nullptr, nullptr, FALSE, 0,
                                nullptr, gone.c_str(), &startup, &process));
}

}  // namespace
