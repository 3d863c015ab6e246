#include "files/file_check.h"

#include <string>

#include "files/file_refresh.h"
#include "installation/disk_space.h"
#include "installation/install_locations.h"
#include "installation/replacement_check.h"
#include "log/check_report.h"
#include "platform/files.h"
#include "resources/catalogue_list.h"
#include "resources/store.h"

void CheckReportsFolder(CheckReport& report, DiskSpaceNeed& space) {
    char reports[kReportsBufferSize];
    DeriveReportsFolder(reports);
    if (PathIsDirectoryA(reports)) {
        // A link to a folder counts: the rows in it are written through the link.
        report.Fact("reports folder: %s: exists", reports);
    } else if (GetFileAttributesA(reports) != INVALID_FILE_ATTRIBUTES) {
        report.Problem("reports folder: %s: FAILS: not a folder", reports);
    } else if (!MadeByTheRun(reports)) {
        // The rows in it fail, each saying why.
        report.Problem("reports folder: %s: missing, FAILS: the folder above takes no new folder",
                       reports);
    } else {
        // The file pass makes it; it is checked with the rows that land in it.
        report.Fact("reports folder: %s: missing, made by the run", reports);
        space.AddFolder(FolderOf(reports));
    }
}

void CheckComponentFiles(CheckReport& report, DiskSpaceNeed& space, ComponentKind kind, int* files,
                         std::uint64_t* bytes) {
    const char* component = ComponentName(kind);
    char manifest[kManifestBufferSize];
    if (!LoadManifest(kind, manifest)) {
        report.Problem("%s files: FAILS: the manifest is damaged", component);
        return;
    }
    CatalogueListReader rows(manifest, sizeof manifest);
    const char* target;
    const char* payloadName;
    while (rows.Next(&target, &payloadName)) {
        const std::string subject = std::string(component) + " file " + target;
        Payload payload;
        switch (FindPayload(AfxGetResourceHandle(), payloadName, &payload)) {
            case PayloadStatus::Found:
                break;
            case PayloadStatus::NotFound:
                report.Problem("%s: FAILS: payload %s is missing", subject.c_str(), payloadName);
                continue;
            case PayloadStatus::LoadFailed:
            case PayloadStatus::Empty:
            case PayloadStatus::LockFailed:
                report.Problem("%s: FAILS: payload %s is damaged", subject.c_str(), payloadName);
                continue;
        }
        ++*files;
        *bytes += payload.size;
        CheckReplacement(report, space, subject.c_str(), kind, "", target, payload.size);
    }
}
