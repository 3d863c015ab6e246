#include "installation/file_replace.h"

#include <string>

#include "platform/files.h"

namespace {

bool IsPlainFile(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes &
            (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

// What a backup name may hold to count as an earlier backup: a file, or a link (what a
// target that was a link leaves there), which is kept as it is and never followed.
bool KeptAsBackup(DWORD attributes) {
    return IsPlainFile(attributes) ||
           (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT));
}

// Writes every byte, flushes them to the disk and closes; true only when all of it
// succeeded.
bool WriteToDisk(HANDLE file, const void* bytes, std::size_t size) {
    const DWORD count = static_cast<DWORD>(size);
    DWORD written = 0;
    const bool stored = count == size && WriteFile(file, bytes, count, &written, nullptr) &&
                        written == count && FlushFileBuffers(file);
    const bool closed = CloseHandle(file);
    return stored && closed;
}

// A move of the version in place to the backup name that failed may have happened all
// the same (a flush that failed after the rename; Windows' ReplaceFileA failing with
// ERROR_UNABLE_TO_MOVE_REPLACEMENT_2): the backup name was free before, so what holds
// it while the target's name is free is that version, which gets its own name back.
void GiveBackItsName(const char* path, const char* backup) {
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES &&
        KeptAsBackup(GetFileAttributesA(backup)))
        MoveFileExA(backup, path, MOVEFILE_WRITE_THROUGH);
}

// Gives the written file the target's name; with makeBackup the version in place
// also keeps the backup name.
bool PutInPlace(const char* path, const char* backup, const char* newFile, DWORD target,
                bool makeBackup) {
    if (target == INVALID_FILE_ATTRIBUTES)
        return MoveFileExA(newFile, path, MOVEFILE_WRITE_THROUGH);
    if (!makeBackup)
        return MoveFileExA(newFile, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!(target & FILE_ATTRIBUTE_READONLY)) {
        if (ReplaceFileA(path, newFile, backup, REPLACEFILE_WRITE_THROUGH, nullptr, nullptr))
            return true;
        GiveBackItsName(path, backup);
        return false;
    }
    // A read-only file is not replaced by the system, but it can be renamed: it becomes
    // the backup, read-only as it was, and the new file takes the free name. Should
    // that fail, the version in place gets its name back.
    const bool moved = MoveFileExA(path, backup, MOVEFILE_WRITE_THROUGH) &&
                       MoveFileExA(newFile, path, MOVEFILE_WRITE_THROUGH);
    if (!moved) GiveBackItsName(path, backup);
    return moved;
}

std::string NewContentName(const char* path) { return std::string(path) + kNewContentSuffix; }

// What a killed run leaves at the new content's name is a file of its own, which is
// removed. A folder there, or a read-only file (which a run never makes), is someone
// else's: it stays, and the row cannot be written.
bool TakenForGood(DWORD leftover) {
    return leftover != INVALID_FILE_ATTRIBUTES &&
           (leftover & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
}

ReplacePlan Plan(DWORD target, DWORD earlier, DWORD leftover) {
    ReplacePlan plan{target != INVALID_FILE_ATTRIBUTES, earlier == INVALID_FILE_ATTRIBUTES,
                     ReplaceRefusal::None};
    if (TakenForGood(leftover)) plan.refusal = ReplaceRefusal::NewNameTaken;
    // With no version in place there is nothing to keep: whatever holds the backup name
    // stays as it is, and the new file takes the free name.
    if (!plan.targetExists) return plan;
    if (target & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) {
        // Only a file, or a link (replaced, never followed), takes new content.
        plan.refusal = ReplaceRefusal::TargetNotAFile;
    } else if (!plan.makeBackup && !KeptAsBackup(earlier)) {
        // A folder or a special file at the backup name is nothing a run leaves there: the
        // version in place would go with no backup at all.
        plan.refusal = ReplaceRefusal::BackupNotAFile;
    } else if (!plan.makeBackup && (target & FILE_ATTRIBUTE_READONLY)) {
        // A read-only file that would have to be overwritten is not, as Windows refuses to
        // open it for writing; with no backup yet it is renamed to the backup instead.
        plan.refusal = ReplaceRefusal::ReadOnlyTarget;
    }
    return plan;
}

}  // namespace

ReplacePlan PlanReplacement(const char* path, const char* backup) {
    return Plan(GetFileAttributesA(path), GetFileAttributesA(backup),
                GetFileAttributesA(NewContentName(path).c_str()));
}

ReplaceResult ReplaceInstalledFile(const char* path, const char* backup, const void* bytes,
                                   std::size_t size) {
    const std::string newFile = NewContentName(path);
    const DWORD target = GetFileAttributesA(path);
    // Without a backup name, as where a backup exists already: none is made.
    const DWORD kept = backup ? GetFileAttributesA(backup) : FILE_ATTRIBUTE_NORMAL;
    const ReplacePlan plan = Plan(target, kept, GetFileAttributesA(newFile.c_str()));
    if (plan.refusal != ReplaceRefusal::None) return ReplaceResult::CannotOpen;
    const bool makeBackup = plan.makeBackup;

    DeleteFileA(newFile.c_str());  // left by a run that was killed; usually absent
    HANDLE file = CreateFileA(newFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return ReplaceResult::CannotOpen;
    if (!WriteToDisk(file, bytes, size)) {
        DeleteFileA(newFile.c_str());
        return ReplaceResult::CannotWrite;
    }
    if (!PutInPlace(path, backup, newFile.c_str(), target, makeBackup)) {
        DeleteFileA(newFile.c_str());
        return ReplaceResult::CannotOpen;
    }
    return ReplaceResult::Replaced;
}
