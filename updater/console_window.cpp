// The console window: its message map, opening, painting and the Close button.
#include "updater/update_console_dlg.h"

#include <string>

BEGIN_MESSAGE_MAP(CUpdateConsoleDlg, CDialog)
ON_WM_PAINT()
ON_BN_CLICKED(IDC_CLOSE, &CUpdateConsoleDlg::OnCloseButton)
ON_BN_CLICKED(IDC_START, &CUpdateConsoleDlg::OnStart)
ON_COMMAND(ID_RUN_FINISHED, &CUpdateConsoleDlg::OnRunFinished)
END_MESSAGE_MAP()

BOOL CUpdateConsoleDlg::OnInitDialog() {
    CDialog::OnInitDialog();  // binds the controls; the steps below run regardless

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    // Found once: the title keeps what was found while the console is open, and Start
    // updates those components.
    m_components = Components::Find();
    SetWindowText(("Update Talmo [" + std::string(m_components.Names()) + "]").c_str());
    return TRUE;
}

void CUpdateConsoleDlg::OnPaint() {
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);

    const int cxIcon = GetSystemMetrics(SM_CXICON);
    const int cyIcon = GetSystemMetrics(SM_CYICON);
    RECT rect;
    GetClientRect(&rect);
    const int x = (rect.right - rect.left - cxIcon + 1) / 2;
    const int y = (rect.bottom - rect.top - cyIcon + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
}

void CUpdateConsoleDlg::OnCloseButton() {
    // Never while the run goes on: it still uses the console and its controls.
    if (!m_bRunning) EndDialog(0);
}
