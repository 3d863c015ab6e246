// The table of hostile targets and what is checked after a replacement, the same on
// both hosts.
#include "tests/support/hostile_targets.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

namespace testsupport {

std::ostream& operator<<(std::ostream& out, const NameState& state) {
    static const char* const kinds[] = {"none", "file", "folder", "link", "special"};
    return out << kinds[state.kind] << " mode " << std::oct << state.mode << std::dec << " \""
               << state.content << '"';
}

bool SymbolicLinksCanBeMade() {
    static const bool can = [] {
        TempDir dir;
        WriteFile(dir.path() / "to", "x");
        return MakeSymbolicLink(dir.path() / "link", dir.path() / "to");
    }();
    return can;
}

const std::vector<HostileTarget>& HostileTargets() {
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

HostileBefore Plant(const HostileTarget& c, const fs::path& target, const fs::path& backup,
                    const fs::path& outside) {
    fs::create_directories(target.parent_path());
    WriteFile(outside, "outside");
    c.plant(target, backup, outside);
    return {StateOf(target), StateOf(backup), StateOf(outside), StateOf(target.string() + ".~new")};
}

void ExpectAfter(const HostileTarget& c, const HostileBefore& before, const fs::path& target,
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
