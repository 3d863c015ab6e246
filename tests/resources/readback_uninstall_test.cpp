// The uninstall launcher's resources as the Windows program carries them, read back
// with the Win32 calls: its confirmation text and the uninstaller program, byte for
// byte. Windows only (runs under Wine).
#include <gtest/gtest.h>

#include "tests/resources/readback.h"

HINSTANCE UninstallModule();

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

}  // namespace
