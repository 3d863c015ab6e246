// What the pre-flight check says about one file that a pass replaces, for the tests
// that hold the run to it: the same decision asked of the same names just before the
// run meets them.
#pragma once

#include <string>
#include <string_view>

#include "log/check_report.h"
#include "payload/disk_space.h"
#include "payload/file_check.h"
#include "tests/support/hostile_targets.h"

namespace testsupport {

// The check's line for the file `prefix` + `name` of the component, without its line
// end: "row: target exists|missing, .bak made|kept|no .bak, <size> bytes, ok|FAILS: ...".
inline std::string CheckLineFor(ComponentKind kind, const char* prefix, const char* name) {
    struct Collected : LogSink {
        std::string text;
        void Write(std::string_view message) override { text += message; }
    } lines;
    CheckReport report;
    report.AddSink(&lines);
    DiskSpaceNeed space;
    CheckReplacement(report, space, "row", kind, prefix, name, 1);
    if (lines.text.ends_with("\r\n")) lines.text.resize(lines.text.size() - 2);
    return lines.text;
}

// The check foresaw what the replacement did: ok when it replaced the file, FAILS when
// it refused; the .bak made of the version in place when the check said ".bak made",
// and otherwise left as it was.
inline void ExpectAsTheCheckSaid(const std::string& line, bool replaced,
                                 const NameState& targetBefore, const NameState& backupBefore,
                                 const fs::path& backup) {
    SCOPED_TRACE(line);
    EXPECT_EQ(line.ends_with(", ok"), replaced);
    EXPECT_EQ(line.find(", FAILS: ") != std::string::npos, !replaced);
    if (!replaced) return;
    EXPECT_EQ(StateOf(backup),
              line.find(", .bak made, ") != std::string::npos ? targetBefore : backupBefore);
}

}  // namespace testsupport
