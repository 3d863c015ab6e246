// The update run: what pressing Start does.
#include "updater/update_console_dlg.h"

#include "database/odbc_connection.h"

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

void CUpdateConsoleDlg::RequestStop(const std::string& why) {
    {
        std::lock_guard<std::mutex> lock(m_stopLock);
        if (m_bStopRequested.load(std::memory_order_relaxed)) return;
        m_stopReason = why;
        m_bStopRequested.store(true, std::memory_order_release);
    }
    CancelStatement();
}

bool CUpdateConsoleDlg::RunUpdate() {
    // Both databases are brought up to date before any file is replaced. After a stop
    // no pass begins: the run fails as the pass that was due.
    const char* failure = nullptr;
    if (StopRequested() || !UpdateComponentDatabase(System)) {
        failure = "FAILED TO UPDATE SYSTEM DATABASE";
    } else if (m_bManagerInstalled && (StopRequested() || !UpdateComponentDatabase(Manager))) {
        failure = "FAILED TO UPDATE MANAGER DATABASE";
    } else if (StopRequested() || !RefreshComponentFiles(System)) {
        failure = "FAILED TO UPDATE SYSTEM FILES";
    } else if (m_bManagerInstalled && (StopRequested() || !RefreshComponentFiles(Manager))) {
        failure = "FAILED TO UPDATE MANAGER FILES";
    }

    // Start stays disabled: a further run needs the program to be started again.
    if (failure) {
        if (StopRequested()) {
            std::string why;
            {
                std::lock_guard<std::mutex> lock(m_stopLock);
                why = m_stopReason;
            }
            LogPrintf("%s\r\n", why.c_str());
        }
        ReportFailure(failure);
        return false;
    }
    OfferClose();
    LogPrintf("\r\n*************************************\r\n");
    LogPrintf("UPDATE PROCESS COMPLETED SUCCESSFULLY\r\n");
    LogPrintf("*************************************\r\n");
    return true;
}
