#include "updater/update_console_dlg.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Each message is formatted into a buffer of this size: 1023 characters and the NUL.
constexpr std::size_t kMessageBufferSize = 1024;
constexpr char kOverflowText[] = "\r\nCAN'T DISPLAY MESSAGE... BUFFER OVERFLOW\r\n";
static_assert(sizeof kOverflowText - 1 == 44);

}  // namespace

CUpdateConsoleDlg::CUpdateConsoleDlg(CWnd* pParent) : CDialog(IDD, pParent) {
    // Tests of the log run without an application object, and so without an icon.
    if (CWinApp* app = AfxGetApp()) m_hIcon = app->LoadIcon(IDR_MAINFRAME);
}

CUpdateConsoleDlg::~CUpdateConsoleDlg() {
    // The console cannot close while a run goes on; a run without its end is joined.
    if (m_runThread.joinable()) m_runThread.join();
}

void CUpdateConsoleDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_LOG, m_editLog);
    DDX_Control(pDX, IDC_CLOSE, m_btnClose);
    DDX_Control(pDX, IDC_START, m_btnStart);
    DDX_Text(pDX, IDC_LOG, m_strLog);
}

int CUpdateConsoleDlg::LogPrintf(const char* format, ...) {
    char message[kMessageBufferSize];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    // A message that does not fit (or cannot be formatted) is not shown in part.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof message)
        std::memcpy(message, kOverflowText, sizeof kOverflowText);
    m_strLog += message;
    for (LogSink* sink : m_logSinks) sink->Write(message);
    UpdateData(FALSE);  // a failed refresh is caught up by the next one
    return 0;
}

int CUpdateConsoleDlg::ReportFailure(const char* message) {
    LogPrintf("\r\n\r\n%s\r\n", message);
    OfferClose();
    return 0;
}

void CUpdateConsoleDlg::OfferClose() {
    // A run on a thread of its own goes on after a step's failure (its own failure
    // block, the disconnects) and uses the window until it ends: Close waits for
    // OnRunFinished. m_bRunning changes only while no such thread runs.
    if (!m_bRunning) m_btnClose.EnableWindow(TRUE);
}
