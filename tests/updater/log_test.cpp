#include <gtest/gtest.h>

#include <string>

#include "tests/support/failure_block.h"
#include "tests/support/fake_dialog.h"
#include "updater/update_console_dlg.h"

namespace {

using testsupport::FakeDialog;

const std::string kOverflow = "\r\nCAN'T DISPLAY MESSAGE... BUFFER OVERFLOW\r\n";

class ProgressLog : public ::testing::Test {
  protected:
    void SetUp() override { dlg_.AttachDialog(&window_); }

    std::string Log() const { return dlg_.LogText().str(); }
    std::string Box() { return window_.At(IDC_LOG).Text(); }

    FakeDialog window_{IDC_CLOSE, IDC_START, IDC_LOG};
    CUpdateConsoleDlg dlg_;
};

TEST_F(ProgressLog, MessageBufferBoundaries) {
    struct Case {
        std::size_t length;
        bool fits;
    } cases[] = {{0, true}, {1, true}, {1023, true}, {1024, false}, {5000, false}};
    std::string expected;
    for (const Case& c : cases) {
        const std::string message(c.length, 'x');
        dlg_.LogPrintf("%s", message.c_str());
        expected += c.fits ? message : kOverflow;
        dlg_.LogPrintf("next\r\n");  // the log goes on normally after an overflow
        expected += "next\r\n";
        EXPECT_EQ(Log(), expected) << c.length;
    }
    EXPECT_EQ(Box(), expected);
}

TEST_F(ProgressLog, FailureBlockBoundariesAndCloseEnabled) {
    struct Case {
        std::size_t length;
        bool fits;
    } cases[] = {{1017, true}, {1018, false}};
    for (const Case& c : cases) {
        CUpdateConsoleDlg dlg;
        FakeDialog window{IDC_CLOSE, IDC_START, IDC_LOG};
        dlg.AttachDialog(&window);
        dlg.LogPrintf("step\r\n");
        window.At(IDC_CLOSE).SetEnabled(false);

        const std::string message(c.length, 'm');
        dlg.ReportFailure(message.c_str());
        EXPECT_EQ(dlg.LogText().str(),
                  "step\r\n" + (c.fits ? testsupport::FailureBlock(message) : kOverflow))
            << c.length;
        EXPECT_TRUE(window.At(IDC_CLOSE).IsEnabled()) << c.length;
        EXPECT_EQ(window.At(IDC_LOG).Text(), dlg.LogText().str());
    }
}

TEST_F(ProgressLog, TextArrivesAsFormattedAndNothingMore) {
    dlg_.LogPrintf("100%% done");
    dlg_.LogPrintf(" | %s | ", "LIKE '%value%s%' 50%");  // run-time text is never a format
    dlg_.LogPrintf("*** Updating %12s Database ***\r\n", "SYSTEM");
    dlg_.LogPrintf("bare\n");
    dlg_.LogPrintf("(%s)(%d)\r\n", "TALMO", 225992);
    EXPECT_EQ(Log(),
              "100% done | LIKE '%value%s%' 50% | *** Updating       SYSTEM Database ***\r\n"
              "bare\n(TALMO)(225992)\r\n");
    EXPECT_EQ(Box(), Log());
}

TEST_F(ProgressLog, EveryCallRefreshesTheWholeBox) {
    dlg_.LogPrintf("first\r\n");
    const int before = window_.At(IDC_LOG).textSets;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-zero-length"
    dlg_.LogPrintf("");  // appends nothing, still refreshes
#pragma GCC diagnostic pop
    EXPECT_EQ(window_.At(IDC_LOG).textSets, before + 1);
    EXPECT_EQ(Box(), "first\r\n");
}

TEST_F(ProgressLog, FailureBlocksKeepCallOrder) {
    dlg_.LogPrintf("U (images\\SplashScreen.jpg) ");
    dlg_.ReportFailure("FATAL ERRORL: Can't open the file for writing ");
    dlg_.ReportFailure("FAILED TO UPDATE SYSTEM FILES");
    EXPECT_EQ(Log(),
              "U (images\\SplashScreen.jpg) \r\n\r\nFATAL ERRORL: Can't open the file for writing "
              "\r\n\r\n\r\nFAILED TO UPDATE SYSTEM FILES\r\n");
    EXPECT_EQ(Box(), Log());
}

// The console's buttons, for the tests that drive it without a window.
class ConsoleWithoutWindow : public CUpdateConsoleDlg {
  public:
    using CUpdateConsoleDlg::m_btnClose;
    using CUpdateConsoleDlg::m_btnStart;
};

TEST(ProgressLogWithoutWindow, KeepsTextAndButtonState) {
    ConsoleWithoutWindow dlg;
    // As a run leaves them when it begins.
    dlg.m_btnStart.EnableWindow(FALSE);
    dlg.m_btnClose.EnableWindow(FALSE);
    dlg.LogPrintf("%s", "kept");
    dlg.ReportFailure("failed");
    EXPECT_STREQ(dlg.LogText(), "kept\r\n\r\nfailed\r\n");
    EXPECT_TRUE(dlg.m_btnClose.IsWindowEnabled());   // a failure lets the user close
    EXPECT_FALSE(dlg.m_btnStart.IsWindowEnabled());  // and never start again
}

}  // namespace
