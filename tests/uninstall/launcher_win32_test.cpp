// Windows only: the launcher in the system's own temporary folder (under Wine the
// prefix's Temp folder), as a user starts it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/uninstall/launcher_fixture.h"
#include "tests/uninstall/launcher_host.h"

namespace {

namespace fs = std::filesystem;
using launcher_test::Entries;
using launcher_test::RunLauncher;
using launcher_test::StoreKind;
using launcher_test::TestStore;
using testsupport::ReadFile;
using testsupport::ScopedEnv;

// TMP as the system set it for this program, before any test changed it.
const std::optional<std::string> g_systemTmp = [] {
    const char* value = std::getenv("TMP");
    return value ? std::optional<std::string>(value) : std::nullopt;
}();

std::set<fs::path> TempPrograms(const fs::path& folder) {
    static const std::regex name("TEMP[0-9a-f]+\\.EXE");
    std::set<fs::path> programs;
    for (const fs::path& entry : Entries(folder))
        if (std::regex_match(entry.filename().string(), name)) programs.insert(entry);
    return programs;
}

class LauncherOnWindows : public launcher_test::Launcher {};

TEST_F(LauncherOnWindows, WritesToTheSystemsTemporaryFolderAndStartsThere) {
    ScopedEnv systemTmp("TMP", g_systemTmp);
    const fs::path folder = TempPath();
    ASSERT_FALSE(folder.empty());
    const std::set<fs::path> before = TempPrograms(folder);

    TestStore store(StoreKind::Probe);
    ASSERT_EQ(RunLauncher(store.handle()), 0);
    std::set<fs::path> written;
    for (const fs::path& program : TempPrograms(folder))
        if (!before.count(program)) written.insert(program);
    ASSERT_EQ(written.size(), 1u);
    const fs::path program = *written.begin();

    ASSERT_TRUE(launcher_test::WaitForStartedProgram(probeReport(), program));
    EXPECT_EQ(ReadFile(program), probe());
    ExpectStartedAsTheLauncherStartsIt(program);
    EXPECT_TRUE(DeleteFileA(program.string().c_str()));  // the system's folder: not left
}

}  // namespace
