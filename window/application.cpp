// The application object's part that needs no toolkit; its icons and the program
// entry are the toolkit's (application_qt.cpp, application_win32.cpp).
#include "window/application.h"

namespace {

CWinApp* g_app = nullptr;

}  // namespace

CWinApp::CWinApp(LPCSTR lpszAppName) : m_pszAppName(lpszAppName) {
    if (!g_app) g_app = this;
}

CWinApp::~CWinApp() {
    if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return 0; }

void CWinApp::SetArguments(int argc, char** argv) {
    m_arguments.clear();
    for (int i = 1; i < argc && argv; ++i) m_arguments.emplace_back(argv[i] ? argv[i] : "");
}

CWinApp* AfxGetApp() { return g_app; }
