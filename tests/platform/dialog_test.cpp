#include "platform/dialog.h"

#include <gtest/gtest.h>

#include "tests/support/fake_dialog.h"

namespace {

using testsupport::FakeControl;

TEST(CWnd, KeepsStateWithoutAWindowAndDefersToOneOnceBound) {
    CButton button;
    EXPECT_TRUE(button.IsWindowEnabled());
    EXPECT_FALSE(button.EnableWindow(FALSE));  // was enabled
    EXPECT_FALSE(button.IsWindowEnabled());
    EXPECT_TRUE(button.EnableWindow(TRUE));  // was disabled

    FakeControl window;
    window.SetEnabled(false);
    window.SetText("Close");
    button.Attach(&window);
    EXPECT_FALSE(button.IsWindowEnabled());
    EXPECT_STREQ(button.GetWindowText(), "Close");
    button.EnableWindow(TRUE);
    EXPECT_TRUE(window.IsEnabled());

    EXPECT_EQ(button.Detach(), &window);
    window.SetEnabled(false);
    EXPECT_TRUE(button.IsWindowEnabled());  // keeps what the window showed when it let go
}

}  // namespace
