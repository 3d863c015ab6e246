// The dialog framework's windows on the Win32 dialog manager: a dialog is made by
// DialogBoxParamA from its template in the program's resources, the control objects
// are bound to the controls' window handles, WM_COMMAND goes through the message map,
// and Esc and Enter arrive from the dialog manager as IDCANCEL and IDOK.
#include "window/dialog.h"

#include "platform/resource_module.h"
#include "window/task_queue.h"
#include "window/window_peer.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace {

// The message that wakes a dialog's thread for the tasks other threads handed it.
constexpr UINT kRunTasksMessage = WM_APP + 0x7A1;

bool OnThreadOf(HWND hwnd) {
    return ::GetWindowThreadProcessId(hwnd, nullptr) == ::GetCurrentThreadId();
}

// A window handle as the framework's objects see it; its tasks go through the queue
// of the dialog it belongs to.
class HwndPeer : public WindowPeer {
  public:
    HwndPeer(HWND hwnd, HWND dialog, TaskQueue& tasks)
        : hwnd_(hwnd), dialog_(dialog), tasks_(tasks) {}

    void SetText(const std::string& text) override {
        ::SetWindowTextA(hwnd_, text.c_str());
        // Shown at once: the caller may be a handler that keeps the loop waiting.
        ::UpdateWindow(hwnd_);
    }
    std::string Text() const override {
        std::string text(static_cast<std::size_t>(::GetWindowTextLengthA(hwnd_)) + 1, '\0');
        text.resize(static_cast<std::size_t>(
            ::GetWindowTextA(hwnd_, text.data(), static_cast<int>(text.size()))));
        return text;
    }
    void SetEnabled(bool enabled) override {
        // A control disabled while it has the keyboard focus takes the focus with it
        // and gives it to nobody: the keyboard would do nothing in the window until a
        // click. The focus moves on to the next control first, as with Tab.
        if (!enabled && hwnd_ != dialog_ && ::GetFocus() == hwnd_)
            ::SendMessageA(dialog_, WM_NEXTDLGCTL, 0, FALSE);
        ::EnableWindow(hwnd_, enabled ? TRUE : FALSE);
    }
    bool IsEnabled() const override { return ::IsWindowEnabled(hwnd_) != FALSE; }
    void AppendText(const std::string& text) override {
        if (!IsEditBox()) {
            WindowPeer::AppendText(text);
            return;
        }
        // The new part replaces an empty selection at the end, with no text limit (the
        // default would refuse what goes beyond it). Then the box shows what setting its
        // whole text showed: the caret at the start, scrolled to the top. It is drawn
        // once, when done, and at once: the caller may be a handler that keeps the loop
        // waiting.
        ::SendMessageA(hwnd_, EM_SETLIMITTEXT, 0, 0);
        ::SendMessageA(hwnd_, WM_SETREDRAW, FALSE, 0);
        const LRESULT end = ::SendMessageA(hwnd_, WM_GETTEXTLENGTH, 0, 0);
        ::SendMessageA(hwnd_, EM_SETSEL, static_cast<WPARAM>(end), end);
        ::SendMessageA(hwnd_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
        ::SendMessageA(hwnd_, EM_SETSEL, 0, 0);
        ::SendMessageA(hwnd_, EM_SCROLLCARET, 0, 0);
        ::SendMessageA(hwnd_, WM_SETREDRAW, TRUE, 0);
        ::InvalidateRect(hwnd_, nullptr, TRUE);
        ::UpdateWindow(hwnd_);
    }
    bool HasThread() const override { return true; }
    bool OnWindowThread() const override { return OnThreadOf(hwnd_); }
    void Post(std::function<void()> task) override { tasks_.Post(std::move(task)); }

    HWND Handle() const { return hwnd_; }

  protected:
    bool IsEditBox() const {
        char name[8] = {};
        return ::GetClassNameA(hwnd_, name, sizeof name) > 0 && ::lstrcmpiA(name, "Edit") == 0;
    }

    HWND hwnd_;
    HWND dialog_;
    TaskQueue& tasks_;
};

class Win32Dialog final : public DialogPeer {
  public:
    // Every control gets its peer now, so that the map is only read afterwards, from
    // any thread. Posting the wake message is the only call the queue makes to the window.
    explicit Win32Dialog(HWND hwnd)
        : tasks_([hwnd] { return ::PostMessageA(hwnd, kRunTasksMessage, 0, 0) != FALSE; }),
          window_(hwnd, hwnd, tasks_) {
        for (HWND child = ::GetWindow(hwnd, GW_CHILD); child;
             child = ::GetWindow(child, GW_HWNDNEXT)) {
            const int id = ::GetDlgCtrlID(child);
            controls_.emplace(id, std::make_unique<HwndPeer>(child, hwnd, tasks_));
        }
    }

