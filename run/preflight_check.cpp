#include "run/preflight_check.h"

#include <cstdint>
#include <string>

#include "database/database_check.h"
#include "log/check_report.h"
#include "payload/disk_space.h"
#include "payload/file_check.h"
#include "payload/install_locations.h"
#include "platform/files.h"
#include "platform/sync.h"
#include "run/update_run.h"

namespace {

void CheckLock(CheckReport& report) {
    // Asked without taking it: a check must not keep an update from starting.
    HANDLE running = OpenAdminMutexA(SYNCHRONIZE, kUpdateMutexName);
    if (running) {
        CloseHandle(running);
        report.Problem("update lock: FAILS: another update of this installation is running");
        return;
    }
    // Nobody holds it, or there is no installation to guard (no prefix folder): a run
    // would go ahead. Anything else keeps a run from starting, as it would stop it.
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        report.Fact("update lock: free");
        return;
    }
    report.Problem("update lock: %s: FAILS: cannot be taken: %s",
                   MutexLocation(kUpdateMutexName).c_str(), MutexErrorText(error).c_str());
}

}  // namespace

bool CheckUpdate(CheckReport& report, const char* program, const char* version) {
    report.Fact("program: %s %s", program, version);
    CheckLock(report);

    const bool manager = DetectManager();
    report.Fact("component SYSTEM: installed at %s", ComponentBaseFolder(System));
    if (manager) {
        report.Fact("component MANAGER: installed at %s", ComponentBaseFolder(Manager));
    } else {
        report.Fact("component MANAGER: not installed (no writable %s\\admin.conf)",
                    ComponentBaseFolder(Manager));
    }

    DiskSpaceNeed space;
    CheckComponentDatabase(report, space, System);
    if (manager) CheckComponentDatabase(report, space, Manager);

    CheckReportsFolder(report, space);
    int files = 0;
    std::uint64_t bytes = 0;
    CheckComponentFiles(report, space, System, &files, &bytes);
    if (manager) CheckComponentFiles(report, space, Manager, &files, &bytes);
    report.Fact("payload: %d files, %s bytes", files, std::to_string(bytes).c_str());
    CheckDiskSpace(report, space);

    if (report.Problems() == 0) {
        report.Fact("result: ok, an update would start cleanly");
        return true;
    }
    report.Fact("result: FAILS, %d problem%s found", report.Problems(),
                report.Problems() == 1 ? "" : "s");
    return false;
}
