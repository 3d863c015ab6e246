// The pre-flight on the engine alone: CheckUpdate over a Talmo installation under a
// temporary WINEPREFIX, its databases played by the test driver. The report's lines in
// the run's order, its last line, its answer, and that nothing was changed or run.
#include "run/preflight_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "log/check_report.h"
#include "platform/files.h"
#include "platform/sync.h"
#include "run/update_run.h"
#include "tests/run/update_run_fixture.h"
#include "tests/support/check_lines.h"

namespace runtest {
namespace {

using Lines = testsupport::CheckLines;  // what a check writes, line by line

// The subject of a line: what comes before its first ": ".
std::string SubjectOf(const std::string& line) { return line.substr(0, line.find(": ")); }

class Preflight : public UpdateRunFixture {
  public:
    struct Outcome {
        bool clean;
        std::vector<std::string> lines;
        int problems;
    };
    Outcome Check() {
        Lines lines;
        CheckReport report;
        report.AddSink(&lines);
        const bool clean = CheckUpdate(report, Components::Find(), "UpdateTalmo", "1.0.0.1");
        return {clean, lines.lines, report.Problems()};
    }
};

TEST_F(Preflight, OneReportInTheRunsOrderEndingWithItsResult) {
    struct Case {
        const char* name;
        std::function<void(Preflight&)> arrange;  // after both components are installed
        bool clean;
        std::vector<std::string> subjects;  // of the lines, in order, each once at least
        std::string problem;                // a line that must be there; "" for none
        std::string result;
    } cases[] = {
        {"as it should be",
         [](Preflight&) {},
         true,
         {"program", "update lock", "component SYSTEM", "component MANAGER", "SYSTEM settings",
          "SYSTEM login", "SYSTEM procedure file sql\\sp_SaveComponent.sql", "MANAGER settings",
          "MANAGER login", "reports folder", "SYSTEM file talmo.jar",
          "MANAGER file talmo_admin.jar", "payload"},
         "",
         "result: ok, an update would start cleanly"},
        // Manager counts as not installed: nothing of it is asked.
        {"no Manager",
         [](Preflight& t) { fs::remove(t.Base(Manager) / "admin.conf"); },
         true,
         {"program", "update lock", "component SYSTEM", "component MANAGER", "SYSTEM login",
          "reports folder", "SYSTEM file talmo.jar", "payload"},
         "component MANAGER: not installed (no writable c:\\Program Files\\VORNTALMO\\TALMO "
         "Manager\\admin.conf)",
         "result: ok, an update would start cleanly"},
        {"one problem",
         [](Preflight& t) { fs::remove_all(t.Base(System) / "images"); },
         false,
         {"program", "update lock", "SYSTEM login", "reports folder",
          "SYSTEM file images\\SplashScreen.jpg", "payload"},
         "",
         "result: FAILS, 1 problem found"},
        {"two problems",
         [](Preflight& t) {
             fs::remove_all(t.Base(System) / "images");
             fs::remove_all(t.Base(Manager) / "images");
         },
         false,
         {"SYSTEM file images\\SplashScreen.jpg", "MANAGER file images\\SplashScreen.jpg"},
         "",
         "result: FAILS, 2 problems found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Talmo());
        const std::string sys = NewName("CheckSystem"), mgr = NewName("CheckManager");
        Register({Peer(sys), Peer(mgr)});
        Install(System, sys);
        Install(Manager, mgr);
        c.arrange(*this);
        const Outcome check = Check();
        EXPECT_EQ(check.clean, c.clean);
        ASSERT_FALSE(check.lines.empty());
        EXPECT_EQ(check.lines.front(), "program: UpdateTalmo 1.0.0.1");
        EXPECT_EQ(check.lines.back(), c.result);
        // The subjects in the order given, each after the one before.
        std::size_t at = 0;
        for (const std::string& subject : c.subjects) {
            while (at < check.lines.size() && SubjectOf(check.lines[at]) != subject) ++at;
            EXPECT_LT(at, check.lines.size()) << subject << " missing or out of order";
        }
        if (!c.problem.empty()) {
            EXPECT_NE(std::find(check.lines.begin(), check.lines.end(), c.problem),
                      check.lines.end())
                << c.problem;
        }
        int fails = 0;
        for (const std::string& line : check.lines)
            fails += line.find("FAILS") != std::string::npos && !line.starts_with("result: ");
        EXPECT_EQ(fails, check.problems);
        EXPECT_TRUE(Journal(sys).empty()) << "a statement reached the database";
        EXPECT_TRUE(Journal(mgr).empty()) << "a statement reached the database";
        EXPECT_FALSE(fs::exists(Talmo() / "Reports")) << "the check made a folder";
    }
}

// An update that runs now holds the lock; the check asks without taking it, and leaves
// it as it found it.
TEST_F(Preflight, AnUpdateRunningNowIsAProblemAndTheLockStaysAsItWas) {
    const std::string sys = NewName("CheckSystem"), mgr = NewName("CheckManager");
    Register({Peer(sys), Peer(mgr)});
    Install(System, sys);
    Install(Manager, mgr);
    HANDLE running = CreateMutexA(nullptr, FALSE, kUpdateMutexName);
    ASSERT_NE(running, nullptr);
    ASSERT_EQ(GetLastError(), ERROR_SUCCESS);
    const Outcome busy = Check();
    EXPECT_FALSE(busy.clean);
    ASSERT_GT(busy.lines.size(), 1u);
    EXPECT_EQ(busy.lines[1], "update lock: FAILS: another update of this installation is running");
    EXPECT_EQ(busy.lines.back(), "result: FAILS, 1 problem found");
    EXPECT_TRUE(CloseHandle(running));

    const Outcome free = Check();
    EXPECT_TRUE(free.clean);
    EXPECT_EQ(free.lines.at(1), "update lock: free");
    HANDLE next = CreateMutexA(nullptr, FALSE, kUpdateMutexName);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "the check kept the lock";
    if (next) CloseHandle(next);
}

}  // namespace
}  // namespace runtest
