#include "updater/updater_app.h"

#include <cstdio>
#include <mutex>

#include "installation/install_locations.h"
#include "log/check_report.h"
#include "log/log_sink.h"
#include "log/progress_log.h"
#include "log/stop_request.h"
#include "platform/account.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "platform/sync.h"
#include "platform/termination.h"
#include "resources/store.h"
#include "run/preflight_check.h"
#include "run/run_stopper.h"
#include "run/update_run.h"
#include "updater/update_console_dlg.h"
#include "window/message_box.h"

namespace {

constexpr char kProgramName[] = "UpdateTalmo";
constexpr char kAlreadyRunning[] = "An update of Talmo is already running.";

// The log line of a run stopped by a request to end the program.
std::string StopLineForRequest(const char* name) {
    return std::string("STOPPED: the update was asked to end (") + name + ")";
}

}  // namespace

CUpdaterApp theApp;

CUpdaterApp::CUpdaterApp() = default;

CUpdaterApp::~CUpdaterApp() = default;

const CommandLine& CUpdaterApp::Options() {
    if (!m_options) m_options = ParseCommandLine(Arguments());
    return *m_options;
}

BOOL CUpdaterApp::UsesWindows() {
    // A usage text is a box only where windowed programs speak in boxes.
    const CommandLine& options = Options();
    if (options.OpensConsole()) return TRUE;
    return !options.quiet && !options.check && MessagesGoToBoxes() ? TRUE : FALSE;
}

void CUpdaterApp::Tell(const std::string& text, bool failure) {
    if (!Options().quiet && !Options().check && MessagesGoToBoxes()) {
        MessageBoxA(nullptr, text.c_str(), "Update Talmo",
                    MB_OK | (failure ? MB_ICONERROR : MB_ICONINFORMATION));
        return;
    }
    std::fputs(text.c_str(), failure ? stderr : stdout);
    if (!text.empty() && text.back() != '\n') std::fputc('\n', failure ? stderr : stdout);
    std::fflush(failure ? stderr : stdout);
}

BOOL CUpdaterApp::InitInstance() {
    m_nExitCode = 0;
    const CommandLine& options = Options();
    if (!options.OpensConsole()) AttachParentConsole();
    if (!options.error.empty()) {
        Tell(std::string(kProgramName) + ": " + options.error + "\n\n" + UsageText(), true);
        m_nExitCode = kExitUsage;
        return FALSE;
    }
    if (options.help) {
        Tell(HelpText(ShownVersion()), false);
        return FALSE;
    }
    LogFile log;
    if (!ActAsInstallationOwner(log)) {
        m_nExitCode = 1;
        return FALSE;
    }
    if (options.check) {
        m_nExitCode = RunCheck(log);
        return FALSE;
    }

    // A mutex that exists already stops the program. So does a guard that cannot be
    // had for any other reason: two updates could then run at once. Only where there
    // is nothing to guard (on Linux: no Wine prefix, so no installation) does the
    // update go on without it.
    m_hUpdateMutex = CreateAdminMutexA(kUpdateMutexName);
    const DWORD guard = GetLastError();
    if (!m_hUpdateMutex && guard != ERROR_PATH_NOT_FOUND) {
        const std::string text = "The update lock " + MutexLocation(kUpdateMutexName) +
                                 " cannot be taken: " + MutexErrorText(guard) +
                                 ". No update can run until it can.";
        if (options.quiet) {
            Tell(std::string(kProgramName) + ": " + text, true);
        } else {
            MessageBoxA(nullptr, text.c_str(), "Update Talmo", MB_OK | MB_ICONERROR);
        }
        m_nExitCode = 1;
        return FALSE;
    }
    if (m_hUpdateMutex && guard == ERROR_ALREADY_EXISTS) {
        if (options.quiet) {
            // The running update owns the installation and its log: nothing else is
            // written, the status says it.
            Tell(std::string(kProgramName) + ": " + kAlreadyRunning, true);
            m_nExitCode = kExitAlreadyRunning;
        } else {
            MessageBoxA(nullptr, kAlreadyRunning, "Update Talmo", MB_OK | MB_ICONWARNING);
            m_nExitCode = 1;
        }
        return FALSE;
    }

    m_nExitCode = options.quiet ? RunQuiet(log) : RunWindowed(log);
    return FALSE;
}

std::string CUpdaterApp::ShownVersion() const {
    return VersionWithNote(ModuleFileVersion(m_hInstance), m_hInstance);
}

