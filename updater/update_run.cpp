// The update run: what pressing Start does.
#include "updater/update_console_dlg.h"

void CUpdateConsoleDlg::OnStart() {
    m_btnClose.EnableWindow(FALSE);
    m_btnStart.EnableWindow(FALSE);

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
        return;
    }
    m_btnClose.EnableWindow(TRUE);
    LogPrintf("\r\n*************************************\r\n");
    LogPrintf("UPDATE PROCESS COMPLETED SUCCESSFULLY\r\n");
    LogPrintf("*************************************\r\n");
}
