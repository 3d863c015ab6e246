// The update run end to end, in process: the real console on Qt's offscreen
// platform, a Talmo installation under a temporary WINEPREFIX, and the test driver
// that plays SQL Server. Start is clicked as a person would; the whole log, the
// buttons, the files and the statements the databases received are checked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "database/odbc_connection.h"
#include "resources/store.h"
#include "resources/updatetalmo/module.h"
#include "tests/support/failure_block.h"
#include "tests/support/fixture_installation.h"
#include "tests/support/modal_watchdog.h"
#include "tests/support/odbc_peer.h"
#include "tests/support/qt_console.h"
#include "updater/log_sink.h"
#include "updater/run_time_limit.h"
#include "updater/update_console_dlg.h"

namespace {

namespace fs = std::filesystem;
using testsupport::App;
using testsupport::FailureBlock;
using testsupport::OdbcIni;
using testsupport::ReadFile;
using testsupport::ReadJournal;
using testsupport::ScopedEnv;
using testsupport::SqlServerPeer;
using testsupport::TempDir;
using testsupport::TestConsole;
using testsupport::WithCrLf;
using testsupport::WriteFile;
using Statements = std::vector<std::string>;

QPushButton* Button(QWidget* dialog, int id) {
    return qobject_cast<QPushButton*>(testsupport::Control(dialog, id));
}

std::string Blob(const char* name) {
    Payload payload;
    if (FindPayload(&UpdateTalmoResources(), name, &payload) != PayloadStatus::Found) return {};
    return std::string(reinterpret_cast<const char*>(payload.data), payload.size);
}

std::string Text(UINT id) { return std::string(UpdateTalmoResources().Text(id)); }

// ---- The log, written out ----------------------------------------------------------

const std::string kRule = "---------------------------------------------------\r\n";

std::string DatabaseOpening(const char* padded, const std::string& dsn) {
    return "\r\n" + kRule + "*** Updating " + padded + " Database ***\r\n" + kRule + "DSN: " + dsn +
           " UID: talmo\r\nConnecting to Database \r\n";
}

std::string ProcedureLine(const char* file, const char* id) {
    return std::string("Procedure: ") + file + " Location  " + id + " \r\n";
}

// A procedure refreshed on a database that already has it: the drop succeeds.
std::string Refreshed(const char* file, const char* id, const char* name) {
    return ProcedureLine(file, id) + "Internal Name: " + name + " \r\n";
}

// A diagnostic line: the message and its length in brackets.
std::string Diagnostic(const std::string& prefix, const std::string& message) {
    return prefix + message + "[" + std::to_string(message.size()) + "]\r\n";
}

// A procedure refreshed on a database that does not have it yet.
std::string RefreshedNew(const char* file, const char* id, const std::string& name) {
    return ProcedureLine(file, id) + "Internal Name: " + name + " \r\n" +
           Diagnostic("SQL [Failed]:S0002:3701:",
                      "[TalmoTest][SQL Server]Cannot drop the procedure '" + name +
                          "', because it does not exist or you do not have permission.") +
           "Weird: Unable to delete old procedure... continuing\n";
}

std::string FilesHeading(const char* name) {
    return "\r\n" + kRule + "*** Updating Talmo " + name + " files ***\r\n" + kRule;
}

std::string Row(const char* target, const char* payload) {
    return std::string("F  (") + target + ")(" + payload + ")\r\nU (" + target + ") (" + payload +
           ")(" + std::to_string(Blob(payload).size()) + ")\r\n";
}

std::string SystemFiles() {
    return FilesHeading("SYSTEM") + Row("TALMOSystem.bat", "TALMOSYSTEM") +
           Row("images\\SplashScreen.jpg", "SSPLASH") + Row("talmo.jar", "TALMO") +
           Row("..\\sfc.jar", "SFC") + Row("..\\symbeans.jar", "SYMBEANS") +
           Row("..\\xercesImpl.jar", "XERCESIMPL") + Row("..\\xmlParserAPIs.jar", "XMLAPI") +
           Row("..\\Reports\\SystemID(S)_Report_Template.xlt", "SYS_IDS") +
           Row("..\\license.txt", "LICENSE") + Row("..\\UnInstall.exe", "UNINSTALL") +
           Row("..\\DbManager.exe", "DBMANAGER");
}

std::string ManagerFiles() {
    return FilesHeading("MANAGER") + Row("TALMOManager.bat", "TALMOMANAGER") +
           Row("images\\SplashScreen.jpg", "MSPLASH") + Row("talmo_admin.jar", "TALMOADMIN") +
           Row("..\\calendar.jar", "CALENDAR") + Row("..\\jdom.jar", "JDOM") +
           Row("..\\Compliance_Report_Template.xls", "COMPLY") +
           Row("..\\Reports\\Effort_Report_Template.xlt", "EFFORT") +
           Row("..\\Reports\\Detail_Report_Template.xlt", "DETAIL") +
           Row("..\\Reports\\SystemSummary_Report_Template.xlt", "SYS_SUM") +
           Row("..\\Reports\\OpenItems_Report_Template.xlt", "OPENQ") +
           Row("..\\Reports\\SystemID(M)_Report_Template.xlt", "SYS_ID");
}

const std::string kBanner =
    "\r\n*************************************\r\n"
    "UPDATE PROCESS COMPLETED SUCCESSFULLY\r\n"
    "*************************************\r\n";

const Statements kSchema = {" alter table component_criticality drop constraint asID9",
                            " alter table conn_components drop constraint asID14",
                            " alter table components ALTER COLUMN assessment_obj TEXT"};

// ---- The installation --------------------------------------------------------------

class UpdateRun : public ::testing::Test {
  public:  // the failure cases break the installation through these
    void SetUp() override {
        App();
        AfxSetResourceHandle(&UpdateTalmoResources());
    }
    void TearDown() override { CloseDatabase(); }

