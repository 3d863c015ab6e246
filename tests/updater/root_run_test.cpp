// Root's run in a user's Wine prefix, as the Linux rollout runs it: it works as the
// prefix's owner, so that nothing the user can change (a folder swapped for a link,
// before the run or while it goes on) leads root's rights anywhere outside the
// installation, and what the run makes is the user's.
#include <signal.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/updater/program_fixture.h"

namespace {

using namespace programtest;

// Every name under a folder with its owner, and its content as Take() has it.
std::map<std::string, std::string> OwnedContent(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (const auto& [name, what] : Take(root)) {
        struct stat st {};
        if (lstat(name.c_str(), &st) != 0) continue;
        entries[name] = std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " + what;
    }
    return entries;
}

// A user's process that swaps a folder of theirs with a link of theirs, over and over,
// as fast as the kernel lets it, until it is stopped.
class Swapper {
  public:
    Swapper(uid_t user, const fs::path& folder, const fs::path& link) {
        pid_ = fork();
        if (pid_ != 0) return;
        if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0) _exit(126);
        for (;;) {
            renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
            usleep(100);
        }
    }
    ~Swapper() { Stop(); }
    Swapper(const Swapper&) = delete;
    Swapper& operator=(const Swapper&) = delete;

    bool Started() const { return pid_ > 0; }
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
};

class RootRun : public ProgramCommandLine {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as root in another user's prefix";
        user_ = testsupport::UnusedUserId();
        if (user_ == 0) GTEST_SKIP() << "no free user id";
        ProgramCommandLine::SetUp();
        // A folder of root's outside the installation, readable by all, as /etc is.
        fs::permissions(outside_.path(), fs::perms::owner_all | fs::perms::group_read |
                                             fs::perms::group_exec | fs::perms::others_read |
                                             fs::perms::others_exec);
    }

    // The installation as a copy of root's outside it, reached through a link of the
    // user's at `folder` (moved to `folder`.away), or, with `swapped`, beside it as
    // `folder`.x for a swapper to exchange with the folder.
    fs::path CopyOutside(const fs::path& folder) {
        const fs::path copy = outside_.path() / folder.filename();
        fs::copy(folder, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        return copy;
    }
    void LinkOfTheUsers(const fs::path& target, const fs::path& at) const {
        fs::create_directory_symlink(target, at);
        ASSERT_EQ(lchown(at.c_str(), user_, user_), 0);
    }

    uid_t user_ = 0;
    TempDir outside_;
};

// What the run makes or replaces is the user's, as the prefix is: nothing in the prefix
// is root's afterwards, and the user's own run goes through.
TEST_F(RootRun, LeavesAUsersInstallationTheirs) {
    const fs::path prefix = root_.path() / "wine";
    testsupport::GiveTreeTo(root_.path(), user_);  // the prefix, and the databases' files
    const Outcome asRoot = Run({"--quiet"});
    ASSERT_EQ(asRoot.status, 0) << asRoot.out;
    // The update guard's lock file beside drive_c, which the run made, included.
    ASSERT_TRUE(fs::exists(prefix / ".mutex-Global%5CVORNTALMO.UpdateTalmo.lock"));
    std::string roots;
    for (const auto& entry : fs::recursive_directory_iterator(prefix)) {
        struct stat st {};
        if (lstat(entry.path().c_str(), &st) == 0 && (st.st_uid == 0 || st.st_gid == 0))
            roots += "\n" + entry.path().string();
    }
    EXPECT_EQ(roots, "") << "root's after root's run";

    runAs_ = user_;
    const Outcome asUser = Run({"--quiet"});
    EXPECT_EQ(asUser.status, 0) << asUser.out << asUser.err;
    EXPECT_TRUE(Contains(asUser.out, "UPDATE PROCESS COMPLETED SUCCESSFULLY"));
}

// A link that the user put in a folder's place before the run: the run and the check
// follow it with the user's rights alone, so a folder of root's beyond it gains nothing
// and changes nothing, and both say the rows there fail.
TEST_F(RootRun, NeverWorksThroughAUsersLinkWithRootsRights) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string failure;  // the run's failure line
    } cases[] = {
        {"an images folder",
         [&] {
             fs::remove_all(Base(System) / "images");
             LinkOfTheUsers(outside_.path(), Base(System) / "images");
         },
         "FAILED TO UPDATE SYSTEM FILES"},
        {"the installation's folder (where Reports is made)",
         [&] {
             const fs::path copy = CopyOutside(Talmo());
             fs::remove_all(copy / "Reports");
             fs::rename(Talmo(), Talmo().string() + ".away");
             LinkOfTheUsers(copy, Talmo());
         },
         "FAILED TO UPDATE SYSTEM DATABASE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root_.path());
        for (const auto& entry : fs::directory_iterator(outside_.path())) fs::remove_all(entry);
        Install();
        testsupport::GiveTreeTo(root_.path(), user_);
        c.arrange();
        const auto before = OwnedContent(outside_.path());

        const Outcome check = Run({"--check"});
        EXPECT_EQ(check.status, 1) << check.out << check.err;
        EXPECT_TRUE(Contains(check.out, "FAILS: ")) << check.out;
        const Outcome run = Run({"--quiet"});
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_TRUE(Contains(run.out, c.failure)) << run.out;
        EXPECT_EQ(OwnedContent(outside_.path()), before) << "a folder of root's was changed";
    }
}

// A user's process swapping a folder of the installation with a link to a copy of
// root's, over and over while root runs (the folder that takes Reports, and the one
// that takes talmo.jar.~new): whichever way each step finds it, root's copy gains no
// file and changes no owner; once the swapping stops, the installation's own run passes.
TEST_F(RootRun, ASwappingUserGainsNothingOutsideTheInstallation) {
    constexpr int kTries = 20;
    const std::vector<std::pair<const char*, std::function<fs::path()>>> places = {
        {"VORNTALMO", [this] { return Talmo(); }},
        {"TALMO System", [this] { return Base(System); }},
    };
    for (const auto& [name, where] : places) {
        SCOPED_TRACE(name);
        fs::remove_all(root_.path());
        for (const auto& entry : fs::directory_iterator(outside_.path())) fs::remove_all(entry);
        Install();
        const fs::path folder = where();
        const fs::path copy = CopyOutside(folder);
        fs::remove_all(copy / "Reports");
        testsupport::GiveTreeTo(root_.path(), user_);
        const fs::path link = folder.string() + ".x";
        LinkOfTheUsers(copy, link);
        const auto before = OwnedContent(outside_.path());

        Swapper swapper(user_, folder, link);
        ASSERT_TRUE(swapper.Started());
        for (int attempt = 1; attempt <= kTries; ++attempt) {
            const Outcome run = Run({"--quiet"});
            EXPECT_NE(run.status, -1) << "try " << attempt;
        }
        swapper.Stop();
        EXPECT_EQ(OwnedContent(outside_.path()), before) << "a folder of root's was changed";

        // The folder back in its place, the link gone: the user's installation as it is.
        if (fs::is_symlink(folder)) {
            ASSERT_EQ(renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE),
                      0);
        }
        fs::remove(link);
        const Outcome run = Run({"--quiet"});
        EXPECT_EQ(run.status, 0) << run.out << run.err;
    }
}

}  // namespace
