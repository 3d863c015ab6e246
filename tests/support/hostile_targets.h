// What a hostile or unlucky machine leaves at the names an update replaces: links out
// of the installation, folders, special files and read-only files at a target or its
// ".bak" name. One table for every suite that replaces installed files, with a column
// per host for the rows that only one host can have (FIFOs and dangling links are
// Linux's; symbolic links only where the system makes them). Each case says whether
// the replacement (or each of several in a row) must go ahead or be refused, and
// ExpectAfter checks the rest:
// nothing outside the installation changes, a refused target stays exactly as it was,
// and nothing but the target and its backup is left in the folder.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/per_host.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

// The kind, contents and mode of a name, a link read as a link. The mode is the
// permission bits on Linux and the read-only attribute (1 or 0) on Windows.
struct NameState {
    enum Kind { None, File, Folder, Link, Special } kind = None;
    std::string content;  // a file's bytes, a link's target (Linux)
    unsigned mode = 0;
    bool operator==(const NameState&) const = default;
};

NameState StateOf(const fs::path& path);

std::ostream& operator<<(std::ostream& out, const NameState& state);

// ---- what a test can make of a name, on each host -------------------------------
// (hostile_targets_posix.cpp, hostile_targets_win32.cpp); a failure is the test's.

// Read-only: no write bit on Linux, the read-only attribute on Windows.
void MakeReadOnly(const fs::path& path);

void MakeHardLink(const fs::path& link, const fs::path& to);

// True when the link was made: Windows makes one only for a privileged user or in
// developer mode, and Wine 8 answers success and makes nothing.
bool MakeSymbolicLink(const fs::path& link, const fs::path& to);

// Linux only: Windows has no FIFO in a folder.
void MakeFifo(const fs::path& path);

// Whether this machine makes symbolic links for this user; asked once.
bool SymbolicLinksCanBeMade();

// ---- the table -------------------------------------------------------------------

struct HostileTarget {
    const char* name;
    // Plants the case at the target, its backup name and the file outside.
    void (*plant)(const fs::path& target, const fs::path& backup, const fs::path& outside);
    bool replaced;  // else refused, as a target that cannot be opened for writing
    PerHost<bool> host = Everywhere(true);  // whether the host can have the case at all
    bool needsSymbolicLinks = false;        // planted only where the system makes them
    int runs = 1;  // replacements in a row, each with the same answer: what one leaves, the
                   // next meets
};

// The rows this machine can plant. Rows left out for want of symbolic links are named
// once on the output, so that a run says what it did not try.
const std::vector<HostileTarget>& HostileTargets();

// The states of the target, its backup, the new content's name and the file outside
// before the run.
struct HostileBefore {
    NameState target, backup, outside, newContent;
};

HostileBefore Plant(const HostileTarget& c, const fs::path& target, const fs::path& backup,
                    const fs::path& outside);

// Checks what the replacement left, `bytes` being the new content.
void ExpectAfter(const HostileTarget& c, const HostileBefore& before, const fs::path& target,
                 const fs::path& backup, const fs::path& outside, const std::string& bytes);

}  // namespace testsupport
