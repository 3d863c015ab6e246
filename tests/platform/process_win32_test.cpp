// Windows only: the temporary folder that GetTempPathA gives, which on Windows comes
// from the environment variable TMP (then TEMP) and under Wine defaults to the
// prefix's own Temp folder.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

using testsupport::ScopedEnv;

TEST(TemporaryFolderOnWindows, TheSystemsTemporaryFolderIsAFolder) {
    char buffer[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof buffer, buffer);
    ASSERT_GT(length, 3u);
    ASSERT_LT(length, sizeof buffer);
    EXPECT_EQ(buffer[length - 1], '\\');
    const DWORD attributes = GetFileAttributesA(buffer);
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << buffer;
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY) << buffer;
}

TEST(TemporaryFolderOnWindows, FolderFromTmp) {
    const std::string tooLong = "C:\\" + std::string(MAX_PATH, 'f');
    const struct {
        std::optional<std::string> tmp;
        const char* folder;  // nullptr: the call fails
    } cases[] = {
        {"C:\\some\\folder", "C:\\some\\folder\\"},
        {"C:\\some\\folder\\", "C:\\some\\folder\\"},
        {"C:\\some\\..\\other", "C:\\other\\"},
        {"C:/mixed/separators", "C:\\mixed\\separators\\"},
        {tooLong, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tmp.value_or("(unset)"));
        ScopedEnv tmp("TMP", c.tmp);
        char buffer[400] = "unchanged";
        const DWORD length = GetTempPathA(sizeof buffer, buffer);
        if (c.folder) {
            EXPECT_EQ(std::string(buffer), c.folder);
            EXPECT_EQ(length, std::string(c.folder).size());
        } else {
            EXPECT_EQ(length, 0u);
        }
    }
}

}  // namespace
