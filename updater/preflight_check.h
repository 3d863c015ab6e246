// The pre-flight check (--check): what an update run would do on this machine and
// whether it would start cleanly, found out without changing anything anywhere: no
// file, no ".bak", no folder, no statement. Each part asks the run's own decisions
// (the file replacement's plan, the manifests, the settings reader, the connection),
// so that the check and the run never disagree.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <vector>

#include "payload/install_locations.h"
#include "updater/log_sink.h"

class CUpdateConsoleDlg;
class DiskSpaceNeed;

// The check's output: one line per fact, "<subject>: <value>", written to every sink
// as it is found. A fact that means a run would not start cleanly, or would fail, is a
// problem: its value ends with "FAILS: <why>".
class CheckReport {
  public:
    void AddSink(LogSink* sink) { sinks_.push_back(sink); }
    void Fact(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Problem(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int Problems() const { return problems_; }

  private:
    void Put(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

    std::vector<LogSink*> sinks_;
    int problems_ = 0;
};

// Runs the whole check; true when a run would start cleanly and foresees no failure.
// `program` and `version` name the program in the first line.
[[nodiscard]] bool CheckUpdate(CheckReport& report, const char* program, const char* version);

// The parts, each in the folder of the pass whose decisions it asks.

// Every file that the run would write is also added to `space`, the room the run needs.

// Settings file, data source, user (never the password), a login and an immediate
// disconnect, then the procedure text files the pass would write. `scratch` is a
// console without a window whose log takes what the reader and the connection write.
void CheckComponentDatabase(CUpdateConsoleDlg& scratch, CheckReport& report, DiskSpaceNeed& space,
                            ComponentKind kind);

// The Reports folder, which the file pass makes when nothing has its name.
void CheckReportsFolder(CheckReport& report, DiskSpaceNeed& space);

// What the file pass would do to each manifest row; adds the rows' count and payload
// bytes to the totals.
void CheckComponentFiles(CheckReport& report, DiskSpaceNeed& space, ComponentKind kind, int* files,
                         std::uint64_t* bytes);

// One file that a pass replaces whole (a manifest row or a procedure text), as the
// replacement would treat it: "<subject>: target exists|missing, .bak made|kept|none,
// <size> bytes, ok|FAILS: <why>". Besides the replacement's own refusals and a folder
// that takes no new file, a target that another program holds open (Windows) fails.
void CheckReplacement(CheckReport& report, DiskSpaceNeed& space, const char* subject,
                      ComponentKind kind, const char* prefix, const char* name, std::uint64_t size);

// One line per volume that the run writes to: "disk <root>: <needed> bytes needed,
// <available> bytes available, ok|FAILS: not enough free space".
void CheckDiskSpace(CheckReport& report, const DiskSpaceNeed& space);
