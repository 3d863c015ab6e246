// The update run: what pressing Start does, for every front end (the console, the
// unattended run). Both databases are brought up to date before any file is replaced;
// the first pass that fails ends the run.
#pragma once

#include <string>

#include "log/pass_context.h"

class StopRequest;

// The guard that each update takes, machine-wide as the installation is: one update
// of Talmo at a time (CreateAdminMutexA: on Windows a mutex that only administrators and
// SYSTEM can take; on Linux a lock file in the Wine prefix).
inline constexpr char kUpdateMutexName[] = "Global\\VORNTALMO.UpdateTalmo";

// The Talmo components that an update of this machine works on: Talmo System always,
// Talmo Manager where its probe finds it (installation/manager_probe.h). Found by the
// run, once, as an update is offered (the console opens) or begins; the run and the
// check (run/preflight_check.h) work on what was found, and what a front end shows of
// it (the console's title, the log file's header) is the same finding.
class Components {
  public:
    // Asks the installation now.
    [[nodiscard]] static Components Find();
    // Talmo System alone: what a console that has not looked yet holds.
    Components() = default;

    bool ManagerInstalled() const { return manager_; }
    // "SYSTEM", or "SYSTEM and MANAGER".
    const char* Names() const { return manager_ ? "SYSTEM and MANAGER" : "SYSTEM"; }

  private:
    explicit Components(bool manager) : manager_(manager) {}
    bool manager_ = false;
};

// The passes in their order (System's database, Manager's when the components include
// it, System's files, Manager's), then the banner, or the failure of the pass that
// failed or was due when a stop came (after a line with the stop's reason). Close is
// offered either way. True when every pass completed.
[[nodiscard]] bool RunUpdate(const PassContext& pass, const Components& components);

// Ends the program at once, for a run that was stopped and still waits on a database
// that answers neither its statement nor the cancel (run/run_stopper.h): writes the
// stop's reason, what the database step had at stake and the run's failure message for
// the pass in hand to the log, syncs its sinks, and ends the program with exit status
// 1, running nothing of the program's own ending.
[[noreturn]] void EndStoppedRunNow(const PassContext& pass);

// Asks the update run to stop; callable from any thread, the first call counts. The
// statement in progress is cancelled (its step fails, a transaction is rolled back),
// no further step begins (a file being replaced is finished first), and the run ends
// as a failure whose log gives `why` in a line of its own before the run's failure
// message.
void RequestStop(StopRequest& stop, const std::string& why);
