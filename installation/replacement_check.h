// The pre-flight check's view of a replacement: what replacing one installed file whole
// would do, asked of the replacement's own plan (file_replace.h), for the file pass's
// rows and the database pass's procedure texts alike. Nothing is changed anywhere.
#pragma once

#include <cstdint>
#include <string>

#include "installation/install_locations.h"

class CheckReport;
class DiskSpaceNeed;

// One file that a pass replaces whole (a manifest row or a procedure text), as the
// replacement would treat it: "<subject>: target exists|missing, .bak made|kept|none,
// <size> bytes, ok|FAILS: <why>". Besides the replacement's own refusals and a folder
// that takes no new file, these fail: a path that the system would refuse as too long;
// a name that the kernel lets only its owner rename or remove (another account's file in
// a sticky folder), at the target or at the new content's name; a target that another
// program holds open so that the plan's rename cannot take its name (Windows). The file
// is also added to `space`, the room the run needs.
void CheckReplacement(CheckReport& report, DiskSpaceNeed& space, const char* subject,
                      ComponentKind kind, const char* prefix, const char* name, std::uint64_t size);

// Whether the run makes `folder` when nothing has its name: the Reports folder, which
// the file pass makes, as long as the folder that holds it takes new entries. A row in
// it then finds it.
[[nodiscard]] bool MadeByTheRun(const std::string& folder);
