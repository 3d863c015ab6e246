// The update console: its message map, its controls and the log it shows, Start and
// the run on a thread of its own, opening, painting and the ways to close it.
#include "updater/update_console_dlg.h"

#include <string>

#include "run/update_run.h"
#include "window/application.h"

BEGIN_MESSAGE_MAP(CUpdateConsoleDlg, CDialog)
ON_WM_PAINT()
ON_BN_CLICKED(IDC_CLOSE, &CUpdateConsoleDlg::OnCloseButton)
ON_BN_CLICKED(IDC_START, &CUpdateConsoleDlg::OnStart)
ON_COMMAND(ID_RUN_FINISHED, &CUpdateConsoleDlg::OnRunFinished)
END_MESSAGE_MAP()

CUpdateConsoleDlg::CUpdateConsoleDlg(CWnd* pParent) : CDialog(IDD, pParent) {
    // Tests of the console run without an application object, and so without an icon.
    if (CWinApp* app = AfxGetApp()) m_hIcon = app->LoadIcon(IDR_MAINFRAME);
}

CUpdateConsoleDlg::~CUpdateConsoleDlg() {
    // The console cannot close while a run goes on; a run without its end is joined.
    if (m_runThread.joinable()) m_runThread.join();
}

void CUpdateConsoleDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_LOG, m_editLog);
    DDX_Control(pDX, IDC_CLOSE, m_btnClose);
    DDX_Control(pDX, IDC_START, m_btnStart);
    DDX_Text(pDX, IDC_LOG, m_log.Text());
}

void CUpdateConsoleDlg::ShowAdded(std::string_view message) {
    // The box shows the log as it stood when the window opened (the first exchange)
    // and grows by each message; without the window there is no box to grow.
    if (DialogWindow()) m_editLog.AppendText(message);
}

void CUpdateConsoleDlg::EnableClose() {
    // A run on a thread of its own goes on after a step's failure (its own failure
    // block, the disconnects) and uses the window until it ends: Close waits for
    // OnRunFinished. m_bRunning changes only while no such thread runs.
    if (!m_bRunning) m_btnClose.EnableWindow(TRUE);
}

void CUpdateConsoleDlg::OnStart() {
    m_btnClose.EnableWindow(FALSE);
    m_btnStart.EnableWindow(FALSE);

    // Off the window's thread, so that the window goes on answering (repainting,
    // scrolling, copying the log) through a slow statement; the run's log messages
    // and button changes reach the window in order all the same.
    if (!HasWindowThread()) {
        (void)RunUpdate({m_log, m_stop}, m_components);  // the log and the buttons say how it went
        return;
    }
    m_bRunning = true;
    BeginWaitCursor();
    m_runThread = std::thread([this] {
        (void)RunUpdate({m_log, m_stop}, m_components);  // the log and the buttons say how it went
        PostMessage(WM_COMMAND, ID_RUN_FINISHED);
    });
}

void CUpdateConsoleDlg::OnRunFinished() {
    if (m_runThread.joinable()) m_runThread.join();
    m_bRunning = false;
    m_btnClose.EnableWindow(TRUE);
    EndWaitCursor();
}

void CUpdateConsoleDlg::OnOK() {
    if (!m_bRunning) CDialog::OnOK();
}

void CUpdateConsoleDlg::OnCancel() {
    if (!m_bRunning) CDialog::OnCancel();
}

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
