// What a hostile or unlucky machine leaves at the names an update replaces: links out
// of the installation, folders, special files and read-only files at a target or its
// ".bak" name. One table for every suite that replaces installed files; each case
// says whether the replacement must go ahead or be refused, and Expect checks the
// rest: nothing outside the installation changes, a refused target stays exactly as
// it was, and nothing but the target and its backup is left in the folder.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace testsupport {

// The kind, contents and mode of a name, a link read as a link.
struct NameState {
    enum Kind { None, File, Folder, Link, Special } kind = None;
    std::string content;  // a file's bytes, a link's target
    unsigned mode = 0;
    bool operator==(const NameState&) const = default;
};

inline NameState StateOf(const fs::path& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return {};
    NameState state;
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
    return state;
}

inline std::ostream& operator<<(std::ostream& out, const NameState& state) {
    static const char* const kinds[] = {"none", "file", "folder", "link", "special"};
    return out << kinds[state.kind] << " mode " << std::oct << state.mode << std::dec << " \""
               << state.content << '"';
}

struct HostileTarget {
    const char* name;
    // Plants the case at the target, its backup name and the file outside.
    void (*plant)(const fs::path& target, const fs::path& backup, const fs::path& outside);
    bool replaced;  // else refused, as a target that cannot be opened for writing
};

inline const std::vector<HostileTarget>& HostileTargets() {
    using P = const fs::path&;
    static const std::vector<HostileTarget> cases = {
        {"absent target", [](P, P, P) {}, true},
        {"link out, no backup", [](P t, P, P o) { fs::create_symlink(o, t); }, true},
        {"link out, backup exists",
         [](P t, P b, P o) {
             fs::create_symlink(o, t);
             WriteFile(b, "earlier");
         },
         true},
        {"hard link out, no backup", [](P t, P, P o) { fs::create_hard_link(o, t); }, true},
        {"hard link out, backup exists",
         [](P t, P b, P o) {
             fs::create_hard_link(o, t);
             WriteFile(b, "earlier");
         },
         true},
        {"backup is a folder",
         [](P t, P b, P) {
             WriteFile(t, "installed");
             WriteFile(b / "inside", "kept");
         },
         false},
        {"backup is a link out",
         [](P t, P b, P o) {
             WriteFile(t, "installed");
             fs::create_symlink(o, b);
         },
         false},
        {"backup is a dangling link",
         [](P t, P b, P) {
             WriteFile(t, "installed");
             fs::create_symlink("nowhere", b);
         },
         false},
        {"target is a folder", [](P t, P, P) { WriteFile(t / "inside", "kept"); }, false},
        {"target is a FIFO, no backup", [](P t, P, P) { ASSERT_EQ(mkfifo(t.c_str(), 0644), 0); },
         false},
        {"target is a FIFO, backup exists",
         [](P t, P b, P) {
             ASSERT_EQ(mkfifo(t.c_str(), 0644), 0);
             WriteFile(b, "earlier");
         },
         false},
        {"read-only target, backup exists",
         [](P t, P b, P) {
             WriteFile(t, "installed");
             fs::permissions(t, fs::perms(0444));
             WriteFile(b, "earlier");
         },
         false},
        {"read-only target, no backup",
         [](P t, P, P) {
             WriteFile(t, "installed");
             fs::permissions(t, fs::perms(0444));
         },
         true},
        {"new content left by a killed run",
         [](P t, P b, P) {
             WriteFile(t, "installed");
             WriteFile(b, "earlier");
             WriteFile(t.string() + ".~new", "cut sh");
         },
         true},
        {"link out at the new content's name",
         [](P t, P, P o) {
             WriteFile(t, "installed");
             fs::create_symlink(o, t.string() + ".~new");
         },
         true},
    };
    return cases;
}

// The states of the target, its backup and the file outside before the run.
struct HostileBefore {
    NameState target, backup, outside;
};

inline HostileBefore Plant(const HostileTarget& c, const fs::path& target, const fs::path& backup,
                           const fs::path& outside) {
    fs::create_directories(target.parent_path());
    WriteFile(outside, "outside");
    c.plant(target, backup, outside);
    return {StateOf(target), StateOf(backup), StateOf(outside)};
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
    // Nothing is left beside them: no new content under a name of its own.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(target.parent_path()))
        names.insert(entry.path().filename().string());
    std::set<std::string> expected;
    for (const fs::path& name : {target, backup})
        if (StateOf(name).kind != NameState::None) expected.insert(name.filename().string());
    EXPECT_EQ(names, expected);
}

}  // namespace testsupport
