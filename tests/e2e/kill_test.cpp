// An update killed with SIGKILL at random moments loses nothing. A child process runs
// the whole update (tests/e2e/killable_update.cpp) over a fixture installation with
// large blobs, so that many moments fall inside a file write, and with slow procedure
// statements, so that some fall between a drop and its create. After each kill every
// installed file and procedure text is its old version or its new one, whole; every
// ".bak" is the one from before or the old version; every procedure is still in the
// database. A last run after a kill then completes and leaves everything new.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "installation/install_locations.h"
#include "tests/e2e/large_payload.h"
#include "tests/odbc_driver/catalogue.h"
#include "tests/support/fixture_installation.h"
#include "tests/support/odbc_peer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WithCrLf;
using testsupport::WriteFile;

constexpr std::size_t kBlobSize = 1u << 20;
constexpr int kKills = 25;
constexpr char kProcedures[] =
    "save_answered_question,save_component,search_saved_assessments,get_system_sensitivity";

// One file that the update replaces, with what it may hold.
struct Tracked {
    fs::path path;
    std::optional<std::string> old;     // nothing when the run finds no file there
    std::string fresh;                  // what the update puts there
    std::optional<std::string> backup;  // a ".bak" from before the run
};

class KilledUpdate : public ::testing::Test {
  protected:
    void SetUp() override {
        sys_ = testsupport::FreshSourceName("kill_system");
        mgr_ = testsupport::FreshSourceName("kill_manager");
        testsupport::WriteOdbcIni(prefix_.path() / "odbc", {Peer(sys_), Peer(mgr_)});
    }

    testsupport::OdbcDataSource Peer(const std::string& name) const {
        testsupport::OdbcDataSource source =
            testsupport::SqlServerPeer(name, prefix_.path(), "talmo", "secret");
        source.Set("Procedures", kProcedures)
            .Set("Delay1", "create procedure")
            .Set("Delay1.Milliseconds", "15");
        return source;
    }

    fs::path Root() const { return testsupport::InstallRoot(prefix_.path()); }
    fs::path Base(ComponentKind kind) const { return testsupport::ComponentFolder(Root(), kind); }
    fs::path Host(ComponentKind kind, std::string relative) const {
        std::replace(relative.begin(), relative.end(), '\\', '/');
        return (Base(kind) / relative).lexically_normal();
    }

    // A fresh installation of both components: every manifest file but the uninstaller
    // and the Reports templates, every procedure text, and a ".bak" beside every other
    // one; databases that hold every procedure.
    void Install() {
        fs::remove_all(Root());
        for (const std::string& dsn : {sys_, mgr_}) fs::remove(prefix_.path() / (dsn + ".state"));
        tracked_.clear();
        WriteFile(Base(System) / "qor.conf",
                  "qor.data.dsn=" + sys_ + "\nqor.data.username=talmo\nqor.data.password=secret\n");
        WriteFile(Base(Manager) / "admin.conf", "qor.data.connstring=jdbc:odbc:" + mgr_ +
                                                    "\nqor.data.username=talmo\n"
                                                    "qor.data.password=secret\n");
        for (ComponentKind kind : {System, Manager}) {
            fs::create_directories(Base(kind) / "images");
            const UINT manifest = kind ? IDS_MANIFEST_MANAGER : IDS_MANIFEST_SYSTEM;
            for (const auto& [target, payload] : testsupport::ManifestOf(manifest)) {
                const bool installed =
                    target != "..\\UnInstall.exe" && !target.starts_with("..\\Reports\\");
                Track(Host(kind, target), installed, FreshBlob(payload));
            }
            const std::vector<std::pair<const char*, UINT>> texts =
                kind
                    ? std::vector<
                          std::pair<const char*, UINT>>{{"sp_SaveAnsweredQuestion.sql", 102},
                                                        {"sp_SaveComponent.sql", 103},
                                                        {"sp_SearchSavedAssessments.sql", 109},
                                                        {"sp_getSummarySystemSensitivity.sql", 110}}
                    : std::vector<std::pair<const char*, UINT>>{
                          {"sp_SaveAnsweredQuestion.sql", 102}, {"sp_SaveComponent.sql", 103}};
            fs::create_directories(Base(kind) / "sql");
            for (const auto& [file, id] : texts)
                Track(Base(kind) / "sql" / file, true,
                      WithCrLf(std::string(UpdateTalmoResources().Text(id))));
        }
    }

    // The new content of a payload, made once for all the runs.
    const std::string& FreshBlob(const std::string& payload) {
        auto [blob, made] = blobs_.try_emplace(payload);
        if (made) blob->second = testsupport::LargeBlob(payload, kBlobSize);
        return blob->second;
    }

    void Track(const fs::path& path, bool installed, std::string fresh) {
        Tracked file{path, std::nullopt, std::move(fresh), std::nullopt};
        if (installed) {
            file.old = "old " + path.filename().string();
            WriteFile(path, *file.old);
            if (tracked_.size() % 2 == 0) {
                file.backup = "older " + path.filename().string();
                WriteFile(Bak(path), *file.backup);
            }
        }
        tracked_.push_back(std::move(file));
    }

    static fs::path Bak(const fs::path& path) { return path.string() + ".bak"; }

