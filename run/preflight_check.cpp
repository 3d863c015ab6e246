#include "run/preflight_check.h"

#include <cstdint>
#include <string>

#include "database/database_check.h"
#include "files/file_check.h"
#include "installation/disk_space.h"
#include "installation/install_locations.h"
#include "log/check_report.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/resource_module.h"
#include "platform/sync.h"
#include "resources/store.h"
#include "run/last_update.h"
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

bool CheckUpdate(CheckReport& report, const Components& components, const char* program,
                 const char* version) {
    report.Fact("program: %s %s", program, version);
    CheckLock(report);

    const bool manager = components.ManagerInstalled();
    if (PathIsDirectoryA(ComponentBaseFolder(System))) {
        report.Fact("component SYSTEM: installed at %s", ComponentBaseFolder(System));
    } else {
        report.Problem("component SYSTEM: FAILS: no Talmo installation there: %s is missing",
                       ComponentBaseFolder(System));
    }
    if (manager) {
        report.Fact("component MANAGER: installed at %s", ComponentBaseFolder(Manager));
    } else {
        report.Fact("component MANAGER: not installed (no writable %s\\admin.conf)",
                    ComponentBaseFolder(Manager));
    }

    const bool upToDate = ReportLastUpdate(report, manager);

    DiskSpaceNeed space;
    CheckComponentDatabase(report, space, System);
    if (manager) CheckComponentDatabase(report, space, Manager);

    CheckReportsFolder(report, space);
    int files = 0;
    std::uint64_t bytes = 0;
    CheckComponentFiles(report, space, System, &files, &bytes);
    if (manager) CheckComponentFiles(report, space, Manager, &files, &bytes);
    // What the program carries: its identity, and whether it is Talmo's own.
    const std::string identity = PayloadIdentity(AfxGetResourceHandle());
    const std::string note = KitNote(AfxGetResourceHandle());
    report.Fact("payload: %d files, %s bytes%s%s%s%s", files, std::to_string(bytes).c_str(),
                identity.empty() ? "" : ", ", identity.c_str(), note.empty() ? "" : ", ",
                note.c_str());
    CheckDiskSpace(report, space);

    if (report.Problems() == 0) {
        report.Fact(upToDate ? "result: ok, up to date"
                             : "result: ok, an update would start cleanly");
        return true;
    }
    report.Fact("result: FAILS, %d problem%s found", report.Problems(),
                report.Problems() == 1 ? "" : "s");
    return false;
}