    // WindowPeer
    void SetText(const std::string& text) override { window_.SetText(text); }
    std::string Text() const override { return window_.Text(); }
    void SetEnabled(bool enabled) override { window_.SetEnabled(enabled); }
    bool IsEnabled() const override { return window_.IsEnabled(); }
    void SetIcon(HICON icon, bool big) override {
        ::SendMessageA(Handle(), WM_SETICON, big ? ICON_BIG : ICON_SMALL,
                       reinterpret_cast<LPARAM>(icon));
    }
    bool IsIconic() const override { return ::IsIconic(Handle()) != FALSE; }
    RECT ClientRect() const override {
        RECT rect{0, 0, 0, 0};
        ::GetClientRect(Handle(), &rect);
        return rect;
    }
    void EraseIconBackground(HDC dc) override {
        ::DefWindowProcA(Handle(), WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    }
    void SetBusyPointer(bool busy) override {
        busy_ = busy;
        // The pointer changes now if it is over the window, not at its next move.
        POINT at;
        if (!::GetCursorPos(&at)) return;
        HWND under = ::WindowFromPoint(at);
        if (under == Handle() || ::IsChild(Handle(), under))
            ::SetCursor(::LoadCursorA(nullptr, busy ? IDC_APPSTARTING : IDC_ARROW));
    }
    bool HasThread() const override { return true; }
    bool OnWindowThread() const override { return window_.OnWindowThread(); }
    void Post(std::function<void()> task) override { window_.Post(std::move(task)); }

    // DialogPeer
    WindowPeer* Control(int id) override {
        auto found = controls_.find(id);
        return found == controls_.end() ? nullptr : found->second.get();
    }
    void EndModal(int result) override { ::EndDialog(Handle(), result); }
    void MapDialogRect(RECT& rect) const override { ::MapDialogRect(Handle(), &rect); }

    HWND Handle() const { return window_.Handle(); }
    bool Busy() const { return busy_; }
    void RunTasks() { tasks_.Drain(); }

  private:
    TaskQueue tasks_;
    HwndPeer window_;
    std::map<int, std::unique_ptr<HwndPeer>> controls_;
    bool busy_ = false;
};

// What one modal run of a dialog object keeps: the object and its window.
struct ModalRun {
    CDialog* dialog;
    std::unique_ptr<Win32Dialog> window;
};

// Centred on the screen's work area, as the framework places a dialog whose template
// neither places nor centres it.
void CentreOnScreen(HWND hwnd) {
    RECT window{}, area{};
    if (!::GetWindowRect(hwnd, &window) || !::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0))
        return;
    const int x = area.left + (area.right - area.left - (window.right - window.left)) / 2;
    const int y = area.top + (area.bottom - area.top - (window.bottom - window.top)) / 2;
    ::SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* run = reinterpret_cast<ModalRun*>(lParam);
        ::SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
        run->window = std::make_unique<Win32Dialog>(hwnd);
        run->dialog->AttachDialog(run->window.get());
        const BOOL focusFirst = run->dialog->OnInitDialog();
        const DWORD style = static_cast<DWORD>(::GetWindowLongA(hwnd, GWL_STYLE));
        if (!(style & (DS_CENTER | DS_CENTERMOUSE))) CentreOnScreen(hwnd);
        // TRUE lets the dialog manager give the focus to the first control in tab order.
        return focusFirst;
    }
    auto* run = reinterpret_cast<ModalRun*>(::GetWindowLongPtrA(hwnd, DWLP_USER));
    if (!run || !run->window) return FALSE;
    switch (message) {
        case kRunTasksMessage:
            run->window->RunTasks();
            return TRUE;
        case WM_SETCURSOR:
            // The busy pointer over the whole window, its controls included.
            if (!run->window->Busy()) return FALSE;
            ::SetCursor(::LoadCursorA(nullptr, IDC_APPSTARTING));
            ::SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, TRUE);
            return TRUE;
        case WM_COMMAND:
            return run->dialog->OnWndMsg(WM_COMMAND, HIWORD(wParam), LOWORD(wParam));
        case WM_PAINT:
            run->dialog->OnWndMsg(WM_PAINT, 0, 0);
            // A handler that painted has validated the window; otherwise the dialog
            // manager paints it.
            return ::GetUpdateRect(hwnd, nullptr, FALSE) ? FALSE : TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

INT_PTR CDialog::DoModal() {
    ModalRun run{this, nullptr};
    m_nModalResult = -1;
    auto* owner = dynamic_cast<Win32Dialog*>(m_pParentWnd ? m_pParentWnd->Peer() : nullptr);
    HWND parent = owner ? owner->Handle() : nullptr;
    const INT_PTR result =
        ::DialogBoxParamA(AfxGetResourceHandle(), MAKEINTRESOURCEA(m_nIDTemplate), parent,
                          DialogProc, reinterpret_cast<LPARAM>(&run));
    DetachWindows();
    return result;
}

CPaintDC::CPaintDC(CWnd* pWnd) {
    auto* window = dynamic_cast<Win32Dialog*>(pWnd ? pWnd->Peer() : nullptr);
    if (!window) return;
    hwnd_ = window->Handle();
    hdc_ = ::BeginPaint(hwnd_, &paint_);
}

CPaintDC::~CPaintDC() {
    if (hwnd_) ::EndPaint(hwnd_, &paint_);
}

BOOL CPaintDC::DrawIcon(int x, int y, HICON hIcon) {
    return hdc_ && hIcon ? ::DrawIcon(hdc_, x, y, hIcon) : FALSE;
}
