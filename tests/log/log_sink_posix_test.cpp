// Linux only: a log file on a disk that fills up, for real (a small file system of the
// test's own). Windows runs the same through the program under Wine with a limit on
// the size of the files it writes (tests/updater/unattended_wine_test.sh).
#include <gtest/gtest.h>

#include <string>

#include "log/log_sink.h"
#include "tests/support/private_mount.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// The disk fills up in the middle of a message: the failure is said once, with the
// file and the reason; nothing more is written, and the close says the file is
// incomplete. What reached the file before is kept.
TEST(LogFileOnLinux, AWriteThatFailsIsSaidOnceAndTheFileIsIncomplete) {
    TempDir dir;
    testsupport::PrivateTmpfs disk;
    const std::string why = disk.Mount(dir.path() / "disk", "size=8k");
    if (!why.empty()) GTEST_SKIP() << why;
    // One of the file system's two pages is taken; the log gets the other.
    WriteFile(dir.path() / "disk" / "taken", std::string(4096, 'x'));
    const std::string path = (dir.path() / "disk" / "talmo.log").string();

    LogFile log;
    std::string openWhy;
    ASSERT_TRUE(log.Open(path, &openWhy)) << openWhy;
    testing::internal::CaptureStderr();
    log.WriteHeader("UpdateTalmo", "1.0.0.1", "SYSTEM");
    const std::string line(99, '-');
    std::string logged;
    for (int i = 0; i < 60; ++i) {
        log.Write(line + "\r\n");
        logged += line + "\r\n";
    }
    const bool kept = log.Close();
    const std::string said = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(kept);
    EXPECT_EQ(said, "UpdateTalmo: cannot write the log file " + path +
                        ": No space left on device; the log file is incomplete\n");
    const std::string file = ReadFile(path);
    EXPECT_EQ(file.size(), 4096u);
    EXPECT_TRUE(file.ends_with(logged.substr(0, file.size() - file.find("\r\n") - 2)))
        << "what reached the file is the log's beginning";
}

}  // namespace
