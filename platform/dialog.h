// The parts of the dialog framework that the console's log and run rely on:
// text, windows, buttons, edit boxes, dialogs and their data exchange.
//
// A window object works with or without a window behind it. Without one (before
// the dialog is shown, or in tests) it keeps its own text and enabled state; once
// bound to a window peer, the peer is the truth. The toolkit layer supplies the
// peers; tests may supply their own.
#pragma once

#include <map>
#include <string>

#include "platform/win32.h"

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

// What a window object needs of a real window.
class WindowPeer {
public:
    virtual ~WindowPeer() = default;
    virtual void SetText(const std::string& text) = 0;
    virtual std::string Text() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool IsEnabled() const = 0;
};

// A dialog's window: its own text and enabled state, and its controls by number.
class DialogPeer : public WindowPeer {
public:
    // The control of that number; nullptr when the dialog has none.
    virtual WindowPeer* Control(int id) = 0;
};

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

    // Binds the object to a window; the window's state then counts.
    void Attach(WindowPeer* peer) { peer_ = peer; }
    WindowPeer* Detach();
    WindowPeer* Peer() const { return peer_; }

private:
    WindowPeer* peer_ = nullptr;
    bool enabled_ = true;
    std::string text_;
};

class CButton : public CWnd {};
class CEdit : public CWnd {};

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

    // Runs the data exchange in one direction. Without a window it does nothing
    // and returns FALSE.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    // The window of control nID, or nullptr (no window, or no such control).
    WindowPeer* ControlPeer(int nID) const;

    // Binds the dialog object to its window (the toolkit layer, or a test).
    void AttachDialog(DialogPeer* peer);
    DialogPeer* DialogWindow() const { return dialog_; }

    UINT TemplateId() const { return m_nIDTemplate; }

protected:
    virtual void DoDataExchange(CDataExchange* pDX);

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;

private:
    DialogPeer* dialog_ = nullptr;
};

// Binds a control object to control nIDC of the dialog, on the first exchange only.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
// Moves the text of control nIDC to or from the string.
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
