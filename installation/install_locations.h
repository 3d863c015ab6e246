// Where Talmo is installed, and the one rule by which component paths are composed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The installed component that a pass works on. Tested as a one-byte flag: zero
// is System, any other value Manager.
enum ComponentKind : unsigned char { System = 0, Manager = 1 };

inline constexpr char kSystemBaseFolder[] = "c:\\Program Files\\VORNTALMO\\TALMO System";
inline constexpr char kManagerBaseFolder[] = "c:\\Program Files\\VORNTALMO\\TALMO Manager";

// Composed paths live in buffers of this size: 127 characters and the NUL.
inline constexpr std::size_t kPathBufferSize = 128;
// The Reports folder is worked out in a buffer of this size.
inline constexpr std::size_t kReportsBufferSize = 1024;

// The display name of the kind: "SYSTEM" or "MANAGER".
const char* ComponentName(ComponentKind kind);

// The base folder of the kind.
const char* ComponentBaseFolder(ComponentKind kind);

// The name of the kind's settings file in its base folder: "qor.conf" for System,
// "admin.conf" for Manager.
const char* SettingsFileName(ComponentKind kind);

// Joins the kind's base folder, a backslash, the prefix and the name ("%s\\%s%s")
// into dest. A prefix carries its own trailing backslash. The path is not
// normalised. Never writes past dest: a path that does not fit is cut and
// NUL-terminated. Returns the length of the whole path, as snprintf does, so a
// result of kPathBufferSize or more means it did not fit.
[[nodiscard]] int ComposeComponentPath(ComponentKind kind, char (&dest)[kPathBufferSize],
                                       const char* prefix, const char* name);

// Composes the path (as ComposeComponentPath) and its backup name, the path with
// ".bak" appended. True when both fit their buffers: a cut name would name some
// other file, so callers use neither when this is false.
[[nodiscard]] bool ComposeWithBackupName(ComponentKind kind, const char* prefix, const char* name,
                                         char (&path)[kPathBufferSize],
                                         char (&backup)[kPathBufferSize]);

// The folder part of a Windows path: everything before its last backslash (empty when
// there is none).
[[nodiscard]] std::string FolderOf(const char* path);

// The shared parent folder followed by "\\Reports", always derived from the System
// base folder.
void DeriveReportsFolder(char (&dest)[kReportsBufferSize]);

// The folders that a run works in, each as deep as it goes: each component's "sql" and
// "images" folders and the Reports folder. The ways to them pass every other folder a
// run uses (the components' and their shared parent).
[[nodiscard]] std::vector<std::string> InstallationFolders();

// A Windows path in the form in which two names of one folder compare equal: its "."
// and ".." steps resolved, its letters in one case, each step followed by "\\".
[[nodiscard]] std::string ComparablePath(const std::string& path);
