// The dialog framework as the programs use it: text, windows, buttons, edit boxes,
// dialogs, their data exchange and their message maps.
//
// A window object works with or without a window behind it. Without one (before
// the dialog is shown, or in tests) it keeps its own text and enabled state; once
// bound to a window peer (window/window_peer.h, what a toolkit implements), the peer
// is the truth. The toolkit's files of this folder supply the peers; tests may supply
// their own.
//
// What needs a real window is the toolkit's: CDialog::DoModal, CPaintDC and
// GetSystemMetrics here, CWinApp::LoadIcon and AfxWinMain (window/application.h).
// Everything else works without it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/win32.h"
#include "window/dialog_host.h"

// A growable 8-bit string in the ANSI code page.
class CString {
  public:
    CString() = default;
    CString(LPCSTR text) : text_(text ? text : "") {}  // NOLINT: converts like its namesake
    CString& operator+=(LPCSTR text) {
        if (text) text_ += text;
        return *this;
    }
    CString& operator=(LPCSTR text) {
        text_ = text ? text : "";
        return *this;
    }
    int GetLength() const { return static_cast<int>(text_.size()); }
    bool IsEmpty() const { return text_.empty(); }
    LPCSTR GetString() const { return text_.c_str(); }
    operator LPCSTR() const { return text_.c_str(); }  // NOLINT: converts like its namesake
    const std::string& str() const { return text_; }

  private:
    std::string text_;
};

class CWnd;
class DialogPeer;
class WindowPeer;

// Message maps: which handler a window object runs for a message, found by walking
// from the object's own map to its base classes' maps.
using AFX_PMSG = void (CWnd::*)();

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;  // WM_PAINT, WM_COMMAND; 0 ends the map
    UINT nCode;     // notification code of WM_COMMAND (BN_CLICKED)
    UINT nID;       // command or control number of WM_COMMAND
    AFX_PMSG pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                     \
  protected:                                      \
    static const AFX_MSGMAP* GetThisMessageMap(); \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                        \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                 \
        using ThisClass = theClass;                                                   \
        using TheBaseClass = baseClass;                                               \
        static_assert(std::is_class_v<ThisClass>);                                    \
        static const AFX_MSGMAP_ENTRY entries[] = {
#define END_MESSAGE_MAP()                                                             \
    { 0, 0, 0, nullptr }                                                              \
    }                                                                                 \
    ;                                                                                 \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, entries}; \
    return &messageMap;                                                               \
    }

#define ON_WM_PAINT() {WM_PAINT, 0, 0, static_cast<AFX_PMSG>(&ThisClass::OnPaint)},
#define ON_COMMAND(id, memberFxn) {WM_COMMAND, 0, (id), static_cast<AFX_PMSG>(memberFxn)},
#define ON_BN_CLICKED(id, memberFxn) \
    {WM_COMMAND, BN_CLICKED, (id), static_cast<AFX_PMSG>(memberFxn)},

// A window object. Any thread may call it: the calls reach the window on its own
// thread, in the order they were made; a thread other than the window's reads what
// the object was last told rather than the window itself.
class CWnd {
  public:
    CWnd() = default;
    virtual ~CWnd() = default;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // Returns nonzero when the window was disabled before the call.
    BOOL EnableWindow(BOOL bEnable = TRUE);
    BOOL IsWindowEnabled() const;
    void SetWindowText(LPCSTR lpszString);
    CString GetWindowText() const;

    // Sets the window's big (bBigIcon) or small icon; returns the one it had.
    HICON SetIcon(HICON hIcon, BOOL bBigIcon);
    BOOL IsIconic() const;
    void GetClientRect(LPRECT lpRect) const;
    // WM_SETICON, WM_ICONERASEBKGND (wParam: the painting context) and WM_COMMAND
    // (wParam: code in the high word, number in the low word) reach the window or
    // its message map; anything else is answered with 0.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // Queues the message for the window's thread, which hands it to SendMessage after
    // the messages queued before it. Any thread may post. FALSE without a window.
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // The pointer that says work goes on, over the window until EndWaitCursor.
    void BeginWaitCursor();
    void EndWaitCursor();

    // Runs the handler that the message map names for the message. Returns FALSE
    // when no map entry takes it.
    BOOL OnWndMsg(UINT message, UINT nCode, UINT nID);

    // Binds the object to a window; the window's state then counts.
    void Attach(WindowPeer* peer) { peer_ = peer; }
    WindowPeer* Detach();
    WindowPeer* Peer() const { return peer_; }

    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;

