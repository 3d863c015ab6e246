#include "run/update_run.h"

#include "database/odbc_connection.h"
#include "database/procedure_refresh.h"
#include "log/progress_log.h"
#include "log/stop_request.h"
#include "payload/file_refresh.h"

void RequestStop(StopRequest& stop, const std::string& why) {
    if (stop.Request(why)) CancelStatement();
}

bool RunUpdate(ProgressLog& log, const StopRequest& stop, bool managerInstalled) {
    // Both databases are brought up to date before any file is replaced. After a stop
    // no pass begins: the run fails as the pass that was due.
    const char* failure = nullptr;
    if (stop.Requested() || !UpdateComponentDatabase(log, stop, System)) {
        failure = "FAILED TO UPDATE SYSTEM DATABASE";
    } else if (managerInstalled &&
               (stop.Requested() || !UpdateComponentDatabase(log, stop, Manager))) {
        failure = "FAILED TO UPDATE MANAGER DATABASE";
    } else if (stop.Requested() || !RefreshComponentFiles(log, stop, System)) {
        failure = "FAILED TO UPDATE SYSTEM FILES";
    } else if (managerInstalled &&
               (stop.Requested() || !RefreshComponentFiles(log, stop, Manager))) {
        failure = "FAILED TO UPDATE MANAGER FILES";
    }

    // Start stays disabled: a further run needs the program to be started again.
    if (failure) {
        if (stop.Requested()) log.LogPrintf("%s\r\n", stop.Reason().c_str());
        log.ReportFailure(failure);
        return false;
    }
    log.OfferClose();
    log.LogPrintf("\r\n*************************************\r\n");
    log.LogPrintf("UPDATE PROCESS COMPLETED SUCCESSFULLY\r\n");
    log.LogPrintf("*************************************\r\n");
    return true;
}
