// The console window as a person meets it: title, focus, keys, buttons, the log box
// and the layout, driven with Qt Test on the offscreen platform.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include <functional>
#include <string>

#include "platform/resources.h"
#include "resources/updatetalmo/module.h"
#include "tests/support/fixture_installation.h"
#include "tests/support/modal_watchdog.h"
#include "tests/support/qt_console.h"
#include "tests/support/temp_dir.h"
#include "updater/update_console_dlg.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;
namespace fs = std::filesystem;

using testsupport::App;
using testsupport::ComponentFolder;
using testsupport::Control;
using testsupport::TestConsole;

// The toolkit and UpdateTalmo's resources, ready before any console is constructed.
struct UpdateTalmoProgram {
    UpdateTalmoProgram() {
        App();
        AfxSetResourceHandle(&UpdateTalmoResources());
    }
};

class Console : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directories(ComponentFolder(talmo_, System)); }

    // Runs the console modally; `during` runs once it is up, with its window. Returns
    // what DoModal returned, or -100 when the console was still open after `during`.
    INT_PTR Run(const std::function<void(QWidget*)>& during) {
        bool stillOpen = false;
        QTimer::singleShot(0, [&] {
            QWidget* window = QApplication::activeModalWidget();
            if (!window) return;
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
            during(window);
            if (window->isVisible()) {
                stillOpen = true;
                QTest::keyClick(window, Qt::Key_Escape);  // let the test end
            }
        });
        testsupport::ModalWatchdog watchdog;
        const INT_PTR result = dlg_.DoModal();
        return stillOpen ? -100 : result;
    }

    void InstallManager(fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
        const fs::path conf = ComponentFolder(talmo_, Manager) / "admin.conf";
        testsupport::WriteFile(conf, "qor.data.dsn=TALMO\r\n");
        fs::permissions(conf, perms);
    }

    UpdateTalmoProgram program_;
    TempDir prefix_;
    ScopedEnv env_{"WINEPREFIX", prefix_.path().string()};
    fs::path talmo_ = testsupport::InstallRoot(prefix_.path());
    CWinApp app_;
    TestConsole dlg_;
};

TEST_F(Console, TitleNamesTheComponentsFoundWhenItOpened) {
    struct Case {
        const char* name;
        bool manager;
        fs::perms perms;
        const char* title;
    } cases[] = {
        {"no Manager", false, fs::perms::none, "Update Talmo [SYSTEM]"},
        {"Manager", true, fs::perms::owner_read | fs::perms::owner_write,
         "Update Talmo [SYSTEM and MANAGER]"},
        {"read-only admin.conf", true, fs::perms::owner_read, "Update Talmo [SYSTEM]"},
    };
    for (const Case& c : cases) {
        TestConsole dlg;
        fs::remove_all(ComponentFolder(talmo_, Manager));
        if (c.manager) InstallManager(c.perms);
        QTimer::singleShot(0, [&] {
            QWidget* window = QApplication::activeModalWidget();
            ASSERT_TRUE(window) << c.name;
            EXPECT_EQ(window->windowTitle().toStdString(), c.title) << c.name;
            // The probe ran once: the title stays while the console is open.
            if (c.manager)
                fs::remove_all(ComponentFolder(talmo_, Manager));
            else
                InstallManager();
            QApplication::processEvents();
            EXPECT_EQ(window->windowTitle().toStdString(), c.title) << c.name;
            EXPECT_STREQ(dlg.GetWindowText(), c.title) << c.name;
            QTest::keyClick(window, Qt::Key_Escape);
        });
        testsupport::ModalWatchdog watchdog;
        EXPECT_EQ(dlg.DoModal(), IDCANCEL) << c.name;
    }
}