bool CUpdaterApp::ActAsInstallationOwner(LogFile& log) {
    DWORD account = 0;
    if (!FindInstallationAccount(InstallationFolders(), &account)) return true;
    // The log file is the administrator's, in a folder where the installation's account
    // may not write: it is opened first, and stays open for the run.
    if (!OpenLog(log)) return false;
    std::string why;
    if (BecomeAccount(account, &why)) return true;
    Tell(std::string(kProgramName) + ": cannot work as the account " + std::to_string(account) +
             " that the installation belongs to: " + why,
         true);
    return false;
}

bool CUpdaterApp::OpenLog(LogFile& log) {
    if (Options().logFile.empty() || log.IsOpen()) return true;
    std::string why;
    if (log.Open(Options().logFile, &why)) return true;
    Tell(std::string(kProgramName) + ": cannot open the log file " + Options().logFile + ": " + why,
         true);
    return false;
}

void CUpdaterApp::BeginLogEntry(LogFile& log, const Components& components) {
    log.WriteHeader(kProgramName, ShownVersion().c_str(), components.Names());
}

int CUpdaterApp::RunWindowed(LogFile& log) {
    InitCommonControls();
    CWinApp::InitInstance();

    auto* dlg = new CUpdateConsoleDlg(nullptr);
    if (!Options().logFile.empty()) {
        if (!OpenLog(log)) {
            delete dlg;
            return 1;
        }
        log.ClaimForUpdate();
        // The header names what the console's title will: the console finds the
        // components again as it opens, as it always did.
        BeginLogEntry(log, Components::Find());
        dlg->Log().AddSink(&log);
    }
    m_pMainWnd = dlg;
    // How the console was closed does not matter: every way ends the program alike.
    dlg->DoModal();
    delete dlg;
    m_pMainWnd = nullptr;
    // A log file that could not be kept whole was said on standard error.
    (void)log.Close();
    return 0;
}

int CUpdaterApp::RunQuiet(LogFile& log) {
    // The run that Start makes, with no window: standard output takes the log box's
    // place.
    const Components components = Components::Find();
    ProgressLog progress;
    if (!Options().logFile.empty()) {
        if (!OpenLog(log)) return 1;
        log.ClaimForUpdate();
        BeginLogEntry(log, components);
        progress.AddSink(&log);
    }
    StreamLogSink output(stdout);
    progress.AddSink(&output);
    StopRequest stop;
    // A scheduler's stop, Ctrl+C or the terminal going away stops the run as its time
    // limit does: it ends whole, saying why. Taken first, before any thread is made.
    std::mutex stopperLock;
    RunStopper* stopping = nullptr;  // guarded by stopperLock
    const TerminationRequests termination([&](const char* name) {
        const std::string why = StopLineForRequest(name);
        const std::lock_guard<std::mutex> lock(stopperLock);
        if (stopping) {
            stopping->Stop(why);
        } else {
            RequestStop(stop, why);  // the stopper looks for it as it begins
        }
    });
    bool completed;
    {
        RunStopper stopper(progress, stop, Options().timeoutSeconds);
        {
            const std::lock_guard<std::mutex> lock(stopperLock);
            stopping = &stopper;
        }
        completed = RunUpdate({progress, stop}, components);
        const std::lock_guard<std::mutex> lock(stopperLock);
        stopping = nullptr;
    }
    output.Finish();
    const bool logKept = log.Close();
    if (!completed) return 1;
    return logKept ? 0 : kExitLogIncomplete;
}

int CUpdaterApp::RunCheck(LogFile& log) {
    // The log file's header names what the check looks at.
    const Components components = Components::Find();
    CheckReport report;
    StreamLogSink output(stdout);
    report.AddSink(&output);
    if (!Options().logFile.empty()) {
        if (!OpenLog(log)) return 1;
        if (log.ClaimedByAnUpdate()) {
            // Its entry must stay whole: the report goes to standard output alone. Said
            // on standard error, never in a box: a check is often run unattended.
            (void)log.Close();
            std::fprintf(stderr,
                         "%s: the log file %s is the log of the update running now; this "
                         "report goes to standard output only\n",
                         kProgramName, Options().logFile.c_str());
            std::fflush(stderr);
        } else {
            BeginLogEntry(log, components);
            report.AddSink(&log);
        }
    }
    const bool clean = CheckUpdate(report, components, kProgramName, ShownVersion().c_str());
    output.Finish();
    const bool logKept = log.Close();
    if (!clean) return 1;
    return logKept ? 0 : kExitLogIncomplete;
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
