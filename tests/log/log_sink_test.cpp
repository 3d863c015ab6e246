// Where the log goes besides the box: standard output with the host's line ends, and
// the log file, which holds the log's own bytes and has each message on its way to
// the disk before the next one is logged.
#include "log/log_sink.h"
#include "platform/account.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/hostile_targets.h"
#include "tests/support/per_host.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::kWindowsHost;
using testsupport::MakeFifo;
using testsupport::ReadFile;
using testsupport::RunningUnderWine;
using testsupport::TempDir;
using testsupport::WriteFile;

// What the stream receives for the messages, read back as bytes.
std::string Streamed(const std::vector<std::string>& messages, const TempDir& dir) {
    const std::string path = (dir.path() / "out.txt").string();
    FILE* stream = std::fopen(path.c_str(), "wb");
    EXPECT_NE(stream, nullptr);
    {
        StreamLogSink sink(stream);
        for (const std::string& message : messages) sink.Write(message);
    }
    std::fclose(stream);
    return ReadFile(path);
}

TEST(StreamLogSink, WritesTheLogsLineEndsAsNewlines) {
    struct Case {
        std::vector<std::string> messages;
        std::string written;
    } cases[] = {
        {{"DSN: A UID: b\r\n", "Connecting to Database \r\n"},
         "DSN: A UID: b\nConnecting to Database \n"},
        // A line end split between two messages is one line end.
        {{"U (talmo.jar) ", "(TALMO)(12)\r", "\n"}, "U (talmo.jar) (TALMO)(12)\n"},
        // A bare LF stays; a CR that ends no line is kept, also at the very end.
        {{"continuing\n", "next"}, "continuing\nnext"},
        {{"a\rb", "\r\r\n"}, "a\rb\r\n"},
        {{"last\r"}, "last\r"},
        {{"", "\r\n\r\n%s\r\n"}, "\n\n%s\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        EXPECT_EQ(Streamed(c.messages, dir), c.written) << c.messages.front();
    }
}

class LogFileTest : public ::testing::Test {
  protected:
    std::string Path() const { return (dir_.path() / "talmo.log").string(); }
    TempDir dir_;
};

// The header's time says its offset from UTC, east and west, whole hours and not.
TEST(LocalTimestamp, EndsWithTheOffsetFromUtc) {
    if (testsupport::kWindowsHost) GTEST_SKIP() << "time zones by TZ are the Linux runtime's";
    const struct {
        const char* zone;  // POSIX TZ: the hours west of UTC
        const char* offset;
    } cases[] = {{"UTC0", " +0000"},
                 {"IST-5:30", " +0530"},
                 {"EST5", " -0500"},
                 {"NPT-5:45", " +0545"},
                 {"NST3:30", " -0330"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        testsupport::ScopedEnv zone("TZ", std::string(c.zone));
        tzset();
        const std::string stamp = LocalTimestamp();
        EXPECT_TRUE(stamp.ends_with(c.offset)) << stamp;
        EXPECT_TRUE(std::regex_match(
            stamp, std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}")))
            << stamp;
    }
    tzset();
}

TEST_F(LogFileTest, EachMessageIsInTheFileAsSoonAsItIsLogged) {
    LogFile log;
    std::string why;
    ASSERT_TRUE(log.Open(Path(), &why)) << why;
    log.WriteHeader("UpdateTalmo", "1.0.0.1", "SYSTEM and MANAGER");
    const std::string header = ReadFile(Path());
    EXPECT_TRUE(
        std::regex_match(header, std::regex("UpdateTalmo 1\\.0\\.0\\.1, \\d{4}-\\d\\d-\\d\\d "
                                            "\\d\\d:\\d\\d:\\d\\d [+-]\\d{4}, host " +
                                            MachineName() + ", account " + AccountName() +
                                            ", components: SYSTEM and MANAGER\r\n")))
        << header;

    // Read by another stream while the log is still open: nothing waits in a buffer.
    std::string expected = header;
    for (const char* message : {"\r\n---\r\n", "U (x) ", "(X)(3)\r\n", "bare\n", "100% done\r\n"}) {
        log.Write(message);
        expected += message;
        EXPECT_EQ(ReadFile(Path()), expected) << message;
    }
}

TEST_F(LogFileTest, AppendsANewEntryOnALineOfItsOwn) {
    struct Case {
        const char* before;  // nullptr: no file yet
        const char* kept;    // what stays in front of the new header
    } cases[] = {
        {nullptr, ""},
        {"", ""},
        {"earlier run\r\n", "earlier run\r\n"},
        // A run killed in the middle of a line: the header still starts a line.
        {"U (talmo.jar) ", "U (talmo.jar) \r\n"},
    };
    for (const Case& c : cases) {
        std::remove(Path().c_str());
        if (c.before) WriteFile(Path(), c.before);
        {
            LogFile log;
            std::string why;
            ASSERT_TRUE(log.Open(Path(), &why)) << why;
            log.WriteHeader("UpdateTalmo", "1.0.0.1", "SYSTEM");
            log.Write("message\r\n");
        }
        const std::string text = ReadFile(Path());
        const std::string kept = c.kept;
        EXPECT_EQ(text.substr(0, kept.size()), kept) << (c.before ? c.before : "(none)");
        EXPECT_EQ(text.compare(kept.size(), 12, "UpdateTalmo "), 0) << text;
        EXPECT_TRUE(text.ends_with(", components: SYSTEM\r\nmessage\r\n")) << text;
    }
}

// Only a plain file, or a new name, holds a log. Anything else is refused at once with
// the reason (nothing waits on a FIFO that nobody reads), and harms nothing after.
TEST_F(LogFileTest, TakesOnlyAPlainFileOrANewName) {
    WriteFile(dir_.path() / "earlier.log", "earlier run\r\n");
    struct Case {
        std::string name, path;
        const char* why;  // nullptr: taken; "": refused for the system's reason
    };
    std::vector<Case> cases = {
        {"a new name", (dir_.path() / "new.log").string(), nullptr},
        {"a plain file", (dir_.path() / "earlier.log").string(), nullptr},
        {"a folder", dir_.path().string(), ""},
        {"a name in a missing folder", (dir_.path() / "missing" / "talmo.log").string(), ""},
        {"a device", kWindowsHost ? "NUL" : "/dev/full", "not a plain file"},
    };
    if (!kWindowsHost) {
        MakeFifo(dir_.path() / "fifo");
        cases.push_back(
            {"a FIFO that nobody reads", (dir_.path() / "fifo").string(), "not a plain file"});
    } else if (RunningUnderWine()) {
        cases.push_back({"a device of the host under Wine", "Z:\\dev\\full", "not a plain file"});
    }
    for (const Case& c : cases) {
        LogFile log;
        std::string why;
        EXPECT_EQ(log.Open(c.path, &why), c.why == nullptr) << c.name << ": " << why;
        if (c.why) {
            EXPECT_FALSE(why.empty()) << c.name;
            if (*c.why) {
                EXPECT_EQ(why, c.why) << c.name;
            }
        }
        log.Write("goes nowhere\r\n");  // and harms nothing
        EXPECT_TRUE(log.Close()) << c.name;
    }
    EXPECT_EQ(ReadFile(dir_.path() / "earlier.log"), "earlier run\r\ngoes nowhere\r\n");
}

// An update claims its log file while it runs: a check given the same file, by another
// name too, finds it taken; once the update has closed it, it is free again.
TEST_F(LogFileTest, AnUpdatesClaimIsSeenByAnyOtherOpenOfTheFile) {
    LogFile update, check;
    std::string why;
    ASSERT_TRUE(update.Open(Path(), &why)) << why;
    update.ClaimForUpdate();
    ASSERT_TRUE(check.Open((dir_.path() / "." / "talmo.log").string(), &why)) << why;
    EXPECT_TRUE(check.ClaimedByAnUpdate());
    EXPECT_TRUE(check.Close());
    EXPECT_TRUE(update.Close());

    LogFile later;
    ASSERT_TRUE(later.Open(Path(), &why)) << why;
    EXPECT_FALSE(later.ClaimedByAnUpdate());
}

}  // namespace
