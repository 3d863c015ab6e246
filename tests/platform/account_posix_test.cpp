// Which account a run with root's rights works as, and taking it on: root never works
// through folders that another account can change.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/account.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ScopedEnv;
using testsupport::TempDir;

constexpr char kFolder[] = "c:\\Program Files\\VORNTALMO\\TALMO System\\sql";

class InstallationAccount : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root, to own folders as another user";
        user_ = testsupport::UnusedUserId();
        if (user_ == 0) GTEST_SKIP() << "no free user id";
        fs::create_directories(Drive() / "Program Files/VORNTALMO/TALMO System/sql");
    }
    fs::path Prefix() const { return root_.path() / "wine"; }
    fs::path Drive() const { return Prefix() / "drive_c"; }
    void Own(const fs::path& path) const { ASSERT_EQ(lchown(path.c_str(), user_, user_), 0); }

    TempDir root_;
    ScopedEnv prefix_{"WINEPREFIX", (root_.path() / "wine").string()};
    uid_t user_ = 0;
};

// The owner of the prefix first, as Wine has it; then any owner other than root on the
// way to the prefix or to a folder the run works in, through links too.
TEST_F(InstallationAccount, IsWhoeverElseControlsAFolderOnTheWay) {
    const fs::path elsewhere = root_.path() / "elsewhere";
    fs::create_directories(elsewhere / "TALMO System/sql");
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool another;  // another account than root controls the way
    } cases[] = {
        {"root's all the way", [] {}, false},
        {"the prefix a user's", [&] { Own(Prefix()); }, true},
        {"a folder above the prefix a user's", [&] { Own(root_.path()); }, true},
        {"a folder of the installation a user's",
         [&] { Own(Drive() / "Program Files/VORNTALMO/TALMO System"); }, true},
        {"the deepest folder a user's",
         [&] { Own(Drive() / "Program Files/VORNTALMO/TALMO System/sql"); }, true},
        {"a folder swapped for a user's link",
         [&] {
             const fs::path talmo = Drive() / "Program Files/VORNTALMO";
             fs::rename(talmo, root_.path() / "moved");
             fs::create_directory_symlink(elsewhere, talmo);
             Own(talmo);
         },
         true},
        {"root's link to a user's folder",
         [&] {
             const fs::path talmo = Drive() / "Program Files/VORNTALMO";
             fs::rename(talmo, root_.path() / "moved");
             fs::create_directory_symlink(elsewhere, talmo);
             Own(elsewhere / "TALMO System");
         },
         true},
        {"root's link to root's folder",
         [&] {
             const fs::path talmo = Drive() / "Program Files/VORNTALMO";
             fs::rename(talmo, root_.path() / "moved");
             fs::create_directory_symlink(elsewhere, talmo);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Everything root's again, as each case begins.
        fs::remove_all(root_.path() / "moved");
        if (fs::is_symlink(Drive() / "Program Files/VORNTALMO")) {
            fs::remove(Drive() / "Program Files/VORNTALMO");
            fs::create_directories(Drive() / "Program Files/VORNTALMO/TALMO System/sql");
        }
        ASSERT_EQ(lchown(root_.path().c_str(), 0, 0), 0);
        for (const auto& entry : fs::recursive_directory_iterator(root_.path()))
            ASSERT_EQ(lchown(entry.path().c_str(), 0, 0), 0);
        c.arrange();
        DWORD account = 0;
        EXPECT_EQ(FindInstallationAccount({kFolder}, &account) != FALSE, c.another);
        if (c.another) {
            EXPECT_EQ(account, user_);
        }
    }
}

// Without root's rights nothing changes hands: the program works on as it is.
TEST_F(InstallationAccount, IsNoneWithoutRootsRights) {
    testsupport::GiveTreeTo(root_.path(), user_);
    EXPECT_EQ(testsupport::RunAsUser(user_,
                                     [] {
                                         DWORD account = 0;
                                         return FindInstallationAccount({kFolder}, &account) ? 1
                                                                                             : 0;
                                     }),
              0);
}

// Taken on, the account is the process's for good: its user and group, no group of
// root's, and root's rights cannot be had back.
TEST_F(InstallationAccount, TakenOnForGood) {
    testsupport::GiveTreeTo(Prefix(), user_);
    fs::permissions(root_.path(), fs::perms::owner_all | fs::perms::group_exec |
                                      fs::perms::group_read | fs::perms::others_exec |
                                      fs::perms::others_read);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        DWORD account = 0;
        std::string why;
        if (!FindInstallationAccount({kFolder}, &account) || !BecomeAccount(account, &why))
            _exit(10);
        if (getuid() != user_ || geteuid() != user_ || getgid() != user_ || getegid() != user_)
            _exit(11);
        if (getgroups(0, nullptr) != 0) _exit(12);
        if (setuid(0) == 0 || seteuid(0) == 0 || setgid(0) == 0) _exit(13);
        // What the account itself may do, and only that.
        if (mkdir((Prefix() / "drive_c/mine").c_str(), 0755) != 0) _exit(14);
        if (mkdir((root_.path() / "roots").c_str(), 0755) == 0) _exit(15);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat st {};
    ASSERT_EQ(lstat((Prefix() / "drive_c/mine").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, user_);
}

}  // namespace
