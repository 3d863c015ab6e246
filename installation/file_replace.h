// Replacing an installed file whole. The new content goes to a new file beside the
// target and takes the target's name in one step once it is on the disk, so that the
// name holds, at every moment, either the version that was in place or the new one,
// whole: a kill, a full disk or a power cut never leaves a cut or empty file. Nothing
// is ever opened for writing at an existing name of the installation, so a link there
// is replaced, never written through, and a special file never blocks the run.
#pragma once

#include <cstddef>

// The new content's own name, "<name>.~new", until it takes the target's: no manifest
// name ends so. A file of this name left by a killed run is removed by the next one.
inline constexpr char kNewContentSuffix[] = ".~new";

enum class ReplaceResult {
    Replaced,
    CannotOpen,   // the target or its folder does not take a new file; nothing changed
    CannotWrite,  // the new content did not reach the disk whole; nothing changed
};

// Why a replacement is refused before anything is written.
enum class ReplaceRefusal {
    None,
    TargetNotAFile,  // a folder or a special file has the target's name
    BackupNotAFile,  // a target is in place and a folder or a special file has the backup name
    ReadOnlyTarget,  // a read-only target whose backup exists: it would be overwritten
    NewNameTaken,    // a folder or a read-only file has the new content's name
};

// What replacing the file at `path` would do, decided from what holds the target's,
// the backup's and the new content's names now. ReplaceInstalledFile acts on exactly
// this plan, so a caller that only asks (the pre-flight check) and the run never
// disagree.
struct ReplacePlan {
    bool targetExists;  // a file (or a link, which is replaced) has the target's name
    bool makeBackup;    // no backup yet: the version in place, if any, keeps its name
    ReplaceRefusal refusal;
};
[[nodiscard]] ReplacePlan PlanReplacement(const char* path, const char* backup);

// Puts `size` bytes at `path` (a Windows path). When nothing has the `backup` name,
// the version in place, if any, keeps that name too, as the backup. An existing backup
// (a file, or a link: what a target that was a link leaves there) is never touched nor
// followed. Refused (CannotOpen), with the target left as it was: a target that is a
// folder or a special file; a target in place while a folder or a special file has the
// backup name; a read-only target whose backup exists, which Windows does not replace;
// a folder in which no new file can be made; a folder or a read-only file at the new
// content's name, which no killed run leaves and which is not removed. With no target in
// place, whatever has the backup name stays as it is and the new file is written. A null
// `backup` keeps no backup: the file is replaced as where its backup exists already.
[[nodiscard]] ReplaceResult ReplaceInstalledFile(const char* path, const char* backup,
                                                 const void* bytes, std::size_t size);