    fs::path Talmo() const { return testsupport::InstallRoot(prefix_.path()); }
    fs::path Base(ComponentKind kind) const { return testsupport::ComponentFolder(Talmo(), kind); }

    // A component as Talmo installs it, with an older copy of its first file.
    void Install(ComponentKind kind, const std::string& dsn) {
        const std::string login = "qor.data.username=talmo\r\nqor.data.password=secret\r\n";
        if (kind == System) {
            WriteFile(Base(kind) / "qor.conf", "qor.data.dsn=" + dsn + "\r\n" + login);
            WriteFile(Base(kind) / "TALMOSystem.bat", "old system batch\r\n");
        } else {
            WriteFile(Base(kind) / "admin.conf",
                      "qor.data.connstring=jdbc:odbc:" + dsn + "\r\n" + login);
            WriteFile(Base(kind) / "TALMOManager.bat", "old manager batch\r\n");
        }
        fs::create_directories(Base(kind) / "sql");
        fs::create_directories(Base(kind) / "images");
    }

    static std::string NewName(const char* stem) { return testsupport::FreshSourceName(stem); }
    void Register(const std::vector<testsupport::OdbcDataSource>& sources) {
        ini_.emplace(prefix_.path() / "odbc", sources);
    }
    testsupport::OdbcDataSource Peer(const std::string& name, const char* procedures = nullptr) {
        auto source = SqlServerPeer(name, prefix_.path(), "talmo", "secret");
        if (procedures) source.Set("Procedures", procedures);
        return source;
    }
    Statements Journal(const std::string& dsn) const {
        return ReadJournal(prefix_.path() / (dsn + ".journal"));
    }

    struct Outcome {
        std::string log;
        bool startEnabled, closeEnabled;
    };

