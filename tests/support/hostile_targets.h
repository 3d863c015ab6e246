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

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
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

inline NameState StateOf(const fs::path& path) {
    NameState state;
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesW(path.wstring().c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return {};
    state.mode = (attributes & FILE_ATTRIBUTE_READONLY) ? 1 : 0;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        state.kind = NameState::Link;
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        state.kind = NameState::Folder;
    } else if (attributes & FILE_ATTRIBUTE_DEVICE) {
        state.kind = NameState::Special;
    } else {
        state.kind = NameState::File;
        state.content = ReadFile(path);
    }
#else
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return {};
    state.mode = st.st_mode & 07777;
    if (S_ISLNK(st.st_mode)) {
        state.kind = NameState::Link;
        state.content = fs::read_symlink(path).string();
    } else if (S_ISDIR(st.st_mode)) {
        state.kind = NameState::Folder;
    } else if (S_ISREG(st.st_mode)) {
        state.kind = NameState::File;
        state.content = ReadFile(path);
    } else {
        state.kind = NameState::Special;
    }
#endif
    return state;
}

inline std::ostream& operator<<(std::ostream& out, const NameState& state) {
    static const char* const kinds[] = {"none", "file", "folder", "link", "special"};
    return out << kinds[state.kind] << " mode " << std::oct << state.mode << std::dec << " \""
               << state.content << '"';
}

// ---- what a test can make of a name, on each host -------------------------------

// Read-only: no write bit on Linux, the read-only attribute on Windows.
inline void MakeReadOnly(const fs::path& path) {
#ifdef _WIN32
    ASSERT_TRUE(SetFileAttributesA(path.string().c_str(), FILE_ATTRIBUTE_READONLY)) << path;
#else
    fs::permissions(path, fs::perms(0444));
#endif
}

inline void MakeHardLink(const fs::path& link, const fs::path& to) {
#ifdef _WIN32
    ASSERT_TRUE(CreateHardLinkA(link.string().c_str(), to.string().c_str(), nullptr)) << link;
#else
    fs::create_hard_link(to, link);
#endif
}

