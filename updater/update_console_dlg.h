// The update console: the window that shows the progress log and runs the update when
// Start is pressed. It is a view of its log (LogView): the run (run/update_run.h)
// writes the log, and the console shows it and offers Close; everything else of an
// update is the engine's.
#pragma once

#include "platform/win32.h"
#include "window/dialog.h"

#include <string>
#include <string_view>
#include <thread>

#include "log/progress_log.h"
#include "log/stop_request.h"
#include "resources/updatetalmo/resource.h"
#include "run/update_run.h"

class CUpdateConsoleDlg : public CDialog, public LogView {
  public:
    explicit CUpdateConsoleDlg(CWnd* pParent = nullptr);
    ~CUpdateConsoleDlg() override;
    enum { IDD = IDD_UPDATETALMO_DIALOG };

    // The console's progress log, which its log box shows. Messages logged from any
    // thread reach the box in the order logged.
    ProgressLog& Log() { return m_log; }
    const std::string& LogText() const { return m_log.Text(); }

    // The handler of the Start button: disables both buttons and starts the update
    // run on a thread of its own, so that the window keeps answering while it works
    // (without a window of its own thread, the run happens before this returns).
    // The run's log messages and button changes reach the window in order.
    void OnStart();
    // The run's thread has ended: the console takes orders again, and Close is enabled.
    void OnRunFinished();
    // Enter and Esc (and a close request) end the console, except while a run goes on.
    void OnOK() override;
    void OnCancel() override;
    bool RunInProgress() const { return m_bRunning; }
    // Ends the console with result 0, except while a run goes on.
    void OnCloseButton();
    // Draws the icon while the console is minimised; otherwise the framework paints.
    void OnPaint();

    // The components that the run found as the console opened (its title names them),
    // on which Start runs the update.
    const Components& ComponentsFound() const { return m_components; }

    // LogView: the log box shows each message at its end, and Close is enabled where
    // the run allows it now (a run on a thread of its own enables it when it has ended).
    void ShowAdded(std::string_view message) override;
    void EnableClose() override;

  protected:
    void DoDataExchange(CDataExchange* pDX) override;
    // Icons, the components found and the title; the focus goes to Close.
    BOOL OnInitDialog() override;

    HICON m_hIcon = nullptr;
    Components m_components;
    CEdit m_editLog;
    CButton m_btnClose;
    CButton m_btnStart;
    ProgressLog m_log{this};
    // Never asked for in the console: its run ends by itself.
    StopRequest m_stop;
    // Set on the window's thread while the update run works on m_runThread.
    bool m_bRunning = false;
    std::thread m_runThread;

    DECLARE_MESSAGE_MAP()
};