    // Painting left to the window itself.
    void OnPaint() {}

  protected:
    // Runs the task at once on the window's thread (or without a window), and queues
    // it for that thread from any other, so that a window's changes keep their order
    // whichever thread makes them.
    void RunOnWindowThread(std::function<void()> task);
    // Adds the text at the end of the window's text, as SetWindowText of the whole would
    // show it, without handing the whole over again.
    void AppendWindowText(std::string_view text);

  private:
    HICON icons_[2] = {nullptr, nullptr};  // small, big
    WindowPeer* peer_ = nullptr;
    bool enabled_ = true;
    std::string text_;
};

class CButton : public CWnd {};

class CEdit : public CWnd {
  public:
    // Adds the text at the end of the box's text, whichever thread calls, in one step: a
    // selection at the end replaced by the text (EM_SETSEL, EM_REPLACESEL), after which
    // the box shows what SetWindowText of its whole text would. A box that shows a
    // growing log is given each new part alone.
    void AppendText(std::string_view text) { AppendWindowText(text); }
};

class CDialog;

class CDataExchange {
  public:
    CDataExchange(CDialog* pDlgWnd, BOOL bSaveAndValidate)
        : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
    BOOL m_bSaveAndValidate;  // TRUE: controls to members; FALSE: members to controls
    CDialog* m_pDlgWnd;
};

class CDialog : public CWnd {
  public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr)
        : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

    // Builds the window from template m_nIDTemplate of the resource module, runs it
    // until EndDialog, destroys it and returns the end result; -1 when the window
    // cannot be created (no template, no display).
    INT_PTR DoModal();
    // Ends the modal run with nResult.
    void EndDialog(int nResult);
    // Converts a rectangle from the dialog's units to pixels, from the metrics of
    // the dialog's font; unchanged while there is no window.
    void MapDialogRect(LPRECT lpRect) const;

    // Called once the window and its controls exist, before it is shown: the first
    // exchange from members to controls. TRUE lets the focus go to the first control
    // in tab order.
    virtual BOOL OnInitDialog();
    // Enter where no button takes it: controls to members, then ends with IDOK.
    virtual void OnOK();
    // Esc: ends with IDCANCEL.
    virtual void OnCancel();

    // Runs the data exchange in one direction. Without a window it does nothing
    // and returns FALSE.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    // The window of control nID, or nullptr (no window, or no such control).
    WindowPeer* ControlPeer(int nID) const;

    // Binds the dialog object to its window (the toolkit layer, or a test).
    void AttachDialog(DialogPeer* peer);
    DialogPeer* DialogWindow() const { return dialog_; }
    // Whether the dialog has a window that runs on a thread of its own, which goes on
    // handling its events while other threads work: FALSE without a window, or with a
    // stand-in that has no thread.
    BOOL HasWindowThread() const;

    UINT TemplateId() const { return m_nIDTemplate; }

    // Unbinds every control object bound by DDX_Control (each keeps what its window
    // showed) and the dialog object itself; the window is about to go.
    void DetachWindows();
    // Called by DDX_Control for each control object it binds.
    void NoteBoundControl(CWnd* control);

  protected:
    virtual void DoDataExchange(CDataExchange* pDX);

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;
    int m_nModalResult = -1;

    DECLARE_MESSAGE_MAP()

  private:
    DialogPeer* dialog_ = nullptr;
    std::vector<CWnd*> bound_;
};

// A painting context of one window for one paint; it draws only while the window is
// painting itself, and is an empty context otherwise.
class CPaintDC {
  public:
    explicit CPaintDC(CWnd* pWnd);
    // Ends the painting on Win32; nothing to do on Qt.
    ~CPaintDC();  // NOLINT(performance-trivially-destructible)
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

    HDC GetSafeHdc() const { return hdc_; }
    BOOL DrawIcon(int x, int y, HICON hIcon);

  private:
    HDC hdc_ = nullptr;
    // The window and the state of a paint begun on Win32; the Qt layer paints without.
    [[maybe_unused]] HWND hwnd_ = nullptr;
    [[maybe_unused]] PAINTSTRUCT paint_{};
};

// Binds a control object to control nIDC of the dialog, on the first exchange only.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
// Moves the text of control nIDC to or from the string.
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
// Shows the text in control nIDC: a text that the dialog shows and never takes back
// (the update console's log, owned by the log itself), passed without a copy on the
// window's thread.
void DDX_Text(CDataExchange* pDX, int nIDC, const std::string& value);
