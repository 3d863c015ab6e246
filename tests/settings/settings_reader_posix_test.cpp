// Linux only: a FIFO at the settings file's name, which Windows cannot have.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/settings/settings_fixture.h"

namespace {

using testsupport::Settings;

class SettingsReaderOnLinux : public testsupport::SettingsReader {};

TEST_F(SettingsReaderOnLinux, AFifoIsRefusedRatherThanWaitedOn) {
    for (ComponentKind kind : {System, Manager}) {
        std::filesystem::create_directories(ComponentFolder(kind));
        ASSERT_EQ(mkfifo(SettingsFile(kind).c_str(), 0644), 0);
        Settings s = ReadAsItStands(kind);
        EXPECT_TRUE(s.failed);
        EXPECT_EQ(s.dsn + s.user + s.password + s.log, "");
    }
}

}  // namespace