    // Starts a run and returns once it has made its blobs and begun the update, so
    // that the moments of the kills fall inside the update itself.
    pid_t Start() {
        int started[2];
        EXPECT_EQ(pipe2(started, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = (prefix_.path() / "child.log").string();
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, started[1], 3);
        const std::string size = std::to_string(kBlobSize);
        char* argv[] = {const_cast<char*>(KILLABLE_UPDATE), const_cast<char*>(size.c_str()),
                        nullptr};
        pid_t pid = -1;
        const int error = posix_spawn(&pid, KILLABLE_UPDATE, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(error, 0) << std::strerror(error);
        close(started[1]);
        char byte;
        while (read(started[0], &byte, 1) < 0 && errno == EINTR) {
        }
        close(started[0]);
        return pid;
    }

    static int Wait(pid_t pid) {
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        return status;
    }

    // Every tracked file whole, old or new; every ".bak" the earlier one or the old
    // version; nothing else left but new content under its own name; every procedure
    // still in both databases.
    void ExpectNothingLost(bool completed) {
        // The record of a complete update, written last: there only after a run that
        // completed, and then whole.
        const fs::path record = Root() / "last-update.txt";
        std::set<fs::path> known = {Base(System) / "qor.conf", Base(Manager) / "admin.conf",
                                    record};
        if (const std::optional<std::string> text = Content(record)) {
            EXPECT_TRUE(text->starts_with("kit=") && text->ends_with("\r\n") &&
                        std::count(text->begin(), text->end(), '\n') == 4)
                << "a record cut short: " << *text;
        }
        for (const Tracked& file : tracked_) {
            SCOPED_TRACE(file.path.string());
            known.insert(file.path);
            known.insert(Bak(file.path));
            const std::optional<std::string> now = Content(file.path);
            const std::optional<std::string> bak = Content(Bak(file.path));
            const std::string seen =
                "holds " + Describe(file, now) + ", its .bak " + Describe(file, bak);
            if (completed) {
                EXPECT_TRUE(now == file.fresh) << seen;
            } else {
                EXPECT_TRUE(now == file.fresh || now == file.old) << seen;
            }
            if (file.backup) {
                EXPECT_TRUE(bak == file.backup) << "an earlier backup changed: " << seen;
            } else if (completed && file.old) {
                EXPECT_TRUE(bak == file.old) << "the version replaced was not kept: " << seen;
            } else if (bak) {
                // A file that a killed run put in place is the version in place for
                // the next run, which keeps it as the backup.
                EXPECT_TRUE(bak == (file.old ? file.old : file.fresh))
                    << "a backup that is not the version replaced: " << seen;
            } else if (file.old) {
                EXPECT_TRUE(now) << "the old version exists nowhere: " << seen;
            }
        }
        for (const auto& entry : fs::recursive_directory_iterator(Root())) {
            if (entry.is_directory() || known.count(entry.path())) continue;
            EXPECT_TRUE(!completed && entry.path().string().ends_with(".~new"))
                << "left behind: " << entry.path();
        }
        for (const std::string& dsn : {sys_, mgr_}) {
            testdriver::Catalogue database;
            if (!database.Load((prefix_.path() / (dsn + ".state")).string())) continue;
            for (const char* name : {"save_answered_question", "save_component",
                                     "search_saved_assessments", "get_system_sensitivity"})
                EXPECT_TRUE(database.HasProcedure(name)) << dsn << " lost " << name;
        }
    }

    // What a file holds, in words: its versions are megabytes long.
    static std::string Describe(const Tracked& file, const std::optional<std::string>& content) {
        if (!content) return "nothing";
        if (content == file.fresh) return "the new version";
        if (content == file.old) return "the old version";
        if (content == file.backup) return "the earlier backup";
        return std::to_string(content->size()) + " bytes of something else";
    }

    static std::optional<std::string> Content(const fs::path& path) {
        if (!fs::exists(path)) return std::nullopt;
        return ReadFile(path);
    }

    TempDir prefix_;
    ScopedEnv wine_{"WINEPREFIX", prefix_.path().string()};
    ScopedEnv sysIni_{"ODBCSYSINI", (prefix_.path() / "odbc").string()};
    ScopedEnv userIni_{"ODBCINI", (prefix_.path() / "odbc" / "odbc.ini").string()};
    std::string sys_, mgr_;
    std::vector<Tracked> tracked_;
    std::map<std::string, std::string> blobs_;
};

TEST_F(KilledUpdate, EveryKillLeavesEachFileWholeAndTheNextRunCompletes) {
    // One whole update gives the span over which the kills are spread.
    Install();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(Wait(Start()), 0) << ReadFile(prefix_.path() / "child.log");
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    ExpectNothingLost(true);

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> moment(0, span.count());
    int killedMidWrite = 0;
    for (int kill = 0; kill < kKills && !HasFailure(); ++kill) {
        Install();
        const pid_t child = Start();
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        ::kill(child, SIGKILL);
        Wait(child);
        SCOPED_TRACE("kill " + std::to_string(kill));
        ExpectNothingLost(false);
        for (const auto& entry : fs::recursive_directory_iterator(Root()))
            killedMidWrite += entry.path().string().ends_with(".~new");
    }
    std::printf("%d kills over %lld us, %d left new content mid-write\n", kKills,
                static_cast<long long>(span.count()), killedMidWrite);

    // After the last kill, a run completes: every file new, nothing left behind.
    ASSERT_EQ(Wait(Start()), 0) << ReadFile(prefix_.path() / "child.log");
    ExpectNothingLost(true);
}

}  // namespace
