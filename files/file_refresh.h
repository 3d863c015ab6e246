// The file pass: replaces a component's installed files with the copies carried in
// the payload store, row by row of the component's manifest, keeping the previous
// copy of each as "<name>.bak".
#pragma once

#include <cstddef>

#include "installation/install_locations.h"
#include "log/pass_context.h"

class ProgressLog;

// The manifest is loaded into a zero-filled buffer of this size; a manifest text
// fits when it leaves room for its last NUL and the list's closing empty string.
inline constexpr std::size_t kManifestBufferSize = 8192;

// Loads the component's manifest (entry 107 for Manager, 108 for System) into the
// zero-filled buffer. False when the manifest does not fit it: a cut manifest would
// name files that are not meant, so none of it is used.
[[nodiscard]] bool LoadManifest(ComponentKind kind, char (&manifest)[kManifestBufferSize]);

// Refreshes one manifest row: replaces the installed file at the component-relative
// `target` whole with blob `payloadName` of the program's store, the version in
// place kept as "<name>.bak" when no backup exists yet (an earlier one is never
// touched). Returns 0 when the row was refreshed, -1 when it failed; a failure has
// been reported in the log and leaves the file as it was.
[[nodiscard]] int RefreshFile(ProgressLog& log, ComponentKind kind, const char* target,
                              const char* payloadName);

// The pass itself: makes the Reports folder when missing, then refreshes each row of the
// component's manifest in order. True when every row was refreshed; false at the first
// row that failed (reported in the log), or at a stop, which lets the row in hand be
// finished and no other begin.
[[nodiscard]] bool RefreshComponentFiles(const PassContext& pass, ComponentKind kind);
