// The check's report: one line per fact or problem, CR LF ended, to every sink as it is
// found, the problems counted. Its lines are not bounded by the log's 1024-byte message.
#include "log/check_report.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Each write a sink receives, as received.
struct Collected : LogSink {
    std::vector<std::string> writes;
    void Write(std::string_view message) override { writes.emplace_back(message); }
};

TEST(CheckReport, EachLineGoesWholeToEverySinkAndProblemsAreCounted) {
    const std::string longValue(5000, 'x');
    struct Case {
        const char* name;
        std::function<void(CheckReport&)> say;
        std::vector<std::string> lines;  // each with its line end
        int problems;
    } cases[] = {
        {"nothing", [](CheckReport&) {}, {}, 0},
        {"a fact",
         [](CheckReport& r) { r.Fact("program: %s %s", "UpdateTalmo", "1.0.0.1"); },
         {"program: UpdateTalmo 1.0.0.1\r\n"},
         0},
        {"a problem",
         [](CheckReport& r) { r.Problem("%s login: FAILS: %s", "MANAGER", "refused"); },
         {"MANAGER login: FAILS: refused\r\n"},
         1},
        {"facts and problems in the order said",
         [](CheckReport& r) {
             r.Fact("update lock: free");
             r.Problem("disk %s: FAILS: not enough %s", "C:\\", "free space");
             r.Fact("payload: %d files", 22);
             r.Problem("reports folder: %s: FAILS: not a folder", "c:\\Reports");
         },
         {"update lock: free\r\n", "disk C:\\: FAILS: not enough free space\r\n",
          "payload: 22 files\r\n", "reports folder: c:\\Reports: FAILS: not a folder\r\n"},
         2},
        // Longer than the log's message buffer: a path of a deep prefix, a driver's
        // record.
        {"a long line",
         [&longValue](CheckReport& r) { r.Fact("subject: %s", longValue.c_str()); },
         {"subject: " + longValue + "\r\n"},
         0},
        // What an argument holds is text, never a format.
        {"a percent sign in a value",
         [](CheckReport& r) { r.Fact("user: %s", "100%s%d"); },
         {"user: 100%s%d\r\n"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Collected first, second;
        CheckReport report;
        report.AddSink(&first);
        report.AddSink(&second);
        c.say(report);
        EXPECT_EQ(first.writes, c.lines);
        EXPECT_EQ(second.writes, c.lines);
        EXPECT_EQ(report.Problems(), c.problems);
    }
}

}  // namespace
