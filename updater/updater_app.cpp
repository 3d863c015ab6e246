#include "updater/updater_app.h"

#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "updater/update_console_dlg.h"

namespace {

// Machine-wide, as the installation is: one update of Talmo at a time.
constexpr char kUpdateMutexName[] = "Global\\VORNTALMO.UpdateTalmo";

}  // namespace

CUpdaterApp theApp;

CUpdaterApp::CUpdaterApp() = default;

CUpdaterApp::~CUpdaterApp() = default;

BOOL CUpdaterApp::InitInstance() {
    // Only a mutex that exists already stops the program. When the guard cannot be
    // had at all (on Linux: no Wine prefix, so no installation to protect, or a lock
    // file that cannot be made), the update goes on unguarded, as it always could.
    m_nExitCode = 0;
    m_hUpdateMutex = CreateMutexA(nullptr, FALSE, kUpdateMutexName);
    if (m_hUpdateMutex && GetLastError() == ERROR_ALREADY_EXISTS) {
        MessageBoxA(nullptr, "An update of Talmo is already running.", "Update Talmo",
                    MB_OK | MB_ICONWARNING);
        m_nExitCode = 1;
        return FALSE;
    }

    InitCommonControls();
    CWinApp::InitInstance();

    auto* dlg = new CUpdateConsoleDlg(nullptr);
    m_pMainWnd = dlg;
    // How the console was closed does not matter: every way ends the program alike.
    dlg->DoModal();
    delete dlg;
    m_pMainWnd = nullptr;

    return FALSE;
}

int CUpdaterApp::ExitInstance() {
    const int status = CWinApp::ExitInstance();
    if (m_hUpdateMutex) {
        // Nothing to do if it fails: the guard goes with the process anyway.
        (void)CloseHandle(m_hUpdateMutex);
        m_hUpdateMutex = nullptr;
    }
    return m_nExitCode != 0 ? m_nExitCode : status;
}
