// The uninstall launcher's resources as the Windows program carries them, read back
// with the Win32 calls: its confirmation text, the uninstaller program, byte for
// byte, and the run level its manifest asks for. Windows only (runs under Wine).
#include <gtest/gtest.h>

#include "tests/resources/readback.h"

// The program as built.
HMODULE UninstallModule() { return readback::Program(UNINSTALL_PROGRAM_EXE); }

namespace {

TEST(UninstallReadback, ConfirmationText) {
    HMODULE module = UninstallModule();
    EXPECT_EQ(readback::LoadString(module, 104),
              "Are you sure that you want to uninstall VORN TALMO tool and delete all the stored "
              "assessments?");
    EXPECT_EQ(readback::StringIds(module), std::set<UINT>{104});
}

TEST(UninstallReadback, UninstallerBlobIsTheProgram) {
    HMODULE module = UninstallModule();
    const std::string expected = readback::ReadFile(UNINSTALLER);
    ASSERT_FALSE(expected.empty()) << UNINSTALLER;
    std::string bytes;
    ASSERT_TRUE(readback::Resource(module, "UNINSTALL", "CUSTOM", &bytes));
    EXPECT_TRUE(bytes == expected) << bytes.size() << " bytes, the file " << expected.size();
    EXPECT_EQ(readback::ResourceNames(module, "CUSTOM"), std::set<std::string>{"UNINSTALL"});
}

// Read by the system's manifest reader, as when the program starts: the program asks
// for an administrator (tests/resources/program_manifest_test.py reads the rest).
TEST(UninstallReadback, ManifestAsksForAnAdministrator) {
    DWORD error = 0;
    const ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level =
        readback::ManifestRunLevel(UNINSTALL_PROGRAM_EXE, &error);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(level.RunLevel, ACTCTX_RUN_LEVEL_REQUIRE_ADMIN);
    EXPECT_EQ(level.UiAccess, 0u);
}

}  // namespace