// True when the link was made: Windows makes one only for a privileged user or in
// developer mode, and Wine 8 answers success and makes nothing.
inline bool MakeSymbolicLink(const fs::path& link, const fs::path& to) {
#ifdef _WIN32
    CreateSymbolicLinkA(link.string().c_str(), to.string().c_str(),
                        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    return StateOf(link).kind == NameState::Link;
#else
    std::error_code error;
    fs::create_symlink(to, link, error);
    return !error;
#endif
}

// Linux only: Windows has no FIFO in a folder.
inline void MakeFifo(const fs::path& path) {
#ifdef _WIN32
    ADD_FAILURE() << "no FIFO on this host: " << path;
#else
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
#endif
}

// Whether this machine makes symbolic links for this user; asked once.
inline bool SymbolicLinksCanBeMade() {
    static const bool can = [] {
        TempDir dir;
        WriteFile(dir.path() / "to", "x");
        return MakeSymbolicLink(dir.path() / "link", dir.path() / "to");
    }();
    return can;
}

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
inline const std::vector<HostileTarget>& HostileTargets() {
    using P = const fs::path&;
    const PerHost<bool> linuxOnly{true, false};
    static const std::vector<HostileTarget> all = {
        {"absent target", [](P, P, P) {}, true},
        {"link out, no backup", [](P t, P, P o) { ASSERT_TRUE(MakeSymbolicLink(t, o)); }, true,
         Everywhere(true), true},
        {"link out, backup exists",
         [](P t, P b, P o) {
             ASSERT_TRUE(MakeSymbolicLink(t, o));
             WriteFile(b, "earlier");
         },
         true, Everywhere(true), true},
        {"hard link out, no backup", [](P t, P, P o) { MakeHardLink(t, o); }, true},
        {"hard link out, backup exists",
         [](P t, P b, P o) {
             MakeHardLink(t, o);
             WriteFile(b, "earlier");
         },
         true},
        {"backup is a folder",
         [](P t, P b, P) {
             WriteFile(t, "installed");
             WriteFile(b / "inside", "kept");
         },
         false},
        // The first replacement keeps the link itself as the backup, which every later one
        // keeps as it is.
        {"link out, no backup, replaced twice",
         [](P t, P, P o) { ASSERT_TRUE(MakeSymbolicLink(t, o)); }, true, Everywhere(true), true, 2},
        // A link as the backup is kept as it is, never followed.
        {"backup is a link out",
         [](P t, P b, P o) {
             WriteFile(t, "installed");
             ASSERT_TRUE(MakeSymbolicLink(b, o));
         },
         true, Everywhere(true), true},
        {"backup is a dangling link",
         [](P t, P b, P) {
             WriteFile(t, "installed");
             ASSERT_TRUE(MakeSymbolicLink(b, "nowhere"));
         },
         true, linuxOnly, true},
        // With no version in place there is nothing to keep: the new file is written and
        // the backup name left as it is.
        {"absent target, backup is a folder", [](P, P b, P) { WriteFile(b / "inside", "kept"); },
         true},
        {"absent target, backup is a link out",
         [](P, P b, P o) { ASSERT_TRUE(MakeSymbolicLink(b, o)); }, true, Everywhere(true), true},
        {"target is a folder", [](P t, P, P) { WriteFile(t / "inside", "kept"); }, false},
        {"target is a FIFO, no backup", [](P t, P, P) { MakeFifo(t); }, false, linuxOnly},
        {"target is a FIFO, backup exists",
         [](P t, P b, P) {
             MakeFifo(t);
             WriteFile(b, "earlier");
         },
         false, linuxOnly},
        {"read-only target, backup exists",
         [](P t, P b, P) {
             WriteFile(t, "installed");
             MakeReadOnly(t);
             WriteFile(b, "earlier");
         },
         false},
        {"read-only target, no backup",
         [](P t, P, P) {
             WriteFile(t, "installed");
             MakeReadOnly(t);
         },
         true},
        {"new content left by a killed run",
         [](P t, P b, P) {
             WriteFile(t, "installed");
             WriteFile(b, "earlier");
             WriteFile(t.string() + ".~new", "cut sh");
         },
         true},
        {"hard link out at the new content's name",
         [](P t, P, P o) {
             WriteFile(t, "installed");
             MakeHardLink(t.string() + ".~new", o);
         },
         true},
        {"link out at the new content's name",
         [](P t, P, P o) {
             WriteFile(t, "installed");
             ASSERT_TRUE(MakeSymbolicLink(t.string() + ".~new", o));
         },
         true, Everywhere(true), true},
        // A folder or a read-only file at the new content's name is nothing a killed run
        // leaves: it is not removed, and the row cannot be written.
        {"folder at the new content's name",
         [](P t, P, P) {
             WriteFile(t, "installed");
             WriteFile(t.string() + ".~new/inside", "kept");
         },
         false},
        {"read-only file at the new content's name, absent target",
         [](P t, P, P) {
             WriteFile(t.string() + ".~new", "somebody's");
             MakeReadOnly(t.string() + ".~new");
         },
         false},
    };
    static const std::vector<HostileTarget> here = [&] {
        std::vector<HostileTarget> rows;
        for (const HostileTarget& row : all) {
            if (!row.host.Here()) continue;
            if (row.needsSymbolicLinks && !SymbolicLinksCanBeMade()) {
                std::printf("hostile target not planted (no symbolic links here): %s\n", row.name);
                continue;
            }
            rows.push_back(row);
        }
        return rows;
    }();
    return here;
}

// The states of the target, its backup, the new content's name and the file outside
// before the run.
struct HostileBefore {
    NameState target, backup, outside, newContent;
};

inline HostileBefore Plant(const HostileTarget& c, const fs::path& target, const fs::path& backup,
                           const fs::path& outside) {
    fs::create_directories(target.parent_path());
    WriteFile(outside, "outside");
    c.plant(target, backup, outside);
    return {StateOf(target), StateOf(backup), StateOf(outside), StateOf(target.string() + ".~new")};
}

// Checks what the replacement left, `bytes` being the new content.
inline void ExpectAfter(const HostileTarget& c, const HostileBefore& before, const fs::path& target,
                        const fs::path& backup, const fs::path& outside, const std::string& bytes) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StateOf(outside), before.outside);
    if (c.replaced) {
        const NameState now = StateOf(target);
        EXPECT_EQ(now.kind, NameState::File);
        EXPECT_EQ(now.content, bytes);
        // An earlier backup is never touched; without one, the version in place is it.
        EXPECT_EQ(StateOf(backup),
                  before.backup.kind != NameState::None ? before.backup : before.target);
    } else {
        EXPECT_EQ(StateOf(target), before.target);
        EXPECT_EQ(StateOf(backup), before.backup);
    }
    // Nothing is left beside them: no new content under a name of its own. What a refused
    // row found at that name stays.
    const fs::path newContent = target.string() + ".~new";
    EXPECT_EQ(StateOf(newContent), c.replaced ? NameState() : before.newContent);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(target.parent_path()))
        names.insert(entry.path().filename().string());
    std::set<std::string> expected;
    for (const fs::path& name : {target, backup, newContent})
        if (StateOf(name).kind != NameState::None) expected.insert(name.filename().string());
    EXPECT_EQ(names, expected);
}

}  // namespace testsupport
