// The fixture of the tests that start the built UpdateTalmo with a command line, as a
// scheduled task or a rollout tool starts it: no display, a fixture installation under
// a temporary Wine prefix, its databases played by the test driver.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "installation/install_locations.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "resources/store.h"
#include "resources/updatetalmo/module.h"
#include "run/update_run.h"
#include "tests/support/fixture_installation.h"
#include "tests/support/odbc_peer.h"
#include "tests/support/other_user.h"
#include "tests/support/private_mount.h"
#include "tests/support/temp_dir.h"
#include "tests/updater/check_agreement.h"

extern char** environ;

namespace programtest {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::ReadJournal;
using testsupport::ScopedEnv;
using testsupport::SqlServerPeer;
using testsupport::TempDir;
using testsupport::WriteFile;

inline std::string Blob(const char* name) {
    Payload payload;
    if (FindPayload(&UpdateTalmoResources(), name, &payload) != PayloadStatus::Found) return {};
    return std::string(reinterpret_cast<const char*>(payload.data), payload.size);
}

inline std::string Size(const char* name) { return std::to_string(Blob(name).size()); }

// The log's CR LF line ends as standard output has them.
inline std::string AsPrinted(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

using checkagreement::Contains;
using checkagreement::HasLine;
using checkagreement::Lines;

// Everything under a folder, as a test compares it before and after: each name's
// kind, mode, modification time and content (a link's target). A FIFO is never read.
using Snapshot = std::map<std::string, std::string>;
inline Snapshot Take(const fs::path& root) {
    Snapshot entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        struct stat st {};
        const std::string path = it->path().string();
        if (lstat(path.c_str(), &st) != 0) continue;
        std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) +
                           "." + std::to_string(st.st_mtim.tv_nsec) + " ";
        if (S_ISREG(st.st_mode)) what += ReadFile(it->path());
        if (S_ISLNK(st.st_mode)) what += fs::read_symlink(it->path()).string();
        entries[path] = what;
    }
    return entries;
}

// The names that differ between two snapshots, for a failure message.
inline std::string Changed(const Snapshot& before, const Snapshot& after) {
    std::string names;
    for (const auto& [name, what] : after) {
        auto old = before.find(name);
        if (old == before.end())
            names += " +" + name;
        else if (old->second != what)
            names += " ~" + name;
    }
    for (const auto& [name, what] : before)
        if (!after.count(name)) names += " -" + name;
    return names;
}

using Outcome = checkagreement::Ran;

// Where a program's standard streams go: by default standard input is /dev/null,
// output and error files named after the run ("stdout<run>", "stderr<run>").
struct Streams {
    std::string run;      // several programs at once each need their own files
    bool closed = false;  // all three closed, as some schedulers start programs
    int output = -1;      // a descriptor of the test's for standard output

    static Streams Named(std::string run) { return {std::move(run), false, -1}; }
    static Streams Closed() { return {"", true, -1}; }
    static Streams ToDescriptor(int fd) { return {"", false, fd}; }
};

class ProgramCommandLine : public ::testing::Test {
  public:  // the failure cases break the installation through these
    void SetUp() override { Install(); }

    fs::path Talmo() const { return testsupport::InstallRoot(root_.path() / "wine"); }
    fs::path Base(ComponentKind kind) const { return testsupport::ComponentFolder(Talmo(), kind); }
    fs::path LogPath() const { return logs_.path() / "update.log"; }

    // Talmo System and Talmo Manager, each with files of an older version, and their
    // databases.
    void Install() {
        const std::string login = "qor.data.username=talmo\r\nqor.data.password=secret\r\n";
        WriteFile(Base(System) / "qor.conf", "qor.data.dsn=CliSystem\r\n" + login);
        WriteFile(Base(Manager) / "admin.conf",
                  "qor.data.connstring=jdbc:odbc:CliManager\r\n" + login);
        WriteFile(Base(System) / "talmo.jar", "old talmo.jar\r\n");
        WriteFile(Base(Manager) / "TALMOManager.bat", "old manager batch\r\n");
        WriteFile(Base(Manager) / "sql/sp_SaveComponent.sql", "old text\r\n");
        WriteFile(Talmo() / "license.txt", "licence of an earlier update\r\n");
        WriteFile(Talmo() / "license.txt.bak", "licence as first installed\r\n");
        for (ComponentKind kind : {System, Manager}) {
            fs::create_directories(Base(kind) / "sql");
            fs::create_directories(Base(kind) / "images");
        }
        SetDatabases(SqlServerPeer("CliSystem", data(), "talmo", "secret"));
    }
    void SetDatabases(testsupport::OdbcDataSource system) {
        testsupport::WriteOdbcIni(
            data() / "odbc",
            {std::move(system), SqlServerPeer("CliManager", data(), "talmo", "secret")});
    }
    fs::path data() const { return root_.path() / "data"; }

