// The pre-flight check's view of the file pass: what the pass would do to each file it
// replaces, asked of the pass's own decisions (the replacement's plan, the manifests),
// and the room the run needs on each disk. Nothing is changed anywhere.
#pragma once

#include <cstdint>

#include "payload/install_locations.h"

class CheckReport;
class DiskSpaceNeed;

// Every file that the run would write is also added to `space`, the room the run needs.

// The Reports folder, which the file pass makes when nothing has its name.
void CheckReportsFolder(CheckReport& report, DiskSpaceNeed& space);

// What the file pass would do to each manifest row; adds the rows' count and payload
// bytes to the totals.
void CheckComponentFiles(CheckReport& report, DiskSpaceNeed& space, ComponentKind kind, int* files,
                         std::uint64_t* bytes);

// One file that a pass replaces whole (a manifest row or a procedure text), as the
// replacement would treat it: "<subject>: target exists|missing, .bak made|kept|none,
// <size> bytes, ok|FAILS: <why>". Besides the replacement's own refusals and a folder
// that takes no new file, these fail: a path that the system would refuse as too long;
// a name that the kernel lets only its owner rename or remove (another account's file in
// a sticky folder), at the target or at the new content's name; a target that another
// program holds open so that the plan's rename cannot take its name (Windows).
void CheckReplacement(CheckReport& report, DiskSpaceNeed& space, const char* subject,
                      ComponentKind kind, const char* prefix, const char* name, std::uint64_t size);

// One line per volume that the run writes to: "disk <root>: <needed> bytes needed,
// <available> bytes available[, <n> inodes needed, <m> inodes available], ok|FAILS: not
// enough free space|free inodes|free space and inodes", the inodes where the volume
// counts them.
void CheckDiskSpace(CheckReport& report, const DiskSpaceNeed& space);
