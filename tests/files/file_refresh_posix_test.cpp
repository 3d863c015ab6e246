// Linux only: faults that need a file system of the test's own (a private tmpfs, an
// exFAT one), system calls that fail or end the program on demand, or another user of
// the machine, none of which the Windows test program can have: a folder that takes no
// new file whoever asks, a disk that fills up during a write, a flush, a rename or a
// link that fails, a folder the file system cannot flush, a kill right after a rename,
// a file system without hard links, another user's file under protected hardlinks.
#include <sys/stat.h>
#include <sys/syscall.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/files/file_pass_fixture.h"
#include "tests/support/hostile_targets.h"
#include "tests/support/other_user.h"
#include "tests/support/private_mount.h"
#include "tests/support/syscall_faults.h"
#include "tests/support/temp_dir.h"

namespace payload_test {
namespace {

using testsupport::NameState;
using testsupport::ReadFile;
using testsupport::Refusal;
using testsupport::StateOf;
using testsupport::Verdict;
using testsupport::WriteFile;

// Every name of a folder and what it holds.
std::map<std::string, NameState> FolderState(const fs::path& folder) {
    std::map<std::string, NameState> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names[entry.path().filename().string()] = StateOf(entry.path());
    return names;
}

// What one replacement may start from: the target and its backup name.
struct Start {
    const char* name;
    void (*plant)(const fs::path& target, const fs::path& backup);
};
const Start kStarts[] = {
    {"backup exists",
     [](const fs::path& t, const fs::path& b) {
         WriteFile(t, "installed");
         WriteFile(b, "earlier");
     }},
    {"no backup yet", [](const fs::path& t, const fs::path&) { WriteFile(t, "installed"); }},
    {"read-only, no backup yet",
     [](const fs::path& t, const fs::path&) {
         WriteFile(t, "installed");
         testsupport::MakeReadOnly(t);
     }},
    {"target absent", [](const fs::path&, const fs::path&) {}},
};

std::vector<Refusal> Refusing(const std::vector<long>& calls, int error) {
    std::vector<Refusal> refusals;
    for (long call : calls) refusals.push_back({call, error});
    return refusals;
}

class FilePassOnLinux : public FilePassWithStore {
  protected:
    fs::path Jar() const { return Base(System) / "talmo.jar"; }
    std::string Written() const {
        return Heading("SYSTEM") + "F  (talmo.jar)(JAR)\r\nU (talmo.jar) (JAR)(" +
               std::to_string(newBytes_.size()) + ")\r\n";
    }
    // The System pass over talmo.jar alone on a thread whose calls are refused as
    // asked: the filter ends with the thread.
    bool RunRefusing(ProgressLog& progress, const std::vector<Refusal>& refusals) {
        UseStore("talmo.jar\0JAR"s, {{"JAR", newBytes_}});
        bool refreshed = false;
        std::thread([&] {
            ASSERT_TRUE(testsupport::RefuseOnThisThread(refusals));
            refreshed = RefreshComponentFiles({progress, stop_}, System);
        }).join();
        return refreshed;
    }
    // The same pass in a child process whose calls `judge` rules on; its status is 0
    // when the pass succeeded, 1 when it failed.
    testsupport::TracedEnd RunTraced(
        const std::function<Verdict(const testsupport::SyscallEntry&)>& judge) {
        UseStore("talmo.jar\0JAR"s, {{"JAR", newBytes_}});
        return testsupport::RunTraced(
            [this] {
                ProgressLog progress;
                return RefreshComponentFiles({progress, stop_}, System) ? 0 : 1;
            },
            judge);
    }
};

TEST_F(FilePassOnLinux, ReadOnlyMountTakesNoNewFile) {
    testsupport::PrivateTmpfs mount;
    if (const std::string why = mount.Mount(Base(System), "size=64k"); !why.empty())
        GTEST_SKIP() << why;
    const fs::path jar = Base(System) / "talmo.jar";
    WriteFile(jar, "installed");
    WriteFile(Bak(jar), "earlier");
    WriteFile(Base(System) / "license.txt", "installed licence");
    if (const std::string why = mount.MakeReadOnly(); !why.empty()) GTEST_SKIP() << why;

    EXPECT_FALSE(
        Run("license.txt\0LICENSE\0talmo.jar\0JAR"s, {{"JAR", newBytes_}, {"LICENSE", newBytes_}}));
    EXPECT_TRUE(Log().ends_with("U (license.txt) (LICENSE)(9)\r\n" + FailureBlock(kCannotOpen)))
        << Log();
    EXPECT_EQ(ReadFile(Base(System) / "license.txt"), "installed licence");
    EXPECT_EQ(ReadFile(jar), "installed");
    EXPECT_EQ(ReadFile(Bak(jar)), "earlier");
}

TEST_F(FilePassOnLinux, FullDiskKeepsTheVersionInPlace) {
    // 64 KiB hold the installed files but not a 1 MiB blob: the write fails part way.
    testsupport::PrivateTmpfs mount;
    if (const std::string why = mount.Mount(Root(), "size=64k"); !why.empty()) GTEST_SKIP() << why;
    const fs::path jar = Base(System) / "talmo.jar";
    const std::string big(1 << 20, 'j');
    struct Case {
        const char* name;
        bool backup;
    } cases[] = {{"backup exists", true}, {"no backup yet", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearInstallation();
        WriteFile(jar, "installed");
        if (c.backup) WriteFile(Bak(jar), "earlier");
        ProgressLog progress;
        EXPECT_FALSE(Run(progress, "talmo.jar\0JAR\0license.txt\0LICENSE"s,
                         {{"JAR", big}, {"LICENSE", newBytes_}}));
        EXPECT_EQ(progress.Text(),
                  Heading("SYSTEM") + "F  (talmo.jar)(JAR)\r\nU (talmo.jar) (JAR)(" +
                      std::to_string(big.size()) + ")\r\n" + FailureBlock(kCannotWrite));
        EXPECT_EQ(ReadFile(jar), "installed");
        EXPECT_EQ(testsupport::StateOf(Bak(jar)).content, c.backup ? "earlier" : "");
        EXPECT_FALSE(fs::exists(Base(System) / "license.txt"));
        // The part that was written is gone with its space.
        EXPECT_EQ(std::distance(fs::directory_iterator(Base(System)), fs::directory_iterator()),
                  c.backup ? 2 : 1);
    }
}

// A flush, a rename or a link that fails after the new content was written whole: the
// row fails as the write or the opening would, and the installation is as it was.
TEST_F(FilePassOnLinux, FlushRenameOrLinkThatFailsLosesNothing) {
    if (!testsupport::kSyscallFaultsHere) GTEST_SKIP() << "the filters are written for x86-64";
    std::vector<Refusal> linksRefusedRenamesFail = Refusing({SYS_link, SYS_linkat}, EPERM);
    for (const Refusal& r : Refusing({SYS_rename, SYS_renameat, SYS_renameat2}, EIO))
        linksRefusedRenamesFail.push_back(r);
    struct Fault {
        const char* name;
        std::vector<Refusal> refusals;
        const std::string& text;
    } faults[] = {
        {"the flush fails", Refusing({SYS_fsync, SYS_fdatasync}, EIO), kCannotWrite},
        {"renames and links fail", Refusing(testsupport::RenameFamily(), EIO), kCannotOpen},
        {"links refused, renames fail", linksRefusedRenamesFail, kCannotOpen},
    };
    for (const Fault& fault : faults) {
        for (const Start& start : kStarts) {
            SCOPED_TRACE(std::string(fault.name) + ", " + start.name);
            ClearInstallation();
            fs::create_directories(Base(System));
            start.plant(Jar(), Bak(Jar()));
            const auto before = FolderState(Base(System));
            ProgressLog progress;
            EXPECT_FALSE(RunRefusing(progress, fault.refusals));
            EXPECT_EQ(progress.Text(), Written() + FailureBlock(fault.text));
            EXPECT_EQ(FolderState(Base(System)), before);
        }
    }
}

// Where hard links are refused (another user's file under protected hardlinks, a file
// system without them, and one without renameat2 too, as FAT through FUSE), every
// hostile target gets the answer it gets where they work: the version in place is
// renamed to the backup name instead of linked there.
TEST_F(FilePassOnLinux, HostileTargetsLoseNothingWithoutHardLinks) {
    if (!testsupport::kSyscallFaultsHere) GTEST_SKIP() << "the filters are written for x86-64";
    std::vector<Refusal> noLinksNoRenameat2 = Refusing({SYS_link, SYS_linkat}, EPERM);
    noLinksNoRenameat2.push_back({SYS_renameat2, EINVAL});
    struct Fault {
        const char* name;
        std::vector<Refusal> refusals;
    } faults[] = {
        {"links refused", Refusing({SYS_link, SYS_linkat}, EPERM)},
        {"links not supported", Refusing({SYS_link, SYS_linkat}, EOPNOTSUPP)},
        {"no links and no renameat2", noLinksNoRenameat2},
    };
    testsupport::TempDir elsewhere;
    const fs::path outside = elsewhere.path() / "outside.txt";
    for (const Fault& fault : faults) {
        for (const testsupport::HostileTarget& c : testsupport::HostileTargets()) {
            SCOPED_TRACE(std::string(fault.name) + ", " + c.name);
            ClearInstallation();
            const auto before = testsupport::Plant(c, Jar(), Bak(Jar()), outside);
            for (int run = 1; run <= c.runs; ++run) {
                ProgressLog progress;
                EXPECT_EQ(RunRefusing(progress, fault.refusals), c.replaced);
                EXPECT_EQ(progress.Text(),
                          Written() + (c.replaced ? "" : FailureBlock(kCannotOpen)));
            }
            testsupport::ExpectAfter(c, before, Jar(), Bak(Jar()), outside, newBytes_);
        }
    }
}

// A folder that the file system cannot flush (fsync answers EINVAL) takes the change
// of names all the same: no failure. A folder flush that fails (EIO) fails the row,
// and the target's name still holds a whole version: one that the rename had put
// there, or the version in place given its name back.
TEST_F(FilePassOnLinux, FolderFlushUnsupportedOrFailing) {
    if (!testsupport::kSyscallFaultsHere) GTEST_SKIP() << "the tracer is written for x86-64";
    for (const int error : {EINVAL, EIO}) {
        for (const Start& start : kStarts) {
            SCOPED_TRACE(std::string(error == EINVAL ? "unsupported, " : "fails, ") + start.name);
            ClearInstallation();
            fs::create_directories(Base(System));
            start.plant(Jar(), Bak(Jar()));
            const NameState target = StateOf(Jar()), backup = StateOf(Bak(Jar()));
            int refused = 0;
            const testsupport::TracedEnd end = RunTraced([&](const testsupport::SyscallEntry& e) {
                if (e.call != SYS_fsync || !testsupport::IsFolderOf(e.pid, e.args[0]))
                    return Verdict{};
                ++refused;
                return Verdict{Verdict::FailAfter, error};
            });
            EXPECT_GT(refused, 0) << "no folder was flushed";
            const NameState now = StateOf(Jar());
            if (error == EINVAL) {
                EXPECT_EQ(end.status, 0);
                EXPECT_EQ(now.content, newBytes_);
                EXPECT_EQ(StateOf(Bak(Jar())), backup.kind != NameState::None ? backup : target);
            } else {
                EXPECT_EQ(end.status, 1);
                EXPECT_TRUE(now.content == newBytes_ || now == target) << now;
                // An earlier backup stays; the version in place given its name back
                // leaves the backup name as it was.
                if (backup.kind != NameState::None || now == target) {
                    EXPECT_EQ(StateOf(Bak(Jar())), backup);
                }
            }
            std::set<std::string> names;
            for (const auto& [name, state] : FolderState(Base(System))) names.insert(name);
            EXPECT_EQ(names.count("talmo.jar.~new"), 0u) << "new content left beside";
        }
    }
}

// The moment of a replacement with no backup yet that a random kill rarely hits: right
// after its first rename or link, and after its second. Where the link works the
// target's name holds the version in place, then the new one, never nothing. Where it
// is refused, the version in place is renamed to the backup name first: for that
// moment the target's name is free. Either way the next run completes with nothing
// lost.
TEST_F(FilePassOnLinux, KilledRightAfterARenameOrLink) {
    if (!testsupport::kSyscallFaultsHere) GTEST_SKIP() << "the tracer is written for x86-64";
    struct Case {
        const char* name;
        bool linkRefused;
        int killAfter;            // the rename or link after which the child is killed
        const char* targetHolds;  // "installed", "new", or nullptr for nothing
    } cases[] = {
        {"link works, killed after the link", false, 1, "installed"},
        {"link works, killed after the rename", false, 2, "new"},
        {"link refused, killed after the version in place moved", true, 1, nullptr},
        {"link refused, killed after the new file took the name", true, 2, "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearInstallation();
        WriteFile(Jar(), "installed");
        int calls = 0;
        const testsupport::TracedEnd end = RunTraced([&](const testsupport::SyscallEntry& e) {
            if (c.linkRefused && (e.call == SYS_link || e.call == SYS_linkat))
                return Verdict{Verdict::Fail, EPERM};
            if (!testsupport::InRenameFamily(e.call) || ++calls < c.killAfter) return Verdict{};
            return Verdict{Verdict::KillAfter};
        });
        ASSERT_TRUE(end.killed()) << end.status;
        const std::string holds = c.targetHolds ? std::string(c.targetHolds) : "";
        EXPECT_EQ(StateOf(Jar()).content, holds == "new" ? newBytes_ : holds);
        EXPECT_EQ(StateOf(Jar()).kind, c.targetHolds ? NameState::File : NameState::None);
        EXPECT_EQ(StateOf(Bak(Jar())).content, "installed");

        ProgressLog next;
        EXPECT_TRUE(Run(next, "talmo.jar\0JAR"s, {{"JAR", newBytes_}})) << next.Text();
        const std::map<std::string, NameState> after = FolderState(Base(System));
        ASSERT_EQ(after.size(), 2u);
        EXPECT_EQ(after.at("talmo.jar").content, newBytes_);
        EXPECT_EQ(after.at("talmo.jar.bak").content, "installed");
    }
}

// The kernel's protected-hardlinks rule (Debian's default) refuses a user a link to
// another user's file that the user may not write, such as one that an earlier run by
// root left in the user's installation. The user's own run keeps it as the backup by
// renaming it, and the run after that keeps that backup.
TEST_F(FilePassOnLinux, AnotherUsersFileUnderProtectedHardlinks) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as a user of its choosing";
    if (!testsupport::HardLinksProtected()) GTEST_SKIP() << "fs.protected_hardlinks is off";
    const uid_t user = testsupport::UnusedUserId();
    if (user == 0) GTEST_SKIP() << "no free user id";
    fs::create_directories(Base(System));
    const fs::path prefix = Root().parent_path().parent_path().parent_path();
    testsupport::GiveTreeTo(prefix, user);
    WriteFile(Jar(), "installed");  // root's, mode 0644: the user may not write it
    UseStore("talmo.jar\0JAR"s, {{"JAR", newBytes_}});
    auto run = [] {
        ProgressLog progress;
        return RefreshComponentFiles({progress, StopRequest()}, System) ? 0 : 1;
    };
    // The rule holds here: the user's link to root's file is refused.
    EXPECT_NE(testsupport::RunAsUser(
                  user, [this] { return link(Jar().c_str(), (Jar().string() + ".l").c_str()); }),
              0);
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE("run " + std::to_string(pass));
        EXPECT_EQ(testsupport::RunAsUser(user, run), 0);
        EXPECT_EQ(ReadFile(Jar()), newBytes_);
        EXPECT_EQ(ReadFile(Bak(Jar())), "installed");
        struct stat st {};
        ASSERT_EQ(lstat(Bak(Jar()).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u) << "the backup is the version that was in place";
        ASSERT_EQ(lstat(Jar().c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, user);
        EXPECT_EQ(FolderState(Base(System)).size(), 2u);
    }
}

// A prefix on a file system without hard links or owners (exFAT, as on a USB stick):
// the first run keeps each version in place as the backup, the second keeps that
// backup, a new name is written; nothing else is left.
TEST_F(FilePassOnLinux, ExfatHasNoHardLinks) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, for a loop device and a mount";
    testsupport::PrivateExfat exfat;
    if (const std::string why = exfat.Mount(Base(System)); !why.empty()) GTEST_SKIP() << why;
    WriteFile(Base(System) / "talmo.jar", "installed jar");
    WriteFile(Base(System) / "license.txt", "installed licence");
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE("run " + std::to_string(pass));
        ProgressLog progress;
        EXPECT_TRUE(Run(progress, "talmo.jar\0JAR\0license.txt\0LICENSE\0new.txt\0NEW"s,
                        {{"JAR", "new jar"}, {"LICENSE", "new licence"}, {"NEW", "new text"}}))
            << progress.Text();
        std::map<std::string, std::string> expected = {
            {"talmo.jar", "new jar"},       {"talmo.jar.bak", "installed jar"},
            {"license.txt", "new licence"}, {"license.txt.bak", "installed licence"},
            {"new.txt", "new text"},
        };
        if (pass == 2) expected["new.txt.bak"] = "new text";  // what the first run put there
        std::map<std::string, std::string> now;
        for (const auto& [name, state] : FolderState(Base(System))) now[name] = state.content;
        EXPECT_EQ(now, expected);
    }
}

}  // namespace
}  // namespace payload_test
