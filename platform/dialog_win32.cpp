// The dialog framework's windows on the Win32 dialog manager: a dialog is made by
// DialogBoxParamA from its template in the program's resources, the control objects
// are bound to the controls' window handles, WM_COMMAND goes through the message map,
// and Esc and Enter arrive from the dialog manager as IDCANCEL and IDOK.
#include "platform/dialog.h"
#include "platform/resource_module.h"

#include <map>
#include <memory>
#include <string>

namespace {

// A window handle as the framework's objects see it.
class HwndPeer : public WindowPeer {
public:
    explicit HwndPeer(HWND hwnd) : hwnd_(hwnd) {}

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
    void SetEnabled(bool enabled) override { ::EnableWindow(hwnd_, enabled ? TRUE : FALSE); }
    bool IsEnabled() const override { return ::IsWindowEnabled(hwnd_) != FALSE; }

    HWND Handle() const { return hwnd_; }

protected:
    HWND hwnd_;
};

class Win32Dialog final : public DialogPeer {
public:
    explicit Win32Dialog(HWND hwnd) : window_(hwnd) {}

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

    // DialogPeer
    WindowPeer* Control(int id) override {
        auto found = controls_.find(id);
        if (found != controls_.end()) return found->second.get();
        HWND control = ::GetDlgItem(Handle(), id);
        if (!control) return nullptr;
        return (controls_[id] = std::make_unique<HwndPeer>(control)).get();
    }
    void EndModal(int result) override { ::EndDialog(Handle(), result); }
    void MapDialogRect(RECT& rect) const override { ::MapDialogRect(Handle(), &rect); }

    HWND Handle() const { return window_.Handle(); }

private:
    HwndPeer window_;
    std::map<int, std::unique_ptr<HwndPeer>> controls_;
};

// What one modal run of a dialog object keeps: the object and its window.
struct ModalRun {
    CDialog* dialog;
    std::unique_ptr<Win32Dialog> window;
};

INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* run = reinterpret_cast<ModalRun*>(lParam);
        ::SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
        run->window = std::make_unique<Win32Dialog>(hwnd);
        run->dialog->AttachDialog(run->window.get());
        // TRUE lets the dialog manager give the focus to the first control in tab order.
        return run->dialog->OnInitDialog();
    }
    auto* run = reinterpret_cast<ModalRun*>(::GetWindowLongPtrA(hwnd, DWLP_USER));
    if (!run || !run->window) return FALSE;
    switch (message) {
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

HICON CWinApp::LoadIcon(UINT nIDResource) const {
    return ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(nIDResource));
}

int AfxWinMain(HINSTANCE hInstance, int, char**) {
    CWinApp* app = AfxGetApp();
    if (!app) return 1;
    AfxSetResourceHandle(hInstance);
    app->m_hInstance = hInstance;
    if (app->InitInstance()) {
        MSG msg;
        while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
    }
    return app->ExitInstance();
}