    // Opens the console, clicks Start, and after the run clicks the disabled Start
    // once more; returns the log and the button states, then closes with Esc.
    Outcome RunOnce(LogSink* alsoTo = nullptr) {
        TestConsole dlg;
        if (alsoTo) dlg.AddLogSink(alsoTo);
        Outcome outcome{};
        bool ran = false;
        QTimer::singleShot(0, [&] {
            QWidget* window = QApplication::activeModalWidget();
            if (!window) return;
            QPushButton* start = Button(window, IDC_START);
            QPushButton* close = Button(window, IDC_CLOSE);
            if (!start || !close) return;
            QTest::mouseClick(start, Qt::LeftButton);
            // The run goes on off the window's thread; its end is the last thing it
            // hands the window, after every message and button change.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !dlg.RunInProgress(); }, 30000));
            const std::string after = dlg.LogText().str();
            QTest::mouseClick(start, Qt::LeftButton);  // disabled: nothing happens
            EXPECT_EQ(dlg.LogText().str(), after);
            EXPECT_STREQ(dlg.m_editLog.GetWindowText(), dlg.LogText());  // shown whole
            outcome = {after, start->isEnabled(), close->isEnabled()};
            ran = true;
            QTest::keyClick(window, Qt::Key_Escape);
        });
        testsupport::ModalWatchdog watchdog;
        EXPECT_EQ(dlg.DoModal(), 2);
        EXPECT_TRUE(ran) << "the console did not open";
        return outcome;
    }

