// The update run on the engine alone: RunUpdate over a Talmo installation under a
// temporary WINEPREFIX and the test driver that plays SQL Server, its log taken by a
// view that records it. The whole log, the Close offer, the files and the statements
// the databases received are checked; stops and the time limit come from the run's own
// stop request.
#include "run/update_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "log/progress_log.h"
#include "log/stop_request.h"
#include "run/run_stopper.h"
#include "tests/run/update_run_fixture.h"
#include "tests/support/failure_block.h"
#include "tests/support/recording_view.h"

namespace runtest {
namespace {

using testsupport::FailureBlock;
using testsupport::RecordingView;
using testsupport::WithCrLf;

class UpdateRun : public UpdateRunFixture {
  public:
    struct Outcome {
        bool completed;
        std::string log;
        int closeOffers;
    };
    // One run as Start makes it, on the components found in the installation.
    Outcome Run() {
        RecordingView view;
        ProgressLog log(&view);
        StopRequest stop;
        const bool completed = RunUpdate({log, stop}, Components::Find());
        EXPECT_EQ(view.shown, log.Text());
        return {completed, log.Text(), view.closeOffers};
    }
};

TEST_F(UpdateRun, SystemOnly) {
    const std::string sys = NewName("RunSystem");
    Register({Peer(sys)});
    Install(System, sys);

    const Outcome run = Run();
    EXPECT_TRUE(run.completed);
    EXPECT_EQ(run.log,
              DatabaseOpening("      SYSTEM", sys) + "** Updating Stored Procedures **\r\n" +
                  RefreshedNew("sp_SaveAnsweredQuestion.sql", "102", "save_answered_question") +
                  RefreshedNew("sp_SaveComponent.sql", "103", "save_component") +
                  ProcedureLine("sp_SearchSavedAssessments.sql", "109") +
                  ProcedureLine("sp_getSummarySystemSensitivity.sql", "110") + SystemFiles() +
                  kBanner);
    EXPECT_EQ(run.closeOffers, 1);

    // A drop that fails (the procedure is new) ends its transaction; the create runs alone.
    EXPECT_EQ(Journal(sys), (Statements{kSchema[0], kSchema[1], kSchema[2], "-- autocommit off",
                                        "drop procedure  save_answered_question", "-- rollback",
                                        "-- autocommit on", Text(102), "-- autocommit off",
                                        "drop procedure  save_component", "-- rollback",
                                        "-- autocommit on", Text(103)}));
    EXPECT_EQ(ReadFile(Base(System) / "sql/sp_SaveComponent.sql"), WithCrLf(Text(103)));
    EXPECT_EQ(ReadFile(Base(System) / "talmo.jar"), Blob("TALMO"));
    EXPECT_EQ(ReadFile(Talmo() / "UnInstall.exe"), Blob("UNINSTALL"));
    EXPECT_EQ(ReadFile(Talmo() / "Reports/SystemID(S)_Report_Template.xlt"), Blob("SYS_IDS"));
    EXPECT_EQ(ReadFile(Base(System) / "TALMOSystem.bat.bak"), "old system batch\r\n");
    EXPECT_FALSE(fs::exists(Talmo() / "UnInstall.exe.bak"));  // there was none before
}

TEST_F(UpdateRun, SystemAndManagerInTheirOrder) {
    const std::string sys = NewName("RunSystem"), mgr = NewName("RunManager");
    Register({Peer(sys, kAllProcedures), Peer(mgr, kAllProcedures)});
    Install(System, sys);
    Install(Manager, mgr);

    const Outcome run = Run();
    EXPECT_TRUE(run.completed);
    EXPECT_EQ(run.log, SystemAndManagerLog(sys, mgr) + kBanner);
    EXPECT_EQ(run.closeOffers, 1);

    // Each procedure: autocommit off, drop, create, commit, autocommit on.
    EXPECT_EQ(Journal(mgr).size(), kSchema.size() + std::size_t{4} * 5);
    const Statements managerSent = Journal(mgr);
    EXPECT_EQ(std::count(managerSent.begin(), managerSent.end(), "-- commit"), 4);
    EXPECT_EQ(ReadFile(Base(Manager) / "images/SplashScreen.jpg"), Blob("MSPLASH"));
    EXPECT_EQ(ReadFile(Base(System) / "images/SplashScreen.jpg"), Blob("SSPLASH"));
    EXPECT_EQ(ReadFile(Talmo() / "jdom.jar"), Blob("JDOM"));
    EXPECT_EQ(ReadFile(Base(Manager) / "TALMOManager.bat.bak"), "old manager batch\r\n");
}

// Each pass that fails ends the run: the passes after it do not run and touch nothing.
TEST_F(UpdateRun, AFailedPassEndsTheRun) {
    struct Case {
        const char* name;
        std::function<void(UpdateRun&, const std::string&, const std::string&)> breakIt;
        std::string ownBlock;  // the failing step's own block
        const char* runMessage;
        bool managerDatabaseRan;
        bool systemFilesRan;
        bool managerFilesRan = false;
    } cases[] = {
        {"System database",
         [](UpdateRun& t, const std::string&, const std::string&) {
             fs::remove(t.Base(System) / "qor.conf");
         },
         FailureBlock("Error Opening password File"), "FAILED TO UPDATE SYSTEM DATABASE", false,
         false},
        {"Manager database",
         [](UpdateRun& t, const std::string&, const std::string& mgr) {
             WriteFile(t.Base(Manager) / "admin.conf",
                       "qor.data.connstring=jdbc:odbc:" + mgr +
                           "\r\nqor.data.username=talmo\r\nqor.data.password=wrong\r\n");
         },
         Diagnostic("SQLConnect() Failed:28000:18456:",
                    "[unixODBC][TalmoTest][SQL Server]Login failed for user 'talmo'.") +
             FailureBlock("Error Opening Database"),
         "FAILED TO UPDATE MANAGER DATABASE", false, false},
        {"System files",
         [](UpdateRun& t, const std::string&, const std::string&) {
             fs::remove_all(t.Base(System) / "images");
         },
         "F  (images\\SplashScreen.jpg)(SSPLASH)\r\nU (images\\SplashScreen.jpg) (SSPLASH)(" +
             std::to_string(Blob("SSPLASH").size()) + ")\r\n" +
             FailureBlock("FATAL ERRORL: Can't open the file for writing "),
         "FAILED TO UPDATE SYSTEM FILES", true, true},
        {"Manager files",
         [](UpdateRun& t, const std::string&, const std::string&) {
             fs::remove_all(t.Base(Manager) / "images");
         },
         "F  (images\\SplashScreen.jpg)(MSPLASH)\r\nU (images\\SplashScreen.jpg) (MSPLASH)(" +
             std::to_string(Blob("MSPLASH").size()) + ")\r\n" +
             FailureBlock("FATAL ERRORL: Can't open the file for writing "),
         "FAILED TO UPDATE MANAGER FILES", true, true, true},
    };
    for (const Case& c : cases) {
        fs::remove_all(Talmo());
        const std::string sys = NewName("FailSystem"), mgr = NewName("FailManager");
        Register({Peer(sys), Peer(mgr)});
        Install(System, sys);
        Install(Manager, mgr);
        c.breakIt(*this, sys, mgr);

        const Outcome run = Run();
        EXPECT_FALSE(run.completed) << c.name;
        const std::string ending = c.ownBlock + FailureBlock(c.runMessage);
        ASSERT_GE(run.log.size(), ending.size()) << c.name;
        EXPECT_EQ(run.log.substr(run.log.size() - ending.size()), ending) << c.name;
        // The step's failure and the run's each offer Close.
        EXPECT_EQ(run.closeOffers, 2) << c.name;

        // What the passes after the failed one would have touched is as it was.
        EXPECT_EQ(Journal(mgr).empty(), !c.managerDatabaseRan) << c.name;
        EXPECT_EQ(run.log.find("Talmo MANAGER files") != std::string::npos, c.managerFilesRan)
            << c.name;
        if (!c.managerFilesRan) {
            EXPECT_EQ(ReadFile(Base(Manager) / "TALMOManager.bat"), "old manager batch\r\n")
                << c.name;
            EXPECT_FALSE(fs::exists(Base(Manager) / "TALMOManager.bat.bak")) << c.name;
        }
        EXPECT_EQ(fs::exists(Talmo() / "Reports"), c.systemFilesRan) << c.name;
        if (!c.systemFilesRan) {
            EXPECT_EQ(ReadFile(Base(System) / "TALMOSystem.bat"), "old system batch\r\n") << c.name;
        }
    }
}

// ---- Stopped runs ------------------------------------------------------------------

// Asks the run to stop as a message holding `at` is logged, on the run's thread, so
// that the stop lands between two given steps.
class StopAt : public LogSink {
  public:
    StopAt(StopRequest& stop, std::string at) : stop_(stop), at_(std::move(at)) {}
    void Write(std::string_view message) override {
        if (!at_.empty() && message.find(at_) != std::string_view::npos) {
            at_.clear();
            RequestStop(stop_, "STOPPED by the test");
        }
    }

