// The pre-flight check's view of the file pass: what each manifest row would do.
#include <cctype>
#include <string>
#include <vector>

#include "payload/file_refresh.h"
#include "payload/file_replace.h"
#include "platform/files.h"
#include "resources/catalogue_list.h"
#include "resources/store.h"
#include "updater/preflight_check.h"

namespace {

// A Windows path with its "." and ".." steps resolved and its letters in one case, as
// the system compares folder names.
std::string Normalised(const std::string& path) {
    std::vector<std::string> steps;
    std::string step;
    auto take = [&] {
        if (step == "..") {
            if (!steps.empty()) steps.pop_back();
        } else if (!step.empty() && step != ".") {
            steps.push_back(step);
        }
        step.clear();
    };
    for (char c : path) {
        if (c == '\\' || c == '/') {
            take();
        } else {
            step += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    take();
    std::string joined;
    for (const std::string& each : steps) joined += each + "\\";
    return joined;
}

std::string FolderOf(const char* path) {
    const std::string text(path);
    const std::size_t last = text.find_last_of('\\');
    return last == std::string::npos ? std::string() : text.substr(0, last);
}

// The file pass makes the Reports folder when nothing has its name; a row in it then
// finds it, as long as the folder that holds it takes new entries.
bool MadeByTheRun(const std::string& folder) {
    char reports[kReportsBufferSize];
    DeriveReportsFolder(reports);
    if (Normalised(folder) != Normalised(reports)) return false;
    return FolderAcceptsNewFiles(FolderOf(reports).c_str()) != FALSE;
}

const char* RefusalText(ReplaceRefusal refusal) {
    switch (refusal) {
        case ReplaceRefusal::TargetNotAFile:
            return "the target is a folder or a special file";
        case ReplaceRefusal::BackupNotAFile:
            return "the .bak is not a plain file";
        case ReplaceRefusal::ReadOnlyTarget:
            return "the target is read-only and its .bak exists";
        case ReplaceRefusal::None:
            break;
    }
    return nullptr;
}

// Why a new file could not be made beside the target; nullptr when it could.
const char* FolderProblem(const char* path) {
    const std::string folder = FolderOf(path);
    if (FolderAcceptsNewFiles(folder.c_str())) return nullptr;
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return MadeByTheRun(folder) ? nullptr : "folder missing";
    // A file (or a link to no folder) at the name: no folder is made in its place.
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return "folder missing, a file has its name";
    return "folder not writable";
}

}  // namespace

void CheckReplacement(CheckReport& report, const char* subject, ComponentKind kind,
                      const char* prefix, const char* name, std::uint64_t size) {
    char path[kPathBufferSize];
    char backup[kPathBufferSize];
    if (!ComposeWithBackupName(kind, prefix, name, path, backup)) {
        report.Problem("%s: FAILS: the path is too long", subject);
        return;
    }
    const ReplacePlan plan = PlanReplacement(path, backup);
    const char* target = plan.targetExists ? "target exists" : "target missing";
    const char* bak = ".bak kept";
    if (plan.refusal == ReplaceRefusal::BackupNotAFile) {
        bak = ".bak not a plain file";
    } else if (plan.makeBackup) {
        bak = plan.targetExists && plan.refusal == ReplaceRefusal::None ? ".bak made" : "no .bak";
    }
    const std::string bytes = std::to_string(size);
    const char* why = RefusalText(plan.refusal);
    if (!why) why = FolderProblem(path);
    if (why) {
        report.Problem("%s: %s, %s, %s bytes, FAILS: %s", subject, target, bak, bytes.c_str(), why);
    } else {
        report.Fact("%s: %s, %s, %s bytes, ok", subject, target, bak, bytes.c_str());
    }
}

void CheckComponentFiles(CheckReport& report, ComponentKind kind, int* files,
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
        CheckReplacement(report, subject.c_str(), kind, "", target, payload.size);
    }
}
