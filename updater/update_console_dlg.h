// The update console: the one object that all of UpdateTalmo's work is done on.
// Its operations are defined where their work belongs: the log here, the install
// locations and the file pass in payload/, the database pass in database/.
#pragma once

#include "platform/dialog.h"
#include "platform/win32.h"

#include <sqltypes.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "payload/install_locations.h"
#include "resources/updatetalmo/resource.h"
#include "updater/log_sink.h"

class CUpdateConsoleDlg : public CDialog {
  public:
    explicit CUpdateConsoleDlg(CWnd* pParent = nullptr);
    ~CUpdateConsoleDlg() override;
    enum { IDD = IDD_UPDATETALMO_DIALOG };

    // Progress log. Appends the printf-formatted message and shows the whole log in
    // the log box at once. A message of more than 1023 characters is replaced by
    // the overflow text. Run-time text is only ever passed as the argument of "%s".
    // Always returns 0.
    int LogPrintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Writes the message as a failure block ("\r\n\r\n%s\r\n") and enables Close
    // (a run on a thread of its own enables it when it has ended). Always returns 0.
    int ReportFailure(const char* message);
    // Each message logged from now on also goes to the sink, as the log holds it and
    // in the order logged, after it is added to the log. The sink must outlive the
    // console's logging.
    void AddLogSink(LogSink* sink) { m_logSinks.push_back(sink); }

    // Sets m_bManagerInstalled from the Manager's "admin.conf".
    void DetectManager();

    // The handler of the Start button: disables both buttons and starts the update
    // run on a thread of its own, so that the window keeps answering while it works
    // (without a window of its own thread, the run happens before this returns).
    void OnStart();
    // The update run itself: the passes in their order, then the banner or the
    // failure. Its log messages and button changes reach the window in order. True
    // when every pass completed.
    [[nodiscard]] bool RunUpdate();
    // Asks the update run to stop; callable from any thread, the first call counts.
    // The statement in progress is cancelled (its step fails, a transaction is rolled
    // back), no further step begins (a file being replaced is finished first), and the
    // run ends as a failure whose log gives `why` in a line of its own before the
    // run's failure message.
    void RequestStop(const std::string& why);
    // Whether a stop has been asked for: each pass looks before each of its steps.
    bool StopRequested() const { return m_bStopRequested.load(std::memory_order_acquire); }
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

    // The passes of one component; true when the pass ran to its end, false when it
    // stopped at a failure that it has reported in the log, or at a stop (RequestStop).
    [[nodiscard]] bool UpdateComponentDatabase(ComponentKind kind);
    [[nodiscard]] bool RefreshComponentFiles(ComponentKind kind);

    // Reads the component's settings file; returns true on failure.
    [[nodiscard]] bool ReadConnectionSettings(ComponentKind kind, char (&dsn)[128],
                                              char (&user)[128], char (&password)[128]);
    // Writes one line per pending ODBC diagnostic record to the log.
    void DumpOdbcDiagnostics(SQLHENV hEnv, SQLHDBC hDbc, SQLHSTMT hStmt, const char* prefix);

    const CString& LogText() const { return m_strLog; }
    bool ManagerInstalled() const { return m_bManagerInstalled; }

  protected:
    void DoDataExchange(CDataExchange* pDX) override;
    // Enables Close where the run allows it now (see ReportFailure).
    void OfferClose();
    // Icons, the Manager probe and the title; the focus goes to Close.
    BOOL OnInitDialog() override;

    HICON m_hIcon = nullptr;
    bool m_bManagerInstalled = false;
    CEdit m_editLog;
    CButton m_btnClose;
    CButton m_btnStart;
    CString m_strLog;
    std::vector<LogSink*> m_logSinks;
    // Set on the window's thread while the update run works on m_runThread.
    bool m_bRunning = false;
    std::thread m_runThread;
    // Set by RequestStop from any thread; read by the run.
    std::atomic<bool> m_bStopRequested = false;
    std::mutex m_stopLock;
    std::string m_stopReason;  // guarded by m_stopLock

    DECLARE_MESSAGE_MAP()
};
