#include "installation/replacement_check.h"

#include "installation/disk_space.h"
#include "installation/file_replace.h"
#include "log/check_report.h"
#include "platform/files.h"

bool MadeByTheRun(const std::string& folder) {
    char reports[kReportsBufferSize];
    DeriveReportsFolder(reports);
    if (ComparablePath(folder) != ComparablePath(reports)) return false;
    return FolderAcceptsNewFiles(FolderOf(reports).c_str()) != FALSE;
}

namespace {

std::string RefusalText(ReplaceRefusal refusal, const char* path) {
    switch (refusal) {
        case ReplaceRefusal::TargetNotAFile:
            return "the target is a folder or a special file";
        case ReplaceRefusal::BackupNotAFile:
            return "the .bak is not a plain file";
        case ReplaceRefusal::ReadOnlyTarget:
            return "the target is read-only and its .bak exists";
        case ReplaceRefusal::NewNameTaken: {
            const std::string name(path);
            return "a folder or a read-only file has the name " +
                   name.substr(name.find_last_of('\\') + 1) + kNewContentSuffix;
        }
        case ReplaceRefusal::None:
            break;
    }
    return {};
}

// Why a new file could not be made beside the target; empty when it could.
std::string FolderProblem(const char* path) {
    const std::string folder = FolderOf(path);
    if (FolderAcceptsNewFiles(folder.c_str())) return {};
    // A link to a folder is the folder: the run's paths go through it.
    if (PathIsDirectoryA(folder.c_str())) return "folder not writable";
    if (GetFileAttributesA(folder.c_str()) == INVALID_FILE_ATTRIBUTES)
        return MadeByTheRun(folder) ? "" : "folder missing";
    // A file (or a link to no folder) at the name: no folder is made in its place.
    return "folder missing, a file has its name";
}

// Why the file is in use so that it cannot be replaced now, as the plan replaces it (a
// rename over it where its backup exists, else a rename away); empty when it is not.
std::string InUse(const char* path, const ReplacePlan& plan) {
    char holder[256];
    if (!FileInUseBy(path, plan.makeBackup ? FALSE : TRUE, holder, sizeof holder)) return {};
    return std::string("in use by ") + (holder[0] ? holder : "another program");
}

// Why the replacement may not take the target's name, or remove what a killed run left
// at the new content's name (the kernel's rule for a folder with the sticky bit); empty
// when it may.
std::string NameProblem(const char* path, const ReplacePlan& plan) {
    if (plan.targetExists && !NameMayBeTaken(path))
        return "another account's file in a sticky folder, which only its owner may replace";
    const std::string leftover = std::string(path) + kNewContentSuffix;
    if (!NameMayBeTaken(leftover.c_str())) {
        return "another account's file has the name " +
               leftover.substr(leftover.find_last_of('\\') + 1) +
               " in a sticky folder, which only its owner may remove";
    }
    return {};
}

}  // namespace

void CheckReplacement(CheckReport& report, DiskSpaceNeed& space, const char* subject,
                      ComponentKind kind, const char* prefix, const char* name,
                      std::uint64_t size) {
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
    space.AddFile(FolderOf(path), size, plan.targetExists && plan.makeBackup);
    const std::string bytes = std::to_string(size);
    std::string why;
    // The longest name the replacement makes is the new content's.
    if (!PathFitsTheSystem((std::string(path) + kNewContentSuffix).c_str()))
        why = "the path is too long for the system";
    if (why.empty()) why = RefusalText(plan.refusal, path);
    if (why.empty()) why = FolderProblem(path);
    if (why.empty()) why = NameProblem(path, plan);
    if (why.empty() && plan.targetExists) why = InUse(path, plan);
    if (!why.empty()) {
        report.Problem("%s: %s, %s, %s bytes, FAILS: %s", subject, target, bak, bytes.c_str(),
                       why.c_str());
    } else {
        report.Fact("%s: %s, %s, %s bytes, ok", subject, target, bak, bytes.c_str());
    }
}
