#include "updater/updater_app.h"

#include "updater/update_console_dlg.h"

CUpdaterApp theApp;

CUpdaterApp::CUpdaterApp() = default;

CUpdaterApp::~CUpdaterApp() = default;

BOOL CUpdaterApp::InitInstance() {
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