    // The environment of the program: the fixture's prefix and data sources, no display
    // of any kind, plus `settings` ("NAME=value").
    std::vector<std::string> Environment(const std::vector<std::string>& settings) const {
        std::vector<std::string> env;
        std::vector<std::string> dropped = {"DISPLAY=",    "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=",
                                            "WINEPREFIX=", "ODBCSYSINI=",      "ODBCINI="};
        // A setting takes the place of the test's own of that name.
        for (const std::string& setting : settings)
            dropped.push_back(setting.substr(0, setting.find('=') + 1));
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool drop = false;
            for (const std::string& name : dropped) drop |= entry.rfind(name, 0) == 0;
            if (!drop) env.push_back(entry);
        }
        env.push_back("WINEPREFIX=" +
                      (prefixAs_.empty() ? (root_.path() / "wine").string() : prefixAs_));
        env.push_back("ODBCSYSINI=" + (data() / "odbc").string());
        env.push_back("ODBCINI=" + (data() / "odbc/odbc.ini").string());
        env.insert(env.end(), settings.begin(), settings.end());
        return env;
    }

    pid_t Start(const std::vector<std::string>& arguments,
                const std::vector<std::string>& settings = {}, const Streams& streams = Streams()) {
        std::vector<std::string> argv = wrapper_;
        argv.push_back(UPDATETALMO_PROGRAM);
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const std::vector<std::string> env = Environment(settings);
        std::vector<char*> args, envp;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        args.push_back(nullptr);
        envp.push_back(nullptr);
        const std::string out = (logs_.path() / ("stdout" + streams.run)).string();
        const std::string err = (logs_.path() / ("stderr" + streams.run)).string();
        fs::remove(out);
        fs::remove(err);
        if (runAs_ != 0) return StartAsUser(args, envp, out, err);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (streams.closed) {
            for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addclose(&actions, fd);
        } else {
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
            if (streams.output >= 0)
                posix_spawn_file_actions_adddup2(&actions, streams.output, 1);
            else
                posix_spawn_file_actions_addopen(&actions, 1, out.c_str(),
                                                 O_WRONLY | O_CREAT | O_TRUNC, 0600);
            posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0600);
        }
        pid_t pid = -1;
        if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // The program as the user runAs_ (with the group of the same number and no other),
    // its output files made by this process's user.
    pid_t StartAsUser(const std::vector<char*>& args, const std::vector<char*>& envp,
                      const std::string& out, const std::string& err) const {
        const pid_t pid = fork();
        if (pid != 0) return pid;
        const int in = open("/dev/null", O_RDONLY);
        const int output = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int error = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || output < 0 || error < 0 || dup2(in, 0) < 0 || dup2(output, 1) < 0 ||
            dup2(error, 2) < 0)
            _exit(125);
        if (setgroups(0, nullptr) != 0 || setgid(runAs_) != 0 || setuid(runAs_) != 0) _exit(126);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }

    Outcome Finish(pid_t pid, const std::string& run = "") {
        Outcome outcome;
        int status = 0;
        if (pid > 0 && waitpid(pid, &status, 0) == pid)
            outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        outcome.out = ReadFile(logs_.path() / ("stdout" + run));
        outcome.err = ReadFile(logs_.path() / ("stderr" + run));
        return outcome;
    }

    Outcome Run(const std::vector<std::string>& arguments,
                const std::vector<std::string>& settings = {}, const Streams& streams = Streams()) {
        return Finish(Start(arguments, settings, streams), streams.run);
    }

    // Waits until the log file ends with `text`, as it does while the run waits in a
    // slow statement; false after ten seconds.
    bool LogReaches(const fs::path& log, const std::string& text) const {
        for (int i = 0; i < 400; ++i) {
            if (ReadFile(log).ends_with(text)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }

    // The files of both components are the new ones.
    void ExpectUpdated(const std::string& why) const {
        EXPECT_EQ(ReadFile(Base(System) / "talmo.jar"), Blob("TALMO")) << why;
        EXPECT_EQ(ReadFile(Base(System) / "talmo.jar.bak"), "old talmo.jar\r\n") << why;
        EXPECT_EQ(ReadFile(Base(Manager) / "TALMOManager.bat"), Blob("TALMOMANAGER")) << why;
        EXPECT_EQ(ReadFile(Talmo() / "Reports/SystemID(M)_Report_Template.xlt"), Blob("SYS_ID"))
            << why;
    }

    TempDir root_;     // the prefix and the databases: all a run may touch
    TempDir logs_;     // the program's output and log files
    uid_t runAs_ = 0;  // the user the programs run as; 0: this process's
    // A program that starts the program (strace and its options), when not empty.
    std::vector<std::string> wrapper_;
    // Another name of the prefix for the programs (a longer one), or none.
    std::string prefixAs_;
    // Disks of a test's own, mounted in order, while the test runs.
    std::list<testsupport::PrivateTmpfs> disks_;
};

}  // namespace programtest
