// The application object of UpdateTalmo: shows the update console and ends.
#pragma once

#include "platform/dialog.h"

class CUpdaterApp : public CWinApp {
public:
    CUpdaterApp();
    ~CUpdaterApp() override;

    // Runs the console modally, then returns FALSE so that the program ends. While
    // another UpdateTalmo runs on the same installation it says so in a box instead,
    // opens no console and touches nothing.
    BOOL InitInstance() override;
    // Releases the single-update guard. The exit status: 1 when the program ended
    // because another update was running, otherwise the framework's.
    int ExitInstance() override;

private:
    HANDLE m_hUpdateMutex = nullptr;  // held from start to end: one update at a time
    int m_nExitCode = 0;
};

extern CUpdaterApp theApp;
