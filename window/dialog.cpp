#include "window/dialog.h"

#include "window/window_peer.h"

BOOL CWnd::EnableWindow(BOOL bEnable) {
    const BOOL wasDisabled = IsWindowEnabled() ? FALSE : TRUE;
    enabled_ = bEnable != FALSE;
    if (WindowPeer* peer = peer_) {
        RunOnWindowThread([peer, enabled = enabled_] { peer->SetEnabled(enabled); });
    }
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const {
    return (peer_ && peer_->OnWindowThread() ? peer_->IsEnabled() : enabled_) ? TRUE : FALSE;
}

void CWnd::SetWindowText(LPCSTR lpszString) {
    text_ = lpszString ? lpszString : "";
    if (WindowPeer* peer = peer_) RunOnWindowThread([peer, text = text_] { peer->SetText(text); });
}

void CWnd::AppendWindowText(std::string_view text) {
    text_ += text;
    if (WindowPeer* peer = peer_)
        RunOnWindowThread([peer, added = std::string(text)] { peer->AppendText(added); });
}

CString CWnd::GetWindowText() const {
    return CString(peer_ && peer_->OnWindowThread() ? peer_->Text().c_str() : text_.c_str());
}

void CWnd::RunOnWindowThread(std::function<void()> task) {
    if (peer_ && !peer_->OnWindowThread()) {
        peer_->Post(std::move(task));
    } else {
        task();
    }
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!peer_) return FALSE;
    peer_->Post([this, message, wParam, lParam] { SendMessage(message, wParam, lParam); });
    return TRUE;
}

void CWnd::BeginWaitCursor() {
    if (WindowPeer* peer = peer_) RunOnWindowThread([peer] { peer->SetBusyPointer(true); });
}

void CWnd::EndWaitCursor() {
    if (WindowPeer* peer = peer_) RunOnWindowThread([peer] { peer->SetBusyPointer(false); });
}

WindowPeer* CWnd::Detach() {
    WindowPeer* peer = peer_;
    if (peer) {
        // Keep what the window showed, as the object's own state from now on.
        enabled_ = peer->IsEnabled();
        text_ = peer->Text();
    }
    peer_ = nullptr;
    return peer;
}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon) {
    HICON& slot = icons_[bBigIcon ? 1 : 0];
    HICON old = slot;
    slot = hIcon;
    if (peer_) peer_->SetIcon(hIcon, bBigIcon != FALSE);
    return old;
}

BOOL CWnd::IsIconic() const { return peer_ && peer_->IsIconic() ? TRUE : FALSE; }

void CWnd::GetClientRect(LPRECT lpRect) const {
    if (lpRect) *lpRect = peer_ ? peer_->ClientRect() : RECT{0, 0, 0, 0};
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SETICON:
            return reinterpret_cast<LRESULT>(
                SetIcon(reinterpret_cast<HICON>(lParam), wParam == ICON_BIG ? TRUE : FALSE));
        case WM_ICONERASEBKGND:
            if (peer_) peer_->EraseIconBackground(reinterpret_cast<HDC>(wParam));
            return 1;
        case WM_COMMAND:
            return OnWndMsg(WM_COMMAND, static_cast<UINT>((wParam >> 16) & 0xFFFF),
                            static_cast<UINT>(wParam & 0xFFFF));
        case WM_PAINT:
            return OnWndMsg(WM_PAINT, 0, 0);
        default:
            return 0;
    }
}

BOOL CWnd::OnWndMsg(UINT message, UINT nCode, UINT nID) {
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry && entry->nMessage; ++entry) {
            if (entry->nMessage != message) continue;
            if (message == WM_COMMAND && (entry->nCode != nCode || entry->nID != nID)) continue;
            (this->*entry->pfn)();
            return TRUE;
        }
    }
    return FALSE;
}

const AFX_MSGMAP* CWnd::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
    static const AFX_MSGMAP messageMap = {nullptr, entries};
    return &messageMap;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
    if (!dialog_) return FALSE;
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

BOOL CDialog::HasWindowThread() const { return dialog_ && dialog_->HasThread() ? TRUE : FALSE; }

WindowPeer* CDialog::ControlPeer(int nID) const {
    return dialog_ ? dialog_->Control(nID) : nullptr;
}

void CDialog::AttachDialog(DialogPeer* peer) {
    dialog_ = peer;
    Attach(peer);
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::EndDialog(int nResult) {
    m_nModalResult = nResult;
    if (DialogPeer* dialog = dialog_)
        RunOnWindowThread([dialog, nResult] { dialog->EndModal(nResult); });
}

void CDialog::MapDialogRect(LPRECT lpRect) const {
    if (lpRect && dialog_) dialog_->MapDialogRect(*lpRect);
}

BOOL CDialog::OnInitDialog() {
    // The first exchange binds the control objects and fills the controls.
    return UpdateData(FALSE);
}

void CDialog::OnOK() {
    UpdateData(TRUE);
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// Enter and Esc arrive as button clicks of IDOK and IDCANCEL, as the platform's
// dialog keyboard handling sends them.
BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_BN_CLICKED(IDOK, &CDialog::OnOK)
ON_BN_CLICKED(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

void CDialog::NoteBoundControl(CWnd* control) { bound_.push_back(control); }

void CDialog::DetachWindows() {
    for (CWnd* control : bound_) control->Detach();
    bound_.clear();
    dialog_ = nullptr;
    Detach();
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
    if (rControl.Peer()) return;
    if (WindowPeer* peer = pDX->m_pDlgWnd->ControlPeer(nIDC)) {
        rControl.Attach(peer);
        pDX->m_pDlgWnd->NoteBoundControl(&rControl);
    }
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
    if (!pDX->m_bSaveAndValidate) {
        DDX_Text(pDX, nIDC, value.str());
        return;
    }
    if (WindowPeer* peer = pDX->m_pDlgWnd->ControlPeer(nIDC)) value = peer->Text().c_str();
}

void DDX_Text(CDataExchange* pDX, int nIDC, const std::string& value) {
    WindowPeer* peer = pDX->m_pDlgWnd->ControlPeer(nIDC);
    if (!peer || pDX->m_bSaveAndValidate) return;
    if (peer->OnWindowThread()) {
        peer->SetText(value);
    } else {
        // The text as it is now: the caller may go on changing the string.
        peer->Post([peer, text = value] { peer->SetText(text); });
    }
}
