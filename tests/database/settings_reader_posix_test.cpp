// Linux only: special files at the settings file's name, which Windows cannot have
// there. Each is refused as a missing file would be, at once: a FIFO is not waited on,
// and a device is not read (a link to /dev/zero would be read for ever).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/database/settings_fixture.h"

namespace {

using testsupport::Settings;

class SettingsReaderOnLinux : public testsupport::SettingsReader {};

TEST_F(SettingsReaderOnLinux, AnythingButAPlainFileIsRefusedAsAMissingOne) {
    const struct {
        const char* name;
        void (*make)(const std::filesystem::path&);
    } cases[] = {
        {"a FIFO", [](const std::filesystem::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
        {"a link to /dev/zero",
         [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); }},
        {"a link to /dev/null",
         [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/null", p); }},
    };
    for (const auto& c : cases) {
        for (ComponentKind kind : {System, Manager}) {
            testsupport::RemoveTree(ComponentFolder(kind));
            std::filesystem::create_directories(ComponentFolder(kind));
            c.make(SettingsFile(kind));
            Settings s = ReadAsItStands(kind);
            EXPECT_TRUE(s.failed) << c.name;
            EXPECT_EQ(s.dsn + s.user + s.password + s.log, "") << c.name;
        }
    }
}

}  // namespace