    TempDir prefix_;
    ScopedEnv wine_{"WINEPREFIX", prefix_.path().string()};
    std::optional<OdbcIni> ini_;
    CWinApp app_;
};

TEST_F(UpdateRun, SystemOnly) {
    const std::string sys = NewName("RunSystem");
    Register({Peer(sys)});
    Install(System, sys);

    const Outcome run = RunOnce();
    EXPECT_EQ(run.log,
              DatabaseOpening("      SYSTEM", sys) + "** Updating Stored Procedures **\r\n" +
                  RefreshedNew("sp_SaveAnsweredQuestion.sql", "102", "save_answered_question") +
                  RefreshedNew("sp_SaveComponent.sql", "103", "save_component") +
                  ProcedureLine("sp_SearchSavedAssessments.sql", "109") +
                  ProcedureLine("sp_getSummarySystemSensitivity.sql", "110") + SystemFiles() +
                  kBanner);
    EXPECT_FALSE(run.startEnabled);
    EXPECT_TRUE(run.closeEnabled);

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
    // Databases that have the procedures already: every drop succeeds.
    const char* all =
        "save_answered_question,save_component,search_saved_assessments,"
        "get_system_sensitivity";
    const std::string sys = NewName("RunSystem"), mgr = NewName("RunManager");
    Register({Peer(sys, all), Peer(mgr, all)});
    Install(System, sys);
    Install(Manager, mgr);

    const Outcome run = RunOnce();
    EXPECT_EQ(run.log,
              DatabaseOpening("      SYSTEM", sys) + "** Updating Stored Procedures **\r\n" +
                  Refreshed("sp_SaveAnsweredQuestion.sql", "102", "save_answered_question") +
                  Refreshed("sp_SaveComponent.sql", "103", "save_component") +
                  ProcedureLine("sp_SearchSavedAssessments.sql", "109") +
                  ProcedureLine("sp_getSummarySystemSensitivity.sql", "110") +
                  DatabaseOpening("     MANAGER", mgr) + "** Updating Stored Procedures **\r\n" +
                  Refreshed("sp_SaveAnsweredQuestion.sql", "102", "save_answered_question") +
                  Refreshed("sp_SaveComponent.sql", "103", "save_component") +
                  Refreshed("sp_SearchSavedAssessments.sql", "109", "search_saved_assessments") +
                  Refreshed("sp_getSummarySystemSensitivity.sql", "110", "get_system_sensitivity") +
                  SystemFiles() + ManagerFiles() + kBanner);
    EXPECT_FALSE(run.startEnabled);
    EXPECT_TRUE(run.closeEnabled);

    // Each procedure: autocommit off, drop, create, commit, autocommit on.
    EXPECT_EQ(Journal(mgr).size(), kSchema.size() + 4 * 5);
    const Statements managerSent = Journal(mgr);
    EXPECT_EQ(std::count(managerSent.begin(), managerSent.end(), "-- commit"), 4);
    EXPECT_EQ(ReadFile(Base(Manager) / "images/SplashScreen.jpg"), Blob("MSPLASH"));
    EXPECT_EQ(ReadFile(Base(System) / "images/SplashScreen.jpg"), Blob("SSPLASH"));
    EXPECT_EQ(ReadFile(Talmo() / "jdom.jar"), Blob("JDOM"));
    EXPECT_EQ(ReadFile(Base(Manager) / "TALMOManager.bat.bak"), "old manager batch\r\n");
}

// The log file of a windowed run holds the log box's text byte for byte, after its
// header, on success and on failure.
TEST_F(UpdateRun, LogFileHoldsTheLogBoxByteForByte) {
    for (bool fail : {false, true}) {
        fs::remove_all(Talmo());
        const std::string sys = NewName("LoggedSystem"), mgr = NewName("LoggedManager");
        Register({Peer(sys), Peer(mgr)});
        Install(System, sys);
        Install(Manager, mgr);
        if (fail) fs::remove_all(Base(Manager) / "images");

        const fs::path path = prefix_.path() / "update.log";
        fs::remove(path);
        std::string header;
        Outcome run;
        {
            LogFile log;
            std::string why;
            ASSERT_TRUE(log.Open(path.string(), &why)) << why;
            log.WriteHeader("UpdateTalmo", "1.0.0.1", "SYSTEM and MANAGER");
            header = ReadFile(path);
            run = RunOnce(&log);
        }
        EXPECT_TRUE(run.log.ends_with(fail ? "FAILED TO UPDATE MANAGER FILES\r\n" : kBanner))
            << fail;
        EXPECT_EQ(ReadFile(path), header + run.log) << fail;
    }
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

        const Outcome run = RunOnce();
        const std::string ending = c.ownBlock + FailureBlock(c.runMessage);
        ASSERT_GE(run.log.size(), ending.size()) << c.name;
        EXPECT_EQ(run.log.substr(run.log.size() - ending.size()), ending) << c.name;
        EXPECT_FALSE(run.startEnabled) << c.name;
        EXPECT_TRUE(run.closeEnabled) << c.name;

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

// A slow statement: the window goes on answering, shows the log up to it, and takes
// no order that would end the run; the run then completes as it would have.
TEST_F(UpdateRun, WindowAnswersDuringASlowStatement) {
    const std::string sys = NewName("SlowSystem");
    testsupport::OdbcDataSource slow = Peer(sys);
    // The statement waits until the window has been tried (the release file).
    const fs::path release = prefix_.path() / (sys + ".release");
    slow.Set("Delay1", "ALTER COLUMN")
        .Set("Delay1.Until", release.string())
        .Set("Delay1.Milliseconds", "120000");
    Register({slow});
    Install(System, sys);

    TestConsole dlg;
    bool checked = false;
    QTimer::singleShot(0, [&] {
        QWidget* window = QApplication::activeModalWidget();
        if (!window) return;
        auto* log = qobject_cast<QPlainTextEdit*>(testsupport::Control(window, IDC_LOG));
        QPushButton* close = Button(window, IDC_CLOSE);
        QTest::mouseClick(Button(window, IDC_START), Qt::LeftButton);
        EXPECT_TRUE(dlg.RunInProgress());

        // The statement before the slow one has reached the box while the window's
        // thread goes on handling events: a timer fires, the box scrolls.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return log->toPlainText().contains("Connecting to Database"); }, 10000));
        ASSERT_TRUE(dlg.RunInProgress()) << "the statement was not slow enough to be seen";
        bool fired = false;
        QTimer::singleShot(10, [&] { fired = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return fired; }, 1000));
        log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
        EXPECT_FALSE(log->toPlainText().contains("Stored Procedures"));
        EXPECT_FALSE(close->isEnabled());
        EXPECT_EQ(QGuiApplication::overrideCursor() ? QGuiApplication::overrideCursor()->shape()
                                                    : Qt::ArrowCursor,
                  Qt::BusyCursor);

        // Esc, Enter and the window manager's close request do nothing meanwhile.
        QTest::keyClick(window, Qt::Key_Escape);
        QTest::keyClick(window, Qt::Key_Return);
        window->close();
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(dlg.RunInProgress());

        std::ofstream(release).flush();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dlg.RunInProgress(); }, 30000));
        EXPECT_TRUE(window->isVisible()) << "an order given during the run acted after it";
        EXPECT_TRUE(dlg.LogText().str().ends_with(kBanner));
        EXPECT_STREQ(dlg.m_editLog.GetWindowText(), dlg.LogText());  // shown whole
        EXPECT_TRUE(close->isEnabled());
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        checked = true;
        QTest::keyClick(window, Qt::Key_Escape);
    });
    testsupport::ModalWatchdog watchdog;
    EXPECT_EQ(dlg.DoModal(), 2);
    EXPECT_TRUE(checked);
}

