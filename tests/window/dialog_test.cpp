#include "window/dialog.h"
#include "window/window_peer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// A dialog's window without a toolkit: its controls, and how its modal run ended.
class FakeDialogWindow : public FakeControl, public DialogPeer {
  public:
    WindowPeer* Control(int id) override { return id == kBox ? &box : nullptr; }
    void EndModal(int result) override { ended.push_back(result); }
    void SetText(const std::string& text) override { FakeControl::SetText(text); }
    std::string Text() const override { return FakeControl::Text(); }
    void SetEnabled(bool enabled) override { FakeControl::SetEnabled(enabled); }
    bool IsEnabled() const override { return FakeControl::IsEnabled(); }

    static constexpr int kBox = 10;
    FakeControl box;
    std::vector<int> ended;
};

class MappedDialog : public CDialog {
  public:
    MappedDialog() : CDialog(1) {}
    void OnPaint() { calls += "paint;"; }
    void OnGo() { calls += "go;"; }
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Control(pDX, FakeDialogWindow::kBox, box);
        DDX_Text(pDX, FakeDialogWindow::kBox, text);
    }
    std::string calls;
    CEdit box;
    CString text;

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(MappedDialog, CDialog)
ON_WM_PAINT()
ON_BN_CLICKED(5, &MappedDialog::OnGo)
END_MESSAGE_MAP()

WPARAM Command(int id) { return (static_cast<WPARAM>(BN_CLICKED) << 16) | static_cast<WPARAM>(id); }

TEST(MessageMap, RoutesToOwnHandlersThenToTheDialogsOkAndCancel) {
    MappedDialog dlg;
    FakeDialogWindow window;
    dlg.AttachDialog(&window);

    EXPECT_TRUE(dlg.SendMessage(WM_COMMAND, Command(5)));
    EXPECT_TRUE(dlg.SendMessage(WM_PAINT));
    EXPECT_EQ(dlg.calls, "go;paint;");
    EXPECT_FALSE(dlg.SendMessage(WM_COMMAND, Command(6)));  // nobody handles it
    EXPECT_FALSE(dlg.OnWndMsg(WM_COMMAND, 1 /* not a click */, 5));
    EXPECT_EQ(dlg.calls, "go;paint;");

    // OK reads the controls back into the members before it ends the run.
    window.box.SetText("typed");
    EXPECT_TRUE(dlg.SendMessage(WM_COMMAND, Command(IDOK)));
    EXPECT_STREQ(dlg.text, "typed");
    EXPECT_TRUE(dlg.SendMessage(WM_COMMAND, Command(IDCANCEL)));
    EXPECT_EQ(window.ended, (std::vector<int>{IDOK, IDCANCEL}));

    // Once the window goes, the bound control keeps what it showed.
    dlg.DetachWindows();
    EXPECT_EQ(dlg.box.Peer(), nullptr);
    EXPECT_STREQ(dlg.box.GetWindowText(), "typed");
    EXPECT_FALSE(dlg.UpdateData(FALSE));
}

// An edit box's window is handed the part added alone, never its whole text again;
// without a window the box keeps the text itself, as for SetWindowText.
TEST(CEdit, AppendTextHandsTheWindowThePartAlone) {
    CEdit box;
    box.AppendText("kept ");
    box.AppendText("alone\r\n");
    EXPECT_STREQ(box.GetWindowText(), "kept alone\r\n");

    FakeControl window;
    window.SetText("shown\r\n");
    box.Attach(&window);
    box.AppendText("one\r");
    box.AppendText("\ntwo\r\n");
    EXPECT_EQ(window.Text(), "shown\r\none\r\ntwo\r\n");
    EXPECT_EQ(window.appends, 2);
    EXPECT_EQ(window.textSets, 1);  // the test's own
    EXPECT_STREQ(box.GetWindowText(), "shown\r\none\r\ntwo\r\n");
}

TEST(CWnd, SetIconKeepsBigAndSmallApart) {
    CWnd wnd;
    auto* big = reinterpret_cast<HICON>(0x10);
    auto* small = reinterpret_cast<HICON>(0x20);
    EXPECT_EQ(wnd.SetIcon(big, TRUE), nullptr);
    EXPECT_EQ(wnd.SetIcon(small, FALSE), nullptr);
    EXPECT_EQ(wnd.SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(small)),
              reinterpret_cast<LRESULT>(big));
}

}  // namespace
