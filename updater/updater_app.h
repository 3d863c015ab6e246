// The application object of UpdateTalmo: shows the update console and ends, or, as
// its command line asks, runs the update unattended or checks what it would do. The
// unattended run and the check call the engine (run/) directly: no window, no icon.
#pragma once

#include <optional>
#include <string>

#include "updater/command_line.h"
#include "window/application.h"

class Components;
class LogFile;

class CUpdaterApp : public CWinApp {
  public:
    CUpdaterApp();
    ~CUpdaterApp() override;

    // Without arguments: runs the console modally, then returns FALSE so that the
    // program ends. While another UpdateTalmo runs on the same installation it says so
    // in a box instead, opens no console and touches nothing. The command line may ask
    // for an unattended run (/quiet), a log file (/log) or the pre-flight check
    // (/check); see updater/command_line.h. Always returns FALSE.
    BOOL InitInstance() override;
    // Releases the single-update guard. The exit status: 2 for a command line not
    // understood; 3 when an unattended run found another update running; 1 when the
    // program ended because another update was running or the guard could not be
    // taken, when the log file could not be opened, or when an unattended run or a
    // check failed; 4 when an unattended run completed, or a check found nothing in
    // the way, but the log file could not be written whole; otherwise the framework's.
    int ExitInstance() override;
    // Only the console, and the boxes of a windowed start, need a display.
    BOOL UsesWindows() override;

  private:
    // The command line, read from the arguments the first time it is asked for: the
    // program entry asks UsesWindows first on Linux, InitInstance first on Windows.
    const CommandLine& Options();
    // Says `text` to the person who started the program: on standard error (or, for
    // help, output), or in a box where windowed programs speak so and neither /quiet
    // nor /check was asked for (both are run where nobody may see a box).
    void Tell(const std::string& text, bool failure);
    // A run with root's rights in an installation that another account controls takes
    // on that account (platform/account.h), after opening the log file, before anything
    // of the installation is touched, the update's guard included. False after saying
    // why when it cannot: the program then ends, touching nothing.
    bool ActAsInstallationOwner(LogFile& log);
    // The version from the version block, with what the build carries instead of
    // Talmo's own files in brackets where it does: as /?, the log and the check show it.
    std::string ShownVersion() const;
    // Opens the log file of /log, unless there is none or it is open already; false
    // after saying why.
    bool OpenLog(LogFile& log);
    // Writes the header of this program's entry in the log file.
    void BeginLogEntry(LogFile& log, const Components& components);
    int RunWindowed(LogFile& log);
    int RunQuiet(LogFile& log);
    int RunCheck(LogFile& log);

    HANDLE m_hUpdateMutex = nullptr;  // held from start to end: one update at a time
    int m_nExitCode = 0;
    std::optional<CommandLine> m_options;  // read by Options()
};

extern CUpdaterApp theApp;