TEST_F(Console, EachWayOfClosingEndsWithItsResult) {
    struct Case {
        const char* name;
        std::function<void(QWidget*)> act;
        INT_PTR result;
    } cases[] = {
        {"Enter at start (focus on Close)",
         [](QWidget*) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); }, 0},
        {"keypad Enter at start",
         [](QWidget*) {
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
         },
         0},
        {"Space on Close",
         [](QWidget*) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space); }, 0},
        {"Esc", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }, IDCANCEL},
        {"click Close",
         [](QWidget* w) { QTest::mouseClick(Control(w, IDC_CLOSE), Qt::LeftButton); }, 0},
        {"Enter in the log box",
         [](QWidget* w) {
             Control(w, IDC_LOG)->setFocus();
             QTest::keyClick(Control(w, IDC_LOG), Qt::Key_Return);
         },
         IDOK},
        {"window closed by the desktop", [](QWidget* w) { w->close(); }, IDCANCEL},
    };
    for (const Case& c : cases) {
        TestConsole dlg;
        QTimer::singleShot(0, [&] {
            QWidget* window = QApplication::activeModalWidget();
            ASSERT_TRUE(window) << c.name;
            ASSERT_TRUE(QTest::qWaitForWindowActive(window)) << c.name;
            c.act(window);
        });
        testsupport::ModalWatchdog watchdog;
        EXPECT_EQ(dlg.DoModal(), c.result) << c.name;
    }
}

TEST_F(Console, FocusStartsOnCloseAndTabFollowsTemplateOrder) {
    std::vector<int> visited;
    Run([&](QWidget* window) {
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        for (int i = 0; i < 4; ++i) {
            QWidget* focus = QApplication::focusWidget();
            visited.push_back(focus ? focus->property("dialogControlId").toInt() : -1);
            QTest::keyClick(focus, Qt::Key_Tab);
        }
    });
    EXPECT_EQ(visited, (std::vector<int>{IDC_CLOSE, IDC_LOG, IDC_START, IDC_CLOSE}));
}

