// The pre-flight check (--check): what an update run would do on this machine and
// whether it would start cleanly, found out without changing anything anywhere: no
// file, no ".bak", no folder, no statement. Each part asks the run's own decisions
// (the file replacement's plan, the manifests, the settings reader, the connection),
// so that the check and the run never disagree. The parts live beside the decisions
// they ask: files/file_check.h, database/database_check.h, and for what both passes do,
// installation/replacement_check.h and installation/disk_space.h.
#pragma once

class CheckReport;
class Components;

// Runs the whole check of a run on `components` (Components::Find, as the run finds
// them); true when such a run would start cleanly and foresees no failure. `program`
// and `version` name the program in the first line.
[[nodiscard]] bool CheckUpdate(CheckReport& report, const Components& components,
                               const char* program, const char* version);