  private:
    StopRequest& stop_;
    std::string at_;
};

// A stop that comes between steps (the unattended run's time limit passing while no
// statement runs): the step in hand is finished, a file whole, and no further step
// or pass begins; the run fails as the pass that was due, after a line saying why.
TEST_F(UpdateRun, AStopBetweenStepsEndsTheRunBeforeTheNextOne) {
    struct Case {
        const char* name;
        const char* at;  // the message as which the stop comes; "" before the run
        std::string ending;
        const char* runMessage;
        bool managerDatabaseRan;
        bool talmoJarReplaced;
    } cases[] = {
        {"before the run", "", "", "FAILED TO UPDATE SYSTEM DATABASE", false, false},
        {"after the System database's last step", "Procedure: sp_getSummarySystemSensitivity",
         ProcedureLine("sp_getSummarySystemSensitivity.sql", "110"),
         "FAILED TO UPDATE MANAGER DATABASE", false, false},
        {"as a file is being replaced", "U (talmo.jar)",
         "U (talmo.jar) (TALMO)(" + std::to_string(Blob("TALMO").size()) + ")\r\n",
         "FAILED TO UPDATE SYSTEM FILES", true, true},
    };
    for (const Case& c : cases) {
        fs::remove_all(Talmo());
        const std::string sys = NewName("StopSystem"), mgr = NewName("StopManager");
        Register({Peer(sys), Peer(mgr)});
        Install(System, sys);
        Install(Manager, mgr);
        WriteFile(Base(System) / "talmo.jar", "old talmo.jar\r\n");

        ProgressLog log;
        StopRequest stop;
        const Components components = Components::Find();
        ASSERT_TRUE(components.ManagerInstalled()) << c.name;
        StopAt stopAt(stop, c.at);
        if (*c.at)
            log.AddSink(&stopAt);
        else
            RequestStop(stop, "STOPPED by the test");
        EXPECT_FALSE(RunUpdate({log, stop}, components)) << c.name;

        const std::string ending =
            c.ending + "STOPPED by the test\r\n" + FailureBlock(c.runMessage);
        EXPECT_TRUE(log.Text().ends_with(ending)) << c.name << "\n" << log.Text();
        EXPECT_EQ(Journal(sys).empty(), !*c.at) << c.name;
        EXPECT_EQ(Journal(mgr).empty(), !c.managerDatabaseRan) << c.name;
        // The file in hand is whole; the next one was never begun.
        EXPECT_EQ(ReadFile(Base(System) / "talmo.jar"),
                  c.talmoJarReplaced ? Blob("TALMO") : "old talmo.jar\r\n")
            << c.name;
        EXPECT_FALSE(fs::exists(Talmo() / "sfc.jar")) << c.name;
        EXPECT_EQ(ReadFile(Base(Manager) / "TALMOManager.bat"), "old manager batch\r\n") << c.name;
    }
}

// The first stop counts: a second one neither replaces its reason nor cancels again.
TEST(StopRequestTest, TheFirstRequestCounts) {
    StopRequest stop;
    EXPECT_FALSE(stop.Requested());
    EXPECT_EQ(stop.Reason(), "");
    EXPECT_TRUE(stop.Request("first"));
    EXPECT_FALSE(stop.Request("second"));
    EXPECT_TRUE(stop.Requested());
    EXPECT_EQ(stop.Reason(), "first");
}

// A stop on the clock (an unattended run's time limit): the statement that waits when
// the limit passes is cancelled, and one that begins after it; a drop in a transaction
// is rolled back, however it ended. Where the driver has no transactions, neither a
// drop once begun nor the create after it is ever cancelled: the procedure is there
// after the stop (the catalogue says so). A run that ends in time is not touched.
TEST_F(UpdateRun, AStopCancelsWhatStillRunsButNeverLeavesAProcedureDropped) {
    const std::string notImplemented = "[TalmoTest][SQL Server]Optional feature not implemented";
    const std::pair<std::string, std::string> noTransactions = {"AutocommitOffError1",
                                                                "HYC00|0|" + notImplemented};
    const std::string cancelled =
        Diagnostic("SQL [Failed]:S1008:0:", "[TalmoTest][SQL Server]Operation canceled");
    const std::string stopped =
        "STOPPED: the update did not end within its time limit of 1 second\r\n" +
        FailureBlock("FAILED TO UPDATE SYSTEM DATABASE");
    const std::string drop = "drop procedure  save_answered_question";
    const std::string create = "create procedure save_answered_question";
    struct Case {
        const char* name;
        int seconds;
        std::vector<std::pair<std::string, std::string>> keys;
        const char* waitAt;  // the run waits here until the limit has passed
        std::string ending;  // "" for a run that completes
        bool cancels;        // a statement was cancelled
        bool created;        // the create of save_answered_question took effect
    } cases[] = {
        {"a slow schema statement",
         1,
         {{"Delay1", "ALTER COLUMN"}, {"Delay1.Milliseconds", "60000"}},
         "",
         cancelled + stopped,
         true,
         false},
        {"a slow drop in a transaction",
         1,
         {{"Delay1", drop}, {"Delay1.Milliseconds", "60000"}},
         "",
         cancelled + stopped,
         true,
         false},
        {"a drop in a transaction that the server finishes all the same",
         1,
         {{"Delay1", drop}, {"Delay1.Milliseconds", "2000"}, {"Delay1.IgnoresCancel", "yes"}},
         "",
         stopped,
         false,
         false},
        {"a slow drop without transactions",
         1,
         {noTransactions, {"Delay1", drop}, {"Delay1.Milliseconds", "2000"}},
         "",
         stopped,
         false,
         true},
        {"a slow create begun after the limit, without transactions",
         1,
         {noTransactions,
          {"Delay1", drop},
          {"Delay1.Milliseconds", "1500"},
          {"Delay2", create},
          {"Delay2.Milliseconds", "2000"}},
         "",
         stopped,
         false,
         true},
        {"a stop just before the drop, without transactions: nothing is dropped",
         1,
         {noTransactions},
         "Optional feature not implemented",
         stopped,
         false,
         false},
        {"a run that ends in time", 600, {}, "", "", false, true},
    };
    for (const Case& c : cases) {
        fs::remove_all(Talmo());
        const std::string sys = NewName("LimitSystem");
        testsupport::OdbcDataSource source = Peer(sys, "save_answered_question,save_component");
        for (const auto& [key, value] : c.keys) source.Set(key, value);
        Register({source});
        Install(System, sys);

        ProgressLog log;
        StopRequest stop;
        // Holds the run at a message until the limit has passed: a stop between steps.
        struct WaitForStop : LogSink {
            const StopRequest* stop;
            std::string at;
            void Write(std::string_view message) override {
                if (at.empty() || message.find(at) == std::string_view::npos) return;
                at.clear();
                for (int i = 0; i < 2000 && !stop->Requested(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        } wait;
        wait.stop = &stop;
        wait.at = c.waitAt;
        log.AddSink(&wait);
        bool completed;
        bool endedWithoutTheDatabase = false;
        {
            RunStopper stopper(log, stop, c.seconds, [&] { endedWithoutTheDatabase = true; });
            completed = RunUpdate({log, stop}, Components::Find());
        }
        const std::string& text = log.Text();
        EXPECT_EQ(completed, c.ending.empty()) << c.name << "\n" << text;
        EXPECT_TRUE(text.ends_with(c.ending.empty() ? kBanner : c.ending)) << c.name << "\n"
                                                                           << text;
        EXPECT_EQ(text.find("Operation canceled") != std::string::npos, c.cancels) << c.name;
        EXPECT_FALSE(endedWithoutTheDatabase) << c.name;
        const Statements journal = Journal(sys);
        const bool createRan =
            std::any_of(journal.begin(), journal.end(), [&create](const std::string& entry) {
                return entry.find(create) != std::string::npos;
            });
        EXPECT_EQ(createRan, c.created) << c.name;
        // The procedure is in the database whatever became of the run: the previous one,
        // or the new one.
        EXPECT_TRUE(Database(sys).HasProcedure("save_answered_question")) << c.name;
        EXPECT_EQ(ReadFile(Base(System) / "TALMOSystem.bat"),
                  c.ending.empty() ? Blob("TALMOSYSTEM") : "old system batch\r\n")
            << c.name;
    }
}

// Every database call of a run with a time limit waits no longer than the limit leaves:
// the login no more than the time left (15 seconds at most), each statement the time
// left and a few seconds for the answer to a cancel. Without a limit, as before.
TEST_F(UpdateRun, DatabaseCallsGetNoMoreThanTheTimeLeft) {
    struct Case {
        int seconds;  // 0: no limit
        std::string login;
        int queryFrom, queryTo;  // each query timeout; 0, 0 for none
    } cases[] = {
        {0, "-- login timeout 15", 0, 0},
        {2, "-- login timeout 2", 2, 7},
        {600, "-- login timeout 15", 600, 605},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        fs::remove_all(Talmo());
        const std::string sys = NewName("TimeoutSystem");
        Register(
            {Peer(sys, "save_answered_question,save_component").Set("JournalTimeouts", "yes")});
        Install(System, sys);
        ProgressLog log;
        StopRequest stop;
        bool completed;
        {
            std::optional<RunStopper> stopper;
            if (c.seconds > 0) stopper.emplace(log, stop, c.seconds);
            completed = RunUpdate({log, stop}, Components::Find());
        }
        EXPECT_TRUE(completed) << log.Text();
        const Statements journal = Journal(sys);
        ASSERT_FALSE(journal.empty());
        EXPECT_EQ(journal.front(), c.login);
        int queries = 0;
        for (const std::string& entry : journal) {
            if (entry.rfind("-- query timeout ", 0) != 0) continue;
            ++queries;
            const int seconds = std::stoi(entry.substr(17));
            EXPECT_GE(seconds, c.queryFrom) << entry;
            EXPECT_LE(seconds, c.queryTo) << entry;
        }
        EXPECT_EQ(queries > 0, c.queryTo > 0);
    }
}

}  // namespace
}  // namespace runtest