TEST_F(Console, EnterInTheLogBoxIsOkAndTheLogStays) {
    std::string shown;
    const INT_PTR result = Run([&](QWidget* window) {
        dlg_.Log().LogPrintf("*** Updating %12s Database ***\r\n", "SYSTEM");
        dlg_.Log().ReportFailure("FAILED");
        Control(window, IDC_LOG)->setFocus();
        QTest::keyClick(Control(window, IDC_LOG), Qt::Key_Return);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dlg_.LogText(), "*** Updating       SYSTEM Database ***\r\n\r\n\r\nFAILED\r\n");
    // The window is gone; the console object carries on without it.
    dlg_.Log().LogPrintf("after\r\n");
    EXPECT_FALSE(dlg_.m_editLog.Peer());
    EXPECT_STREQ(dlg_.m_editLog.GetWindowText(),
                 "*** Updating       SYSTEM Database ***\r\n\r\n\r\nFAILED\r\n");
}

TEST_F(Console, DisabledButtonsIgnoreClicksAndKeys) {
    const INT_PTR result = Run([&](QWidget* window) {
        auto* close = qobject_cast<QPushButton*>(Control(window, IDC_CLOSE));
        auto* start = qobject_cast<QPushButton*>(Control(window, IDC_START));
        dlg_.m_btnStart.EnableWindow(FALSE);
        dlg_.m_btnClose.EnableWindow(FALSE);
        EXPECT_FALSE(close->isEnabled());
        EXPECT_FALSE(start->isEnabled());
        EXPECT_FALSE(dlg_.m_btnClose.IsWindowEnabled());

        QTest::mouseClick(close, Qt::LeftButton);
        QTest::keyClick(close, Qt::Key_Space);
        EXPECT_TRUE(window->isVisible()) << "a disabled Close ended the console";

        // A failure report gives Close back; Start stays as it was.
        dlg_.Log().ReportFailure("FAILED");
        EXPECT_TRUE(close->isEnabled());
        EXPECT_FALSE(start->isEnabled());
        QTest::mouseClick(close, Qt::LeftButton);
    });
    EXPECT_EQ(result, 0);
}

// Without a window (as before DoModal) the console keeps its log and its buttons' state:
// a failure in its log gives Close back, and Start stays as the run left it.
TEST(ConsoleWithoutWindow, KeepsTextAndButtonState) {
    TestConsole dlg;
    // As a run leaves them when it begins.
    dlg.m_btnStart.EnableWindow(FALSE);
    dlg.m_btnClose.EnableWindow(FALSE);
    dlg.Log().LogPrintf("%s", "kept");
    EXPECT_FALSE(dlg.m_btnClose.IsWindowEnabled());
    dlg.Log().ReportFailure("failed");
    EXPECT_EQ(dlg.LogText(), "kept\r\n\r\nfailed\r\n");
    EXPECT_TRUE(dlg.m_btnClose.IsWindowEnabled());   // a failure lets the user close
    EXPECT_FALSE(dlg.m_btnStart.IsWindowEnabled());  // and never start again
}

// Counts paints of a widget that happen while the event loop is not running.
class PaintCounter : public QObject {
  public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

TEST_F(Console, BoxShowsTheWholeLogAtOnceAfterEveryMessage) {
    Run([&](QWidget* window) {
        auto* box = qobject_cast<QPlainTextEdit*>(Control(window, IDC_LOG));
        ASSERT_TRUE(box);
        PaintCounter counter;
        box->viewport()->installEventFilter(&counter);

        dlg_.Log().LogPrintf("%s", "first line\r\n");
        const int paintsAfterFirst = counter.paints;
        EXPECT_GT(paintsAfterFirst, 0) << "not repainted before returning";
        EXPECT_EQ(box->toPlainText().toStdString(), "first line\n");

        // Only CR LF breaks a line, also when its halves come in two messages; a bare
        // LF shows nothing. 0x80 is the euro sign.
        dlg_.Log().LogPrintf("100%% \x80 bare\nend\r");
        EXPECT_GT(counter.paints, paintsAfterFirst);
        dlg_.Log().LogPrintf("\nnext\r\n");
        dlg_.Log().LogPrintf("\n");
        EXPECT_EQ(box->toPlainText(), QString::fromUtf8("first line\n100% \u20ac bareend\nnext\n"));
        EXPECT_EQ(dlg_.m_editLog.GetWindowText().str(), dlg_.LogText());
        box->viewport()->removeEventFilter(&counter);
    });
}

// Each message is added at the end of the box: what the user selected and where the box
// is scrolled stay as the log grows, also after a message that ends in a lone CR.
TEST_F(Console, BoxKeepsSelectionAndScrollAsTheLogGrows) {
    Run([&](QWidget* window) {
        auto* box = qobject_cast<QPlainTextEdit*>(Control(window, IDC_LOG));
        ASSERT_TRUE(box);
        for (int i = 0; i < 200; ++i) dlg_.Log().LogPrintf("line %d\r\n", i);
        QTextCursor selection(box->document()->findBlockByNumber(50));
        selection.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        box->setTextCursor(selection);
        ASSERT_EQ(box->textCursor().selectedText(), "line 50");
        QScrollBar* bar = box->verticalScrollBar();
        bar->setValue(bar->maximum() * 3 / 4);
        const int scrolled = bar->value();
        ASSERT_GT(scrolled, 0);

        dlg_.Log().LogPrintf("half\r");
        dlg_.Log().LogPrintf("\nmore\r\n");
        EXPECT_EQ(box->textCursor().selectedText(), "line 50");
        EXPECT_EQ(bar->value(), scrolled);
        EXPECT_EQ(box->document()->blockCount(), 203);  // 202 lines and the empty last
        EXPECT_EQ(box->document()->findBlockByNumber(200).text(), "half");
        EXPECT_EQ(dlg_.m_editLog.GetWindowText().str(), dlg_.LogText());
    });
}

TEST_F(Console, LogBoxIsReadOnlyWithoutWrapAndButtonsAreNotDefault) {
    Run([&](QWidget* window) {
        auto* box = qobject_cast<QPlainTextEdit*>(Control(window, IDC_LOG));
        ASSERT_TRUE(box);
        EXPECT_TRUE(box->isReadOnly());
        EXPECT_EQ(box->lineWrapMode(), QPlainTextEdit::NoWrap);
        EXPECT_EQ(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        EXPECT_EQ(box->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

        box->setFocus();
        QTest::keyClicks(box, "typed");
        EXPECT_TRUE(box->toPlainText().isEmpty());

        for (int id : {IDC_CLOSE, IDC_START}) {
            auto* button = qobject_cast<QPushButton*>(Control(window, id));
            ASSERT_TRUE(button) << id;
            EXPECT_FALSE(button->isDefault()) << id;
        }
        EXPECT_EQ(qobject_cast<QPushButton*>(Control(window, IDC_START))->text(), "&Start");
        EXPECT_EQ(qobject_cast<QPushButton*>(Control(window, IDC_CLOSE))->text(), "Close");
    });
}

TEST_F(Console, WindowHasTheCaptionAloneAndKeepsItsSizeCentred) {
    Run([&](QWidget* window) {
        const Qt::WindowFlags flags = window->windowFlags();
        EXPECT_EQ(window->windowType(), Qt::Window);  // its own taskbar entry
        EXPECT_TRUE(flags & Qt::WindowTitleHint);
        EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
        for (Qt::WindowType absent : {Qt::WindowSystemMenuHint, Qt::WindowCloseButtonHint,
                                      Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint}) {
            EXPECT_FALSE(flags & absent) << absent;
        }
        EXPECT_EQ(window->minimumSize(), window->maximumSize());
        EXPECT_FALSE(window->windowIcon().isNull());

        const QRect screen = window->screen()->availableGeometry();
        const QRect frame = window->frameGeometry();
        EXPECT_LE(std::abs((frame.left() - screen.left()) - (screen.right() - frame.right())), 1);
        EXPECT_LE(std::abs((frame.top() - screen.top()) - (screen.bottom() - frame.bottom())), 1);
    });
}

TEST_F(Console, ControlsSitWhereTheTemplatePutsThemInDialogUnits) {
    struct Case {
        int id;
        RECT units;
    } cases[] = {
        {IDC_CLOSE, {131, 115, 131 + 103, 115 + 16}},
        {IDC_LOG, {7, 7, 7 + 347, 7 + 104}},
        {IDC_START, {19, 115, 19 + 103, 115 + 16}},
    };
    Run([&](QWidget* window) {
        // Dialog units follow the dialog font: a quarter of the average width of the
        // 52 letters across, an eighth of the character height down, rounded to the
        // nearest pixel. Worked out here from the font, not through the layer's mapping.
        const QFontMetrics metrics(window->font());
        const int letters = metrics.horizontalAdvance(
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        const int baseX = (letters / 26 + 1) / 2;
        const int baseY = metrics.height();
        const auto across = [&](int units) { return (units * baseX + 2) / 4; };
        const auto down = [&](int units) { return (units * baseY + 4) / 8; };
        EXPECT_EQ(window->size(), QSize(across(361), down(138)));

        for (const Case& c : cases) {
            const QRect expected(QPoint(across(c.units.left), down(c.units.top)),
                                 QPoint(across(c.units.right) - 1, down(c.units.bottom) - 1));
            EXPECT_EQ(Control(window, c.id)->geometry(), expected) << c.id;
        }
        // Start sits left of Close, both under the log box.
        EXPECT_LT(Control(window, IDC_START)->x(), Control(window, IDC_CLOSE)->x());
        EXPECT_GT(Control(window, IDC_CLOSE)->y(), Control(window, IDC_LOG)->geometry().bottom());
    });
}

TEST_F(Console, IconIsA32By32PictureInSixteenColours) {
    ASSERT_TRUE(dlg_.m_hIcon);
    HICON again = app_.LoadIcon(IDR_MAINFRAME);
    EXPECT_EQ(again, dlg_.m_hIcon);  // loaded once for the run
    EXPECT_EQ(app_.LoadIcon(999), nullptr);

    const ResourceBlob* blob = FindResourceA(&UpdateTalmoResources(), "#128", kIconResourceType);
    ASSERT_TRUE(blob);
    const QImage image = QImage::fromData(blob->data, static_cast<int>(blob->size), "XPM");
    EXPECT_EQ(image.size(), QSize(32, 32));
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0) colours.insert(image.pixel(x, y));
    EXPECT_LE(colours.size(), 16);
    EXPECT_GT(colours.size(), 1);
}

TEST_F(Console, MinimisedConsoleShowsItsIconCentred) {
    ASSERT_TRUE(dlg_.m_hIcon);
    const ResourceBlob* blob = FindResourceA(&UpdateTalmoResources(), "#128", kIconResourceType);
    ASSERT_TRUE(blob);
    const QImage icon = QImage::fromData(blob->data, static_cast<int>(blob->size), "XPM")
                            .convertToFormat(QImage::Format_ARGB32);
    Run([&](QWidget* window) {
        window->setWindowState(Qt::WindowMinimized);
        // The window's own painting, without its controls (hidden while minimised).
        QImage shown(window->size(), QImage::Format_ARGB32);
        shown.fill(Qt::black);
        window->render(&shown, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        const QPoint at((window->width() - 32 + 1) / 2, (window->height() - 32 + 1) / 2);
        int drawn = 0;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                if (qAlpha(icon.pixel(x, y)) == 0) continue;
                EXPECT_EQ(shown.pixel(at + QPoint(x, y)), icon.pixel(x, y)) << x << "," << y;
                ++drawn;
            }
        }
        EXPECT_GT(drawn, 0);
        // Around the icon the background is erased, not the controls.
        EXPECT_EQ(shown.pixelColor(at + QPoint(-40, 0)), window->palette().window().color());
        window->setWindowState(Qt::WindowNoState);
    });
}

// A console that nobody closes, under a watchdog of a tenth of a second.
INT_PTR RunUnattended() {
    TestConsole dlg;
    testsupport::ModalWatchdog watchdog(std::chrono::milliseconds(100));
    return dlg.DoModal();
}

TEST_F(Console, WatchdogEndsAConsoleThatNobodyCloses) {
    static INT_PTR result = 0;
    EXPECT_NONFATAL_FAILURE(result = RunUnattended(), "the watchdog ended it");
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(QApplication::activeModalWidget());
}

TEST(ConsoleResources, VersionBlock) {
    const VersionBlock* version = FindVersionBlock(&UpdateTalmoResources());
    ASSERT_TRUE(version);
    for (const WORD* numbers : {version->fileVersion, version->productVersion}) {
        EXPECT_EQ((std::vector<WORD>{numbers, numbers + 4}), (std::vector<WORD>{1, 0, 0, 1}));
    }
    EXPECT_EQ(version->language, 0x0409);
    EXPECT_EQ(version->codePage, 1252);
    const std::pair<const char*, const char*> strings[] = {
        {"CompanyName", "VORN"},
        {"FileDescription", "VORN TALMO Update Tool"},
        {"InternalName", "UpdateTalmo.exe"},
        {"OriginalFilename", "UpdateTalmo.exe"},
        {"ProductName", "VORN TALMO 2.0"},
        {"FileVersion", "1.0.0.1"},
        {"ProductVersion", "1.0.0.1"},
    };
    for (const auto& [key, value] : strings) {
        const char* found = FindVersionString(*version, key);
        ASSERT_TRUE(found) << key;
        EXPECT_STREQ(found, value) << key;
    }
}

TEST(ConsoleWithoutTemplate, DoModalReturnsMinusOne) {
    App();
    AfxSetResourceHandle(&UpdateTalmoResources());
    CDialog missing(999);
    EXPECT_EQ(missing.DoModal(), -1);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() || !QApplication::activeModalWidget());
}

}  // namespace
