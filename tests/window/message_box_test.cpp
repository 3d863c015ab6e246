#include "window/message_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>

#include "tests/support/temp_dir.h"

namespace {

// Boxes are shown off screen unless the caller chose a platform.
const bool g_offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 0) == 0;

std::function<void(QMessageBox*)> g_onBox;

void RunOnBox() {
    QTimer::singleShot(0, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return RunOnBox();  // not shown yet
        g_onBox(box);
    });
}

// Runs `handle` on the next box once it shows. The first box of the process makes the
// application object, so the handler is then queued as that object is made.
void WhenBoxShows(std::function<void(QMessageBox*)> handle) {
    g_onBox = std::move(handle);
    if (QApplication::instance()) {
        RunOnBox();
    } else {
        qAddPreRoutine(RunOnBox);
    }
}

TEST(MessageBox, YesNoQuestionWithYesAsDefault) {
    WhenBoxShows([](QMessageBox* box) {
        EXPECT_EQ(box->windowTitle(), "Uninstalling Talmo");
        EXPECT_EQ(box->text(), "Go on?");
        EXPECT_EQ(box->icon(), QMessageBox::Question);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Yes));
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_EQ(MessageBoxA(nullptr, "Go on?", "Uninstalling Talmo", MB_ICONQUESTION | MB_YESNO),
              IDYES);
    EXPECT_NE(QApplication::instance(), nullptr);
}

TEST(MessageBox, OnlyYesAnswersYes) {
    const struct {
        const char* how;
        std::function<void(QMessageBox*)> answer;
    } cases[] = {
        {"No clicked", [](QMessageBox* box) { box->button(QMessageBox::No)->click(); }},
        {"Esc", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }},
        {"window closed", [](QMessageBox* box) { box->close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        WhenBoxShows(c.answer);
        EXPECT_EQ(MessageBoxA(nullptr, "Go on?", "Q", MB_ICONQUESTION | MB_YESNO), IDNO);
    }
}

TEST(MessageBox, ErrorBoxHasStopIconAndOk) {
    WhenBoxShows([](QMessageBox* box) {
        EXPECT_EQ(box->windowTitle(), "Error");
        EXPECT_EQ(box->text(), "Resource not found");
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_EQ(MessageBoxA(nullptr, "Resource not found", "Error", MB_ICONERROR | MB_OK), IDOK);
}

// Text and caption are the ANSI code page's, 1252, as in the console's windows: 0x80 is
// the euro sign and 0x93/0x94 the curly quotes, which Latin-1 would show as controls.
TEST(MessageBox, TextAndCaptionAreCodePage1252) {
    WhenBoxShows([](QMessageBox* box) {
        EXPECT_EQ(box->windowTitle(), QString::fromUtf8("\u20ac caption"));
        EXPECT_EQ(box->text(), QString::fromUtf8("\u201cquoted\u201d \u00e9"));
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_EQ(MessageBoxA(nullptr, "\x93quoted\x94 \xe9", "\x80 caption", MB_OK), IDOK);
}

TEST(MessageBox, UnsupportedRequestShowsNothing) {
    EXPECT_EQ(MessageBoxA(nullptr, "t", "c", 0x3u /* Yes/No/Cancel */), 0);
    EXPECT_EQ(MessageBoxA(reinterpret_cast<HWND>(1), "t", "c", MB_OK), 0);
}

TEST(MessageBoxDeathTest, NoDisplayEndsTheProgramWithOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testsupport::ScopedEnv platform("QT_QPA_PLATFORM", "xcb");
    testsupport::ScopedEnv display("DISPLAY", std::nullopt);
    testsupport::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    EXPECT_EXIT(MessageBoxA(nullptr, "Go on?", "Q", MB_ICONQUESTION | MB_YESNO),
                ::testing::ExitedWithCode(1), "cannot show a message box: no display");
}

}  // namespace
