// The check's line for one file, collected from the check's own report.
#include "tests/support/check_line.h"

#include <gtest/gtest.h>

#include <string_view>

#include "installation/disk_space.h"
#include "installation/replacement_check.h"
#include "log/check_report.h"

namespace testsupport {

std::string CheckLineFor(ComponentKind kind, const char* prefix, const char* name) {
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

void ExpectAsTheCheckSaid(const std::string& line, bool replaced, const NameState& targetBefore,
                          const NameState& backupBefore, const fs::path& backup) {
    SCOPED_TRACE(line);
    EXPECT_EQ(line.ends_with(", ok"), replaced);
    EXPECT_EQ(line.find(", FAILS: ") != std::string::npos, !replaced);
    if (!replaced) return;
    EXPECT_EQ(StateOf(backup),
              line.find(", .bak made, ") != std::string::npos ? targetBefore : backupBefore);
}

}  // namespace testsupport
