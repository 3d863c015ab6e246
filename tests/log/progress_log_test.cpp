// The progress log: the 1024-byte rule, failure blocks, the sinks and the view, with
// a view that records what it is told.
#include "log/progress_log.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/failure_block.h"
#include "tests/support/recording_view.h"

namespace {

using testsupport::RecordingView;

const std::string kOverflow = "\r\nCAN'T DISPLAY MESSAGE... BUFFER OVERFLOW\r\n";

class ProgressLogTest : public ::testing::Test {
  protected:
    std::string Log() const { return log_.Text(); }

    RecordingView view_;
    ProgressLog log_{&view_};
};

TEST_F(ProgressLogTest, MessageBufferBoundaries) {
    struct Case {
        std::size_t length;
        bool fits;
    } cases[] = {{0, true}, {1, true}, {1023, true}, {1024, false}, {5000, false}};
    std::string expected;
    for (const Case& c : cases) {
        const std::string message(c.length, 'x');
        log_.LogPrintf("%s", message.c_str());
        expected += c.fits ? message : kOverflow;
        log_.LogPrintf("next\r\n");  // the log goes on normally after an overflow
        expected += "next\r\n";
        EXPECT_EQ(Log(), expected) << c.length;
    }
    EXPECT_EQ(view_.shown, expected);
}

TEST_F(ProgressLogTest, FailureBlockBoundariesAndCloseOffered) {
    struct Case {
        std::size_t length;
        bool fits;
    } cases[] = {{1017, true}, {1018, false}};
    for (const Case& c : cases) {
        RecordingView view;
        ProgressLog log(&view);
        log.LogPrintf("step\r\n");
        EXPECT_EQ(view.closeOffers, 0) << c.length;

        const std::string message(c.length, 'm');
        log.ReportFailure(message.c_str());
        EXPECT_EQ(log.Text(),
                  "step\r\n" + (c.fits ? testsupport::FailureBlock(message) : kOverflow))
            << c.length;
        EXPECT_EQ(view.closeOffers, 1) << c.length;
        EXPECT_EQ(view.shown, log.Text());
    }
}

TEST_F(ProgressLogTest, TextArrivesAsFormattedAndNothingMore) {
    log_.LogPrintf("100%% done");
    log_.LogPrintf(" | %s | ", "LIKE '%value%s%' 50%");  // run-time text is never a format
    log_.LogPrintf("*** Updating %12s Database ***\r\n", "SYSTEM");
    log_.LogPrintf("bare\n");
    log_.LogPrintf("(%s)(%d)\r\n", "TALMO", 225992);
    EXPECT_EQ(Log(),
              "100% done | LIKE '%value%s%' 50% | *** Updating       SYSTEM Database ***\r\n"
              "bare\n(TALMO)(225992)\r\n");
    EXPECT_EQ(view_.shown, Log());
}

TEST_F(ProgressLogTest, EveryMessageShowsTheWholeLogOnce) {
    log_.LogPrintf("first\r\n");
    const int before = view_.shows;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-zero-length"
    log_.LogPrintf("");  // appends nothing, still shows
#pragma GCC diagnostic pop
    EXPECT_EQ(view_.shows, before + 1);
    EXPECT_EQ(view_.shown, "first\r\n");
    EXPECT_EQ(view_.closeOffers, 0);
}

TEST_F(ProgressLogTest, FailureBlocksKeepCallOrder) {
    log_.LogPrintf("U (images\\SplashScreen.jpg) ");
    log_.ReportFailure("FATAL ERRORL: Can't open the file for writing ");
    log_.ReportFailure("FAILED TO UPDATE SYSTEM FILES");
    EXPECT_EQ(Log(),
              "U (images\\SplashScreen.jpg) \r\n\r\nFATAL ERRORL: Can't open the file for writing "
              "\r\n\r\n\r\nFAILED TO UPDATE SYSTEM FILES\r\n");
    EXPECT_EQ(view_.shown, Log());
    EXPECT_EQ(view_.closeOffers, 2);
}

// Each sink gets each message whole, in the order logged, after the text holds it and
// before the view shows it; a log without a view keeps its text all the same.
TEST(ProgressLogSinks, EachMessageInOrderThenShown) {
    struct Recorder : LogSink {
        const ProgressLog* log = nullptr;
        const RecordingView* view = nullptr;
        std::vector<std::string> messages;
        void Write(std::string_view message) override {
            messages.emplace_back(message);
            EXPECT_TRUE(log->Text().ends_with(message));
            if (view) {
                EXPECT_FALSE(view->shown.ends_with(message)) << "shown before written";
            }
        }
    };
    RecordingView view;
    for (RecordingView* shown : {&view, static_cast<RecordingView*>(nullptr)}) {
        ProgressLog log(shown);
        Recorder first, second;
        first.log = second.log = &log;
        first.view = second.view = shown;
        log.AddSink(&first);
        log.LogPrintf("one\r\n");
        log.AddSink(&second);  // from the next message on
        log.LogPrintf("%s", std::string(2000, 'x').c_str());
        log.ReportFailure("failed");
        log.OfferClose();
        EXPECT_EQ(first.messages, (std::vector<std::string>{"one\r\n", kOverflow,
                                                            testsupport::FailureBlock("failed")}));
        EXPECT_EQ(second.messages,
                  (std::vector<std::string>{kOverflow, testsupport::FailureBlock("failed")}));
        EXPECT_EQ(log.Text(), "one\r\n" + kOverflow + testsupport::FailureBlock("failed"));
    }
    EXPECT_EQ(view.closeOffers, 2);
}

}  // namespace
