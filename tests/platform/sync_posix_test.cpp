// Linux only: the named mutex as a lock file in the Wine prefix (one per prefix and
// name, never inherited, never a link or a FIFO, refused without a prefix) and the
// forms of CreateMutexA that the Linux layer refuses while Windows takes them.
#include "platform/sync.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>

#include "platform/files.h"
#include "tests/platform/named_mutex.h"
#include "tests/support/other_user.h"
#include "tests/support/private_mount.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ExpectAnswer;
using testsupport::OpenAndClose;
using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;
using Holder = testsupport::MutexHolder;

constexpr const char* kName = testsupport::kMutexName;
constexpr char kLockFile[] = ".mutex-Global%5CTalmo.Test.lock";

// The Linux mutex tests: the same prefix of the test's own as the shared ones.
class NamedMutexOnLinux : public testsupport::NamedMutex {};

TEST_F(NamedMutexOnLinux, IsALockFileInThePrefix) {
    Holder held(kName);
    ExpectAnswer(held.answer(), true, ERROR_SUCCESS);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(prefix() / kLockFile)));
}

TEST_F(NamedMutexOnLinux, EachPrefixAndEachNameHasItsOwn) {
    Holder held(kName);
    ASSERT_EQ(held.answer().error, ERROR_SUCCESS);

    TempDir other;
    {
        ScopedEnv otherPrefix("WINEPREFIX", other.path().string());
        ExpectAnswer(OpenAndClose(), true, ERROR_SUCCESS);
    }
    // Names differ by case, namespace, or bytes that a file name cannot hold.
    for (const char* name : {"Global_Talmo.Test", "global\\Talmo.Test", "Local\\Talmo.Test",
                             "Talmo.Test", "Global%5CTalmo.Test", "Global/Talmo.Test"}) {
        SCOPED_TRACE(name);
        ExpectAnswer(OpenAndClose(name), true, ERROR_SUCCESS);
    }

    // A name never leaves the prefix folder.
    ExpectAnswer(OpenAndClose("..\\../escape"), true, ERROR_SUCCESS);
    EXPECT_TRUE(fs::is_regular_file(prefix() / ".mutex-..%5C..%2Fescape.lock"));
    EXPECT_FALSE(fs::exists(prefix().parent_path() / "escape"));
    EXPECT_FALSE(fs::exists(prefix().parent_path().parent_path() / "escape"));
}

