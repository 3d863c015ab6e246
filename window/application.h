// The dialog framework's application object and program entry.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

class CWnd;

// The application object. Exactly one exists; the program entry finds it with
// AfxGetApp, calls InitInstance and ends when it returns FALSE.
class CWinApp {
  public:
    explicit CWinApp(LPCSTR lpszAppName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance();
    // The program's exit status when InitInstance returns FALSE.
    virtual int ExitInstance();

    // Whether this run shows any window or box. The program entry asks once, after
    // the arguments are set and before InitInstance; a run that shows none sets up no
    // window toolkit and so needs no display.
    virtual BOOL UsesWindows() { return TRUE; }

    // The program's arguments after its own name, as the program entry received them
    // (the framework's command line, split as the runtime splits it).
    const std::vector<std::string>& Arguments() const { return m_arguments; }
    void SetArguments(int argc, char** argv);

    // Icon nIDResource of the program's resources; nullptr when there is none. The
    // icon stays valid for the whole run.
    HICON LoadIcon(UINT nIDResource) const;

    HINSTANCE m_hInstance = nullptr;
    LPCSTR m_pszAppName = nullptr;
    CWnd* m_pMainWnd = nullptr;

  private:
    std::vector<std::string> m_arguments;
};

CWinApp* AfxGetApp();

// The program entry of a dialog-framework program: sets up the toolkit and the
// application object for module hInstance and runs it. Returns the exit status.
int AfxWinMain(HINSTANCE hInstance, int argc, char** argv);
