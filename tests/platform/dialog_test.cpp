#include "platform/dialog.h"

#include <gtest/gtest.h>

namespace {

class FakeControl : public WindowPeer {
public:
    void SetText(const std::string& text) override { text_ = text; }
    std::string Text() const override { return text_; }
    void SetEnabled(bool enabled) override { enabled_ = enabled; }
    bool IsEnabled() const override { return enabled_; }

private:
    std::string text_;
    bool enabled_ = true;
};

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
