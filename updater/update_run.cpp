// The update run: what pressing Start does.
#include "updater/update_console_dlg.h"

void CUpdateConsoleDlg::OnStart() {
    m_btnClose.EnableWindow(FALSE);
    m_btnStart.EnableWindow(FALSE);

    // Off the window's thread, so that the window goes on answering (repainting,
    // scrolling, copying the log) through a slow statement; the run's log messages
    // and button changes reach the window in order all the same.
    DialogPeer* window = DialogWindow();
    if (!window || !window->HasThread()) {
        (void)RunUpdate();  // the log and the buttons say how it went
        return;
    }
    m_bRunning = true;
    BeginWaitCursor();
    m_runThread = std::thread([this] {
        (void)RunUpdate();  // the log and the buttons say how it went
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

bool CUpdateConsoleDlg::RunUpdate() {
    // Both databases are brought up to date before any file is replaced.
    const char* failure = nullptr;
    if (!UpdateComponentDatabase(System)) {
        failure = "FAILED TO UPDATE SYSTEM DATABASE";
    } else if (m_bManagerInstalled && !UpdateComponentDatabase(Manager)) {
        failure = "FAILED TO UPDATE MANAGER DATABASE";
    } else if (!RefreshComponentFiles(System)) {
        failure = "FAILED TO UPDATE SYSTEM FILES";
    } else if (m_bManagerInstalled && !RefreshComponentFiles(Manager)) {
        failure = "FAILED TO UPDATE MANAGER FILES";
    }

    // Start stays disabled: a further run needs the program to be started again.
    if (failure) {
        ReportFailure(failure);
        return false;
    }
    OfferClose();
    LogPrintf("\r\n*************************************\r\n");
    LogPrintf("UPDATE PROCESS COMPLETED SUCCESSFULLY\r\n");
    LogPrintf("*************************************\r\n");
    return true;
}
