// The application object on the system's own windows: its icons and the program
// entry with the system's message loop.
#include "window/application.h"

#include "platform/resource_module.h"

HICON CWinApp::LoadIcon(UINT nIDResource) const {
    return ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(nIDResource));
}

int AfxWinMain(HINSTANCE hInstance, int argc, char** argv) {
    CWinApp* app = AfxGetApp();
    if (!app) return 1;
    app->SetArguments(argc, argv);
    AfxSetResourceHandle(hInstance);
    app->m_hInstance = hInstance;
    if (app->InitInstance()) {
        MSG msg;
        while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
    }
    return app->ExitInstance();
}
