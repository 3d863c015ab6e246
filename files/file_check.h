// The pre-flight check's view of the file pass: the Reports folder it makes and what it
// would do to each row of a component's manifest, asked of the pass's own manifests and
// of the replacement's plan (installation/replacement_check.h). Nothing is changed
// anywhere.
#pragma once

#include <cstdint>

#include "installation/install_locations.h"

class CheckReport;
class DiskSpaceNeed;

// Every file that the run would write is also added to `space`, the room the run needs.

// The Reports folder, which the file pass makes when nothing has its name.
void CheckReportsFolder(CheckReport& report, DiskSpaceNeed& space);

// What the file pass would do to each manifest row; adds the rows' count and payload
// bytes to the totals.
void CheckComponentFiles(CheckReport& report, DiskSpaceNeed& space, ComponentKind kind, int* files,
                         std::uint64_t* bytes);