// ---- Stopped runs ------------------------------------------------------------------

// Asks the console to stop as a message holding `at` is logged, on the run's thread,
// so that the stop lands between two given steps.
class StopAt : public LogSink {
  public:
    StopAt(CUpdateConsoleDlg& console, std::string at) : console_(console), at_(std::move(at)) {}
    void Write(std::string_view message) override {
        if (!at_.empty() && message.find(at_) != std::string_view::npos) {
            at_.clear();
            console_.RequestStop("STOPPED by the test");
        }
    }

  private:
    CUpdateConsoleDlg& console_;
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

        CUpdateConsoleDlg console;
        console.DetectManager();
        ASSERT_TRUE(console.ManagerInstalled()) << c.name;
        StopAt stop(console, c.at);
        if (*c.at)
            console.AddLogSink(&stop);
        else
            console.RequestStop("STOPPED by the test");
        EXPECT_FALSE(console.RunUpdate()) << c.name;

        const std::string log = console.LogText().str();
        const std::string ending =
            c.ending + "STOPPED by the test\r\n" + FailureBlock(c.runMessage);
        EXPECT_TRUE(log.ends_with(ending)) << c.name << "\n" << log;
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

// The time limit of an unattended run, on the clock: it cancels the statement that
// waits when the limit passes, and one that begins after it (a create that follows its
// drop where the driver has no transactions, the limit having passed in between);
// a run that ends in time is not touched.
TEST_F(UpdateRun, TimeLimitCancelsWhatStillRunsWhenItPasses) {
    const std::string notImplemented = "[TalmoTest][SQL Server]Optional feature not implemented";
    struct Case {
        const char* name;
        int seconds;
        std::vector<std::pair<std::string, std::string>> keys;
        const char* waitAt;  // the run waits here until the limit has passed
        std::string ending;  // "" for a run that completes
    } cases[] = {
        {"a slow schema statement",
         1,
         {{"Delay1", "ALTER COLUMN"}, {"Delay1.Milliseconds", "60000"}},
         "",
         Diagnostic("SQL [Failed]:S1008:0:", "[TalmoTest][SQL Server]Operation canceled") +
             "STOPPED: the update did not end within its time limit of 1 second\r\n" +
             FailureBlock("FAILED TO UPDATE SYSTEM DATABASE")},
        {"a slow create begun after the limit",
         1,
         {{"AutocommitOffError1", "HYC00|0|" + notImplemented},
          {"Delay1", "create procedure save_answered_question"},
          {"Delay1.Milliseconds", "60000"}},
         "Optional feature not implemented",
         Diagnostic("SQL [Failed]:S1008:0:", "[TalmoTest][SQL Server]Operation canceled") +
             FailureBlock("Weird: Unable to add a new procedure... STOP\n") +
             "STOPPED: the update did not end within its time limit of 1 second\r\n" +
             FailureBlock("FAILED TO UPDATE SYSTEM DATABASE")},
        {"a run that ends in time", 600, {}, "", ""},
    };
    for (const Case& c : cases) {
        fs::remove_all(Talmo());
        const std::string sys = NewName("LimitSystem");
        testsupport::OdbcDataSource source = Peer(sys, "save_answered_question,save_component");
        for (const auto& [key, value] : c.keys) source.Set(key, value);
        Register({source});
        Install(System, sys);

        CUpdateConsoleDlg console;
        // Holds the run at a message until the limit has passed: a stop between steps.
        struct WaitForStop : LogSink {
            CUpdateConsoleDlg* console;
            std::string at;
            void Write(std::string_view message) override {
                if (at.empty() || message.find(at) == std::string_view::npos) return;
                at.clear();
                for (int i = 0; i < 2000 && !console->StopRequested(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        } wait;
        wait.console = &console;
        wait.at = c.waitAt;
        console.AddLogSink(&wait);
        bool completed;
        {
            const RunTimeLimit limit(console, c.seconds);
            completed = console.RunUpdate();
        }
        const std::string log = console.LogText().str();
        EXPECT_EQ(completed, c.ending.empty()) << c.name << "\n" << log;
        EXPECT_TRUE(log.ends_with(c.ending.empty() ? kBanner : c.ending)) << c.name << "\n" << log;
        EXPECT_EQ(ReadFile(Base(System) / "TALMOSystem.bat"),
                  c.ending.empty() ? Blob("TALMOSYSTEM") : "old system batch\r\n")
            << c.name;
    }
}

// A step that fails writes its failure block while the run goes on: here the database
// is slow to let go of the connection. Close stays disabled until the run has ended,
// and a Close order that comes meanwhile does nothing; the run's own failure block
// reaches the box, and then Close ends the console.
TEST_F(UpdateRun, CloseWaitsForTheEndOfARunThatGoesOnAfterAFailedStep) {
    const std::string sys = NewName("SlowToLetGo");
    // The disconnect waits until Close has been tried (the release file).
    const fs::path release = prefix_.path() / (sys + ".release");
    testsupport::OdbcDataSource slow = Peer(sys);
    slow.Set("Fail1", "create procedure save_answered_question")
        .Set("Fail1.Record1", "42000|2714|[TalmoTest][SQL Server]Refused.")
        .Set("DisconnectDelay", "120000")
        .Set("DisconnectDelay.Until", release.string());
    Register({slow});
    Install(System, sys);

    TestConsole dlg;
    bool checked = false;
    QTimer::singleShot(0, [&] {
        QWidget* window = QApplication::activeModalWidget();
        if (!window) return;
        auto* log = qobject_cast<QPlainTextEdit*>(testsupport::Control(window, IDC_LOG));
        QPushButton* close = Button(window, IDC_CLOSE);
        QTest::mouseClick(Button(window, IDC_START), Qt::LeftButton);

        // The step's own failure block is in the box; the disconnect holds the run.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return log->toPlainText().contains("Unable to add a new procedure"); }, 10000));
        ASSERT_TRUE(dlg.RunInProgress()) << "the disconnect was not slow enough to be seen";
        EXPECT_FALSE(close->isEnabled());
        QTest::mouseClick(close, Qt::LeftButton);
        dlg.OnCloseButton();  // as a click that reached an enabled Close would
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(dlg.RunInProgress());

        std::ofstream(release).flush();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dlg.RunInProgress(); }, 30000));
        EXPECT_TRUE(window->isVisible()) << "a Close order given during the run acted after it";
        EXPECT_TRUE(dlg.LogText().str().ends_with(FailureBlock("Weird: Unable to add a new "
                                                               "procedure... STOP\n") +
                                                  FailureBlock("FAILED TO UPDATE SYSTEM DATABASE")))
            << dlg.LogText().str();
        EXPECT_STREQ(dlg.m_editLog.GetWindowText(), dlg.LogText());  // shown whole
        EXPECT_TRUE(close->isEnabled());
        checked = true;
        QTest::mouseClick(close, Qt::LeftButton);
    });
    testsupport::ModalWatchdog watchdog;
    EXPECT_EQ(dlg.DoModal(), 0);
    EXPECT_TRUE(checked);
}

}  // namespace
