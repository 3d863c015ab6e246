#include "files/file_refresh.h"

#include <cstdio>
#include <cstring>

#include "installation/file_replace.h"
#include "log/progress_log.h"
#include "log/stop_request.h"
#include "platform/files.h"
#include "resources/catalogue_list.h"
#include "resources/store.h"
#include "resources/updatetalmo/resource.h"

namespace {

constexpr char kPayloadNotFound[] = "FATAL ERROR: Can't find the required file in the archive...  ";
constexpr char kPayloadBroken[] = "FATAL ERROR: Internal inconsitency within the archive....  ";
constexpr char kCannotOpen[] = "FATAL ERRORL: Can't open the file for writing ";
constexpr char kCannotWrite[] = "FATAL ERROR: Can't write the file ";

}  // namespace

bool LoadManifest(ComponentKind kind, char (&manifest)[kManifestBufferSize]) {
    std::memset(manifest, 0, sizeof manifest);
    const int stored = LoadCatalogueString(AfxGetResourceHandle(),
                                           kind ? IDS_MANIFEST_MANAGER : IDS_MANIFEST_SYSTEM,
                                           manifest, static_cast<int>(sizeof manifest));
    return stored <= static_cast<int>(sizeof manifest) - 2;
}

int RefreshFile(ProgressLog& log, ComponentKind kind, const char* target, const char* payloadName) {
    char path[kPathBufferSize];
    char backup[kPathBufferSize];
    const bool namesFit = ComposeWithBackupName(kind, "", target, path, backup);
    log.LogPrintf("U (%s) ", target);

    // The blob is looked up before anything is written, so that a missing blob
    // leaves the installed file as it is.
    Payload payload;
    switch (FindPayload(AfxGetResourceHandle(), payloadName, &payload)) {
        case PayloadStatus::Found:
            break;
        case PayloadStatus::NotFound:
            log.ReportFailure(kPayloadNotFound);
            return -1;
        case PayloadStatus::LoadFailed:
        case PayloadStatus::Empty:
        case PayloadStatus::LockFailed:
            log.ReportFailure(kPayloadBroken);
            return -1;
    }
    log.LogPrintf("(%s)(%d)\r\n", payloadName, static_cast<int>(payload.size));

    if (!namesFit) {
        log.ReportFailure(kCannotOpen);
        return -1;
    }
    switch (ReplaceInstalledFile(path, backup, payload.data, payload.size)) {
        case ReplaceResult::Replaced:
            return 0;
        case ReplaceResult::CannotOpen:
            log.ReportFailure(kCannotOpen);
            return -1;
        case ReplaceResult::CannotWrite:
            log.ReportFailure(kCannotWrite);
            return -1;
    }
    return -1;
}

bool RefreshComponentFiles(const PassContext& pass, ComponentKind kind) {
    ProgressLog& log = pass.log;
    log.LogPrintf("\r\n---------------------------------------------------\r\n");
    log.LogPrintf("*** Updating Talmo %s files ***\r\n", ComponentName(kind));
    log.LogPrintf("---------------------------------------------------\r\n");

    char manifest[kManifestBufferSize] = {};

    // Most installs have it already; the "..\\Reports\\" rows need it when not.
    char reports[kReportsBufferSize];
    DeriveReportsFolder(reports);
    CreateDirectoryA(reports, nullptr);

    if (!LoadManifest(kind, manifest)) {
        log.ReportFailure(kPayloadBroken);
        return false;
    }

    CatalogueListReader rows(manifest, sizeof manifest);
    const char* target;
    const char* payloadName;
    while (rows.Next(&target, &payloadName)) {
        // A stop lets the file in hand be finished whole, and no other begin.
        if (pass.stop.Requested()) return false;
        log.LogPrintf("F  (%s)(%s)\r\n", target, payloadName);
        if (RefreshFile(log, kind, target, payloadName) != 0) return false;
    }
    return true;
}
