#include "platform/dialog.h"

BOOL CWnd::EnableWindow(BOOL bEnable) {
    const BOOL wasDisabled = IsWindowEnabled() ? FALSE : TRUE;
    enabled_ = bEnable != FALSE;
    if (peer_) peer_->SetEnabled(enabled_);
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const {
    return (peer_ ? peer_->IsEnabled() : enabled_) ? TRUE : FALSE;
}

void CWnd::SetWindowText(LPCSTR lpszString) {
    text_ = lpszString ? lpszString : "";
    if (peer_) peer_->SetText(text_);
}

CString CWnd::GetWindowText() const {
    return CString(peer_ ? peer_->Text().c_str() : text_.c_str());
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

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
    if (!dialog_) return FALSE;
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

WindowPeer* CDialog::ControlPeer(int nID) const { return dialog_ ? dialog_->Control(nID) : nullptr; }

void CDialog::AttachDialog(DialogPeer* peer) {
    dialog_ = peer;
    Attach(peer);
}

void CDialog::DoDataExchange(CDataExchange*) {}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
    if (rControl.Peer()) return;
    if (WindowPeer* peer = pDX->m_pDlgWnd->ControlPeer(nIDC)) rControl.Attach(peer);
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
    WindowPeer* peer = pDX->m_pDlgWnd->ControlPeer(nIDC);
    if (!peer) return;
    if (pDX->m_bSaveAndValidate) {
        value = peer->Text().c_str();
    } else {
        peer->SetText(value.str());
    }
}