TEST_F(NamedMutexOnLinux, NotInheritedByAStartedProgram) {
    HANDLE mine = CreateMutexA(nullptr, FALSE, kName);
    ASSERT_NE(mine, nullptr);

    // The pipe closes in the child when its exec succeeds, so the program runs by the
    // time the read sees the end.
    int started[2];
    ASSERT_EQ(pipe2(started, O_CLOEXEC), 0);
    const pid_t program = fork();
    if (program == 0) {
        execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(started[1]);
    char ignored;
    EXPECT_EQ(read(started[0], &ignored, 1), 0);
    close(started[0]);

    EXPECT_TRUE(CloseHandle(mine));
    ExpectAnswer(OpenAndClose(), true, ERROR_SUCCESS);

    kill(program, SIGKILL);
    waitpid(program, nullptr, 0);
}

TEST_F(NamedMutexOnLinux, OnlyARegularFileServesAsTheLock) {
    const fs::path lock = prefix() / kLockFile;
    const fs::path outside = prefix().parent_path() / "outside";
    const fs::path nowhere = prefix().parent_path() / "nowhere";
    const struct {
        const char* what;
        void (*plant)(const fs::path& lock, const fs::path& outside, const fs::path& nowhere);
        fs::file_type type;
    } cases[] = {
        {"link to a file", [](auto& l, auto& o, auto&) { fs::create_symlink(o, l); },
         fs::file_type::symlink},
        {"dangling link", [](auto& l, auto&, auto& n) { fs::create_symlink(n, l); },
         fs::file_type::symlink},
        {"folder", [](auto& l, auto&, auto&) { fs::create_directory(l); },
         fs::file_type::directory},
        {"FIFO", [](auto& l, auto&, auto&) { ASSERT_EQ(mkfifo(l.c_str(), 0644), 0); },
         fs::file_type::fifo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(outside, "kept");
        c.plant(lock, outside, nowhere);

        ExpectAnswer(OpenAndClose(), false, ERROR_INVALID_HANDLE);
        EXPECT_EQ(fs::symlink_status(lock).type(), c.type);
        EXPECT_EQ(ReadFile(outside), "kept");
        EXPECT_FALSE(fs::exists(fs::symlink_status(nowhere))) << "the link was followed";
        fs::remove_all(lock);
    }
}

// The update's guard holds for as long as its holder lives, also when somebody removes
// its lock file meanwhile: a second guard, which makes a new lock file, finds it held,
// and so does the probe; with the holder gone it is free again. (A plain named mutex,
// a lock file alone, is had by the second as soon as its file is gone.)
TEST_F(NamedMutexOnLinux, TheUpdateGuardHoldsWhenItsLockFileIsRemoved) {
    using testsupport::Taking;
    auto guard = [] {
        HANDLE mutex = CreateAdminMutexA(kName);
        const testsupport::MutexAnswer answer{mutex != nullptr, GetLastError()};
        if (mutex) {
            EXPECT_TRUE(CloseHandle(mutex));
        }
        return answer;
    };
    auto probe = [] {
        HANDLE mutex = OpenAdminMutexA(SYNCHRONIZE, kName);
        const DWORD error = GetLastError();
        if (mutex) {
            EXPECT_TRUE(CloseHandle(mutex));
        }
        return mutex ? ERROR_SUCCESS : error;
    };
    {
        Holder held(kName, Taking::kAdminGuard);
        ExpectAnswer(held.answer(), true, ERROR_SUCCESS);
        ExpectAnswer(guard(), true, ERROR_ALREADY_EXISTS);
        ASSERT_TRUE(fs::remove(prefix() / kLockFile));
        ExpectAnswer(guard(), true, ERROR_ALREADY_EXISTS);
        EXPECT_EQ(probe(), ERROR_SUCCESS) << "the probe finds it held";
        EXPECT_TRUE(fs::remove(prefix() / kLockFile));
        // The lock file alone is free.
        ExpectAnswer(OpenAndClose(), true, ERROR_SUCCESS);
        held.Kill();
        EXPECT_EQ(probe(), ERROR_FILE_NOT_FOUND);
        ExpectAnswer(guard(), true, ERROR_SUCCESS);
    }
    // A holder of the lock file alone (another program's flock) keeps the guard out.
    Holder file(kName);
    ExpectAnswer(file.answer(), true, ERROR_SUCCESS);
    ExpectAnswer(guard(), true, ERROR_ALREADY_EXISTS);
    EXPECT_EQ(probe(), ERROR_SUCCESS);
}

TEST_F(NamedMutexOnLinux, RefusedWithoutAPrefixFolderOrAUsableName) {
    const std::string longName(300, 'x');
    const struct {
        const char* what;
        BOOL initialOwner;
        const char* name;
        DWORD error;
    } cases[] = {
        {"owned at creation", TRUE, kName, ERROR_INVALID_PARAMETER},
        {"no name", FALSE, nullptr, ERROR_INVALID_PARAMETER},
        {"empty name", FALSE, "", ERROR_INVALID_PARAMETER},
        {"name too long for a file", FALSE, longName.c_str(), ERROR_FILENAME_EXCED_RANGE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CreateMutexA(nullptr, c.initialOwner, c.name), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_TRUE(fs::is_empty(prefix()));

    // No prefix folder: no installation to guard, and none is made.
    const fs::path missing = prefix() / "missing";
    ScopedEnv noPrefix("WINEPREFIX", missing.string());
    EXPECT_EQ(CreateMutexA(nullptr, FALSE, kName), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(fs::exists(missing));
}

// Asked without taking it, where there is no lock file yet, the mutex answers as making
// its lock file would: free where CreateMutexA could make it, and otherwise the error
// CreateMutexA then meets (a prefix folder the user may not write, a read-only file
// system, one with no free inodes). Asking makes nothing.
TEST_F(NamedMutexOnLinux, AskedWithoutALockFileItAnswersAsMakingOneWould) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to mount file systems and act as a user";
    const uid_t user = testsupport::UnusedUserId();
    if (user == 0) GTEST_SKIP() << "no free user id";
    fs::permissions(prefix().parent_path(), fs::perms(0755));
    const struct {
        const char* what;
        const char* mount;  // a tmpfs of the test's own as the prefix folder, or none
        bool readOnly, filled, usersPrefix;
        DWORD opened, created;  // OpenMutexA's and then CreateMutexA's error
    } cases[] = {
        {"a prefix folder the user may write", nullptr, false, false, true, ERROR_FILE_NOT_FOUND,
         ERROR_SUCCESS},
        {"a prefix folder the user may not write", nullptr, false, false, false,
         ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
        {"a read-only file system", "size=64k", true, false, true, ERROR_ACCESS_DENIED,
         ERROR_ACCESS_DENIED},
        {"a file system with no free inodes", "size=64k,nr_inodes=4", false, true, true,
         ERROR_GEN_FAILURE, ERROR_GEN_FAILURE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::PrivateTmpfs disk;
        if (c.mount) {
            if (const std::string why = disk.Mount(prefix(), c.mount); !why.empty())
                GTEST_SKIP() << why;
            for (int i = 0; c.filled; ++i) {
                const int made = open((prefix() / ("filler" + std::to_string(i))).c_str(),
                                      O_CREAT | O_WRONLY, 0644);
                if (made < 0) break;
                close(made);
            }
        }
        fs::remove(prefix() / kLockFile);
        ASSERT_EQ(chown(prefix().c_str(), c.usersPrefix ? user : 0, 0), 0);
        fs::permissions(prefix(), fs::perms(0755));
        if (c.readOnly) {
            ASSERT_EQ(disk.MakeReadOnly(), "");
        }
        const auto before = std::distance(fs::directory_iterator(prefix()), {});
        // The two errors, each as its place in this list, through an exit status.
        static constexpr DWORD kErrors[] = {ERROR_SUCCESS, ERROR_FILE_NOT_FOUND,
                                            ERROR_ACCESS_DENIED, ERROR_GEN_FAILURE};
        auto code = [](DWORD error) {
            return static_cast<int>(std::find(std::begin(kErrors), std::end(kErrors), error) -
                                    std::begin(kErrors));
        };
        const int answers = testsupport::RunAsUser(user, [&] {
            HANDLE asked = OpenMutexA(SYNCHRONIZE, FALSE, kName);
            const int opened = code(GetLastError());
            if (asked) return 100;
            HANDLE made = CreateMutexA(nullptr, FALSE, kName);
            const int created = code(GetLastError());
            if (made) CloseHandle(made);
            return opened * 10 + created;
        });
        EXPECT_EQ(answers, code(c.opened) * 10 + code(c.created));
        if (c.created != ERROR_SUCCESS) {
            EXPECT_EQ(std::distance(fs::directory_iterator(prefix()), {}), before)
                << "a lock file was made";
        }
    }
}

}  // namespace
