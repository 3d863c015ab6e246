// Linux only: faults that need a file system of the test's own (a private tmpfs), which
// the Windows test program cannot mount: a folder that takes no new file whoever asks,
// and a disk that fills up during a write.
#include <gtest/gtest.h>

#include <string>

#include "tests/payload/file_pass_fixture.h"
#include "tests/support/hostile_targets.h"
#include "tests/support/private_mount.h"
#include "tests/support/temp_dir.h"

namespace payload_test {
namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

class FilePassOnLinux : public FilePassWithStore {};

TEST_F(FilePassOnLinux, ReadOnlyMountTakesNoNewFile) {
    testsupport::PrivateTmpfs mount;
    if (const std::string why = mount.Mount(Base(System), "size=64k"); !why.empty())
        GTEST_SKIP() << why;
    const fs::path jar = Base(System) / "talmo.jar";
    WriteFile(jar, "installed");
    WriteFile(Bak(jar), "earlier");
    WriteFile(Base(System) / "license.txt", "installed licence");
    if (const std::string why = mount.MakeReadOnly(); !why.empty()) GTEST_SKIP() << why;

    EXPECT_FALSE(
        Run("license.txt\0LICENSE\0talmo.jar\0JAR"s, {{"JAR", newBytes_}, {"LICENSE", newBytes_}}));
    EXPECT_TRUE(Log().ends_with("U (license.txt) (LICENSE)(9)\r\n" + FailureBlock(kCannotOpen)))
        << Log();
    EXPECT_EQ(ReadFile(Base(System) / "license.txt"), "installed licence");
    EXPECT_EQ(ReadFile(jar), "installed");
    EXPECT_EQ(ReadFile(Bak(jar)), "earlier");
}

TEST_F(FilePassOnLinux, FullDiskKeepsTheVersionInPlace) {
    // 64 KiB hold the installed files but not a 1 MiB blob: the write fails part way.
    testsupport::PrivateTmpfs mount;
    if (const std::string why = mount.Mount(Root(), "size=64k"); !why.empty()) GTEST_SKIP() << why;
    const fs::path jar = Base(System) / "talmo.jar";
    const std::string big(1 << 20, 'j');
    struct Case {
        const char* name;
        bool backup;
    } cases[] = {{"backup exists", true}, {"no backup yet", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearInstallation();
        WriteFile(jar, "installed");
        if (c.backup) WriteFile(Bak(jar), "earlier");
        CUpdateConsoleDlg dlg;
        EXPECT_FALSE(Run(dlg, "talmo.jar\0JAR\0license.txt\0LICENSE"s,
                         {{"JAR", big}, {"LICENSE", newBytes_}}));
        EXPECT_EQ(dlg.LogText().str(),
                  Heading("SYSTEM") + "F  (talmo.jar)(JAR)\r\nU (talmo.jar) (JAR)(" +
                      std::to_string(big.size()) + ")\r\n" + FailureBlock(kCannotWrite));
        EXPECT_EQ(ReadFile(jar), "installed");
        EXPECT_EQ(testsupport::StateOf(Bak(jar)).content, c.backup ? "earlier" : "");
        EXPECT_FALSE(fs::exists(Base(System) / "license.txt"));
        // The part that was written is gone with its space.
        EXPECT_EQ(std::distance(fs::directory_iterator(Base(System)), fs::directory_iterator()),
                  c.backup ? 2 : 1);
    }
}

}  // namespace
}  // namespace payload_test
