// The application object of UpdateTalmo: shows the update console and ends.
#pragma once

#include "platform/dialog.h"

class CUpdaterApp : public CWinApp {
public:
    CUpdaterApp();
    ~CUpdaterApp() override;

    // Runs the console modally, then returns FALSE so that the program ends.
    BOOL InitInstance() override;
};

extern CUpdaterApp theApp;
