// The update run as the console's Start makes it, in process: the real console on
// Qt's offscreen platform, a Talmo installation under a temporary WINEPREFIX, and the
// test driver that plays SQL Server. Start is clicked as a person would; the run goes
// on off the window's thread while the window answers, and the log, the buttons, the
// files and the statements the databases received are checked. The run itself, on
// the engine alone, is tests/run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <string>
#include <vector>

#include "log/log_sink.h"
#include "tests/run/update_run_fixture.h"
#include "tests/support/failure_block.h"
#include "tests/support/modal_watchdog.h"
#include "tests/support/qt_console.h"
#include "updater/update_console_dlg.h"

namespace runtest {
namespace {

using testsupport::App;
using testsupport::FailureBlock;
using testsupport::TestConsole;

QPushButton* Button(QWidget* dialog, int id) {
    return qobject_cast<QPushButton*>(testsupport::Control(dialog, id));
}

// ---- The console over the installation --------------------------------------------

class ConsoleRun : public UpdateRunFixture {
  public:
    void SetUp() override {
        App();
        UpdateRunFixture::SetUp();
    }

    struct Outcome {
        std::string log;
        bool startEnabled, closeEnabled;
    };

    // Opens the console, clicks Start, and after the run clicks the disabled Start
    // once more; returns the log and the button states, then closes with Esc.
    Outcome RunOnce(LogSink* alsoTo = nullptr) {
        TestConsole dlg;
        if (alsoTo) dlg.Log().AddSink(alsoTo);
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
            const std::string after = dlg.LogText();
            QTest::mouseClick(start, Qt::LeftButton);  // disabled: nothing happens
            EXPECT_EQ(dlg.LogText(), after);
            EXPECT_EQ(dlg.m_editLog.GetWindowText().str(), dlg.LogText());  // shown whole
            outcome = {after, start->isEnabled(), close->isEnabled()};
            ran = true;
            QTest::keyClick(window, Qt::Key_Escape);
        });
        testsupport::ModalWatchdog watchdog;
        EXPECT_EQ(dlg.DoModal(), 2);
        EXPECT_TRUE(ran) << "the console did not open";
        return outcome;
    }

    CWinApp app_;
};

// Start runs the whole update off the window's thread: the log box shows the log that
// the run wrote, whole, and once the run has ended Close is enabled and Start stays
// disabled for good.
TEST_F(ConsoleRun, StartRunsTheWholeUpdate) {
    const std::string sys = NewName("RunSystem"), mgr = NewName("RunManager");
    Register({Peer(sys, kAllProcedures), Peer(mgr, kAllProcedures)});
    Install(System, sys);
    Install(Manager, mgr);

    const Outcome run = RunOnce();
    EXPECT_EQ(run.log, SystemAndManagerLog(sys, mgr) + kBanner);
    EXPECT_FALSE(run.startEnabled);
    EXPECT_TRUE(run.closeEnabled);
    EXPECT_EQ(Journal(mgr).size(), kSchema.size() + std::size_t{4} * 5);
    EXPECT_EQ(ReadFile(Base(Manager) / "TALMOManager.bat.bak"), "old manager batch\r\n");
}

// A run that fails in a pass (each pass is held to it in tests/run) leaves Close enabled
// and Start disabled, its failure block last in the box.
TEST_F(ConsoleRun, AFailedRunLeavesCloseEnabledAndStartDisabled) {
    struct Case {
        const char* name;
        const char* removed;  // from System's folder
        const char* runMessage;
    } cases[] = {
        {"System database", "qor.conf", "FAILED TO UPDATE SYSTEM DATABASE"},
        {"System files", "images", "FAILED TO UPDATE SYSTEM FILES"},
    };
    for (const Case& c : cases) {
        fs::remove_all(Talmo());
        const std::string sys = NewName("FailSystem");
        Register({Peer(sys)});
        Install(System, sys);
        fs::remove_all(Base(System) / c.removed);

        const Outcome run = RunOnce();
        EXPECT_TRUE(run.log.ends_with(FailureBlock(c.runMessage))) << c.name << "\n" << run.log;
        EXPECT_FALSE(run.startEnabled) << c.name;
        EXPECT_TRUE(run.closeEnabled) << c.name;
    }
}

// The log file of a windowed run holds the log box's text byte for byte, after its
// header, on success and on failure.
TEST_F(ConsoleRun, LogFileHoldsTheLogBoxByteForByte) {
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

// A slow statement: the window goes on answering, shows the log up to it, and takes
// no order that would end the run; the run then completes as it would have.
TEST_F(ConsoleRun, WindowAnswersDuringASlowStatement) {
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
        EXPECT_TRUE(dlg.LogText().ends_with(kBanner));
        EXPECT_EQ(dlg.m_editLog.GetWindowText().str(), dlg.LogText());  // shown whole
        EXPECT_TRUE(close->isEnabled());
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        checked = true;
        QTest::keyClick(window, Qt::Key_Escape);
    });
    testsupport::ModalWatchdog watchdog;
    EXPECT_EQ(dlg.DoModal(), 2);
    EXPECT_TRUE(checked);
}

// A step that fails writes its failure block while the run goes on: here the database
// is slow to let go of the connection. Close stays disabled until the run has ended,
// and a Close order that comes meanwhile does nothing; the run's own failure block
// reaches the box, and then Close ends the console.
TEST_F(ConsoleRun, CloseWaitsForTheEndOfARunThatGoesOnAfterAFailedStep) {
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
        EXPECT_TRUE(dlg.LogText().ends_with(FailureBlock("Weird: Unable to add a new "
                                                         "procedure... STOP\n") +
                                            FailureBlock("FAILED TO UPDATE SYSTEM DATABASE")))
            << dlg.LogText();
        EXPECT_EQ(dlg.m_editLog.GetWindowText().str(), dlg.LogText());  // shown whole
        EXPECT_TRUE(close->isEnabled());
        checked = true;
        QTest::mouseClick(close, Qt::LeftButton);
    });
    testsupport::ModalWatchdog watchdog;
    EXPECT_EQ(dlg.DoModal(), 0);
    EXPECT_TRUE(checked);
}

}  // namespace
}  // namespace runtest
