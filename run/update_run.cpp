#include "run/update_run.h"

#include <cstdio>
#include <cstdlib>

#include "database/odbc_connection.h"
#include "database/procedure_refresh.h"
#include "files/file_refresh.h"
#include "installation/manager_probe.h"
#include "log/progress_log.h"
#include "log/stop_request.h"
#include "run/last_update.h"

namespace {

constexpr char kSystemDatabase[] = "FAILED TO UPDATE SYSTEM DATABASE";
constexpr char kManagerDatabase[] = "FAILED TO UPDATE MANAGER DATABASE";
constexpr char kSystemFiles[] = "FAILED TO UPDATE SYSTEM FILES";
constexpr char kManagerFiles[] = "FAILED TO UPDATE MANAGER FILES";

}  // namespace

Components Components::Find() { return Components(DetectManager()); }

void RequestStop(StopRequest& stop, const std::string& why) {
    if (stop.Request(why)) stop.CancelStatement();
}

void EndStoppedRunNow(const PassContext& pass) {
    ProgressLog& log = pass.log;
    const StopRequest& stop = pass.stop;
    log.LogPrintf("%s\r\n", stop.Reason().c_str());
    log.LogPrintf(
        "STOPPED: the database gave no answer within %d seconds of the stop; the update "
        "ended without it\r\n",
        static_cast<int>(kStopGrace.count()));
    const std::string atStake = stop.AtStake();
    if (!atStake.empty()) log.LogPrintf("%s", atStake.c_str());
    const char* failure = stop.FailureOfThePassInHand();
    log.ReportFailure(failure ? failure : kSystemDatabase);  // which syncs the log
    std::fflush(stdout);
    std::_Exit(1);
}

bool RunUpdate(const PassContext& pass, const Components& components) {
    ProgressLog& log = pass.log;
    const StopRequest& stop = pass.stop;
    // Both databases are brought up to date before any file is replaced. After a stop
    // no pass begins: the run fails as the pass that was due. Each pass's lines are on
    // the disk before the next pass begins.
    // A pass that begins is the one a stop that cannot wait fails the run as.
    auto runPass = [&](const char* failure, bool (*run)(const PassContext&, ComponentKind),
                       ComponentKind kind) {
        stop.SetFailureOfThePassInHand(failure);
        const bool completed = run(pass, kind);
        log.Sync();
        return completed;
    };
    const char* failure = nullptr;
    if (stop.Requested() || !runPass(kSystemDatabase, UpdateComponentDatabase, System)) {
        failure = kSystemDatabase;
    } else if (components.ManagerInstalled() &&
               (stop.Requested() || !runPass(kManagerDatabase, UpdateComponentDatabase, Manager))) {
        failure = kManagerDatabase;
    } else if (stop.Requested() || !runPass(kSystemFiles, RefreshComponentFiles, System)) {
        failure = kSystemFiles;
    } else if (components.ManagerInstalled() &&
               (stop.Requested() || !runPass(kManagerFiles, RefreshComponentFiles, Manager))) {
        failure = kManagerFiles;
    }
    stop.SetFailureOfThePassInHand(nullptr);

    // Start stays disabled: a further run needs the program to be started again.
    if (failure) {
        if (stop.Requested()) log.LogPrintf("%s\r\n", stop.Reason().c_str());
        log.ReportFailure(failure);  // which syncs its block
        return false;
    }
    log.OfferClose();
    log.LogPrintf("\r\n*************************************\r\n");
    log.LogPrintf("UPDATE PROCESS COMPLETED SUCCESSFULLY\r\n");
    log.LogPrintf("*************************************\r\n");
    log.Sync();
    // What the installation now holds, for the check of a later start; a record that
    // cannot be written leaves the next check to say an update would start.
    (void)RecordCompleteUpdate();
    return true;
}
