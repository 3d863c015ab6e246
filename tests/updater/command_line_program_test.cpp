// The built UpdateTalmo started with a command line, as a scheduled task or a
// rollout tool starts it: no display, a fixture installation under a temporary Wine
// prefix, its databases played by the test driver. What it prints, its exit status,
// its log file, and what it leaves untouched.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/account.h"
#include "tests/updater/program_fixture.h"

namespace {

using namespace programtest;

// ---- Arguments ----------------------------------------------------------------------

TEST_F(ProgramCommandLine, ArgumentLinesAndTheirExitStatus) {
    const std::string shown = VersionWithNote("1.0.0.1", &UpdateTalmoResources());
    ASSERT_NE(shown, "1.0.0.1") << "a build of the project's stand-ins that does not say so";
    const std::string fifo = (logs_.path() / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out;  // a part of standard output; "" for none at all
        std::string err;  // a part of standard error; "" for none at all
    } cases[] = {
        // The version first, from the version block as in the log's header line.
        // (Built from stand-ins, as the tests are, it says so in brackets after it.)
        {{"--help"}, 0, "UpdateTalmo " + shown + "\n\nUsage: UpdateTalmo [/quiet]", ""},
        {{"/?"}, 0, "UpdateTalmo " + shown + "\n\nUsage: ", ""},
        {{"--bogus"}, 2, "", "UpdateTalmo: unknown argument --bogus\n\nUsage: "},
        {{"/quiet", "extra"}, 2, "", "unknown argument extra"},
        {{"--quiet", "--log"}, 2, "", "option --log needs a file name"},
        {{"/log", "/check"}, 2, "", "option /log needs a file name"},
        {{"--log", "a.log", "--log", "b.log"}, 2, "", "only one log file"},
        {{"--timeout", "60"}, 2, "", "option --timeout is for unattended runs"},
        {{"/quiet", "/timeout", "0"}, 2, "", "option /timeout needs a number of seconds from 1"},
        // A log file that cannot be made, or that is no plain file: said, and nothing is
        // touched (nothing waits on a FIFO that nobody reads).
        {{"--quiet", "--log", "/nonexistent-folder/update.log"},
         1,
         "",
         "cannot open the log file /nonexistent-folder/update.log"},
        {{"--quiet", "--log", "/dev/full"},
         1,
         "",
         "UpdateTalmo: cannot open the log file /dev/full: not a plain file\n"},
        {{"--check", "--log", fifo},
         1,
         "",
         ": cannot open the log file " + fifo + ": not a plain file"},
        {{"--quiet", "--log", logs_.path().string()}, 1, "", "cannot open the log file "},
    };
    for (const Case& c : cases) {
        const std::string line = c.arguments.front() + " " + c.arguments.back();
        // The installation and its databases. (Where the guard of a run is a lock file
        // in the prefix, it is made when the run starts, before the log file is.)
        const Snapshot before = Take(Talmo()), databases = Take(data());
        const Outcome run = Run(c.arguments);
        EXPECT_EQ(run.status, c.status) << line << "\n" << run.err;
        if (!c.out.empty())
            EXPECT_TRUE(Contains(run.out, c.out)) << line << "\n" << run.out;
        else
            EXPECT_EQ(run.out, "") << line;
        if (!c.err.empty())
            EXPECT_TRUE(Contains(run.err, c.err)) << line << "\n" << run.err;
        else
            EXPECT_EQ(run.err, "") << line;
        EXPECT_EQ(Changed(before, Take(Talmo())), "") << line;
        EXPECT_EQ(Changed(databases, Take(data())), "") << line;
    }
    EXPECT_FALSE(fs::exists(logs_.path() / "a.log"));
}

// ---- --quiet and --log ----------------------------------------------------------------

const std::string kBanner =
    "\r\n*************************************\r\n"
    "UPDATE PROCESS COMPLETED SUCCESSFULLY\r\n"
    "*************************************\r\n";

// The header line, then the log; "" when the file does not start with a header: the
// program's version as it shows it, the local time and its offset from UTC, the machine
// and the account, the components.
std::string LogBody(const std::string& file) {
    const std::string version =
        "UpdateTalmo " + VersionWithNote("1.0.0.1", &UpdateTalmoResources()) + ", ";
    static const std::regex time("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}");
    const std::string rest = ", host " + MachineName() + ", account " + AccountName() +
                             ", components: SYSTEM and MANAGER\r\n";
    const std::size_t end = file.find("\r\n");
    if (end == std::string::npos) return "";
    const std::string header = file.substr(0, end + 2);
    if (!header.starts_with(version) || !header.ends_with(rest) ||
        header.size() < version.size() + rest.size() ||
        !std::regex_match(
            header.substr(version.size(), header.size() - version.size() - rest.size()), time))
        return "";
    return file.substr(end + 2);
}

TEST_F(ProgramCommandLine, QuietUpdatesWithNoDisplayAndLogsToOutputAndFile) {
    // No display at all, and one that is named but cannot be reached: no window is
    // made, so neither matters.
    for (const char* display : {"", "DISPLAY=:97"}) {
        fs::remove_all(root_.path());
        Install();
        std::vector<std::string> settings;
        if (*display) settings.push_back(display);
        const Outcome run = Run({"--quiet", "--log", LogPath().string()}, settings);
        EXPECT_EQ(run.status, 0) << display << run.err;
        EXPECT_EQ(run.err, "") << display;

        const std::string body = LogBody(ReadFile(LogPath()));
        EXPECT_TRUE(body.ends_with(kBanner)) << display << body;
        EXPECT_TRUE(Contains(body, "DSN: CliManager UID: talmo\r\n")) << display;
        EXPECT_FALSE(Contains(body, "secret")) << "the password was logged";
        EXPECT_EQ(run.out, AsPrinted(body)) << display;
        EXPECT_EQ(ReadFile(Base(System) / "talmo.jar"), Blob("TALMO")) << display;
        EXPECT_EQ(ReadFile(Base(System) / "talmo.jar.bak"), "old talmo.jar\r\n") << display;
        EXPECT_EQ(ReadFile(Talmo() / "Reports/Effort_Report_Template.xlt"), Blob("EFFORT"));
        fs::remove(LogPath());
    }
}

TEST_F(ProgramCommandLine, QuietFailuresEndWithOneAndTheRunsMessage) {
    struct Case {
        const char* name;
        std::function<void(ProgramCommandLine&)> breakIt;
        std::string ending;
    } cases[] = {
        {"no System settings",
         [](ProgramCommandLine& t) { fs::remove(t.Base(System) / "qor.conf"); },
         "\r\n\r\nError Opening password File\r\n\r\n\r\nFAILED TO UPDATE SYSTEM DATABASE\r\n"},
        {"Manager login refused",
         [](ProgramCommandLine& t) {
             WriteFile(t.Base(Manager) / "admin.conf",
                       "qor.data.connstring=jdbc:odbc:CliManager\r\nqor.data.username=talmo\r\n"
                       "qor.data.password=wrong\r\n");
         },
         "Login failed for user 'talmo'.[63]\r\n\r\n\r\nError Opening Database\r\n\r\n\r\n"
         "FAILED TO UPDATE MANAGER DATABASE\r\n"},
        {"no System images folder",
         [](ProgramCommandLine& t) { fs::remove_all(t.Base(System) / "images"); },
         "\r\n\r\nFATAL ERRORL: Can't open the file for writing \r\n\r\n\r\n"
         "FAILED TO UPDATE SYSTEM FILES\r\n"},
    };
    for (const Case& c : cases) {
        fs::remove_all(root_.path());
        fs::remove(LogPath());
        Install();
        c.breakIt(*this);
        const Outcome run = Run({"/quiet", "/log", LogPath().string()});
        EXPECT_EQ(run.status, 1) << c.name;
        const std::string body = LogBody(ReadFile(LogPath()));
        EXPECT_TRUE(body.ends_with(c.ending)) << c.name << "\n" << body;
        EXPECT_EQ(run.out, AsPrinted(body)) << c.name;
    }
}

TEST_F(ProgramCommandLine, AKilledRunLeavesItsLogUpToTheKill) {
    // The schema statement that alters a column takes long enough to be killed in.
    SetDatabases(SqlServerPeer("CliSystem", data(), "talmo", "secret")
                     .Set("Delay1", "ALTER COLUMN")
                     .Set("Delay1.Milliseconds", "20000"));
    const pid_t pid = Start({"--quiet", "--log", LogPath().string()});
    ASSERT_GT(pid, 0);
    const std::string waitingAt = "Connecting to Database \r\n";
    bool reached = false;
    for (int i = 0; i < 400 && !reached; ++i) {
        reached = ReadFile(LogPath()).ends_with(waitingAt);
        if (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(reached) << ReadFile(LogPath());
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    const Outcome run = Finish(pid);
    EXPECT_EQ(run.status, 128 + SIGKILL);

    // Every message up to the one before the slow statement: the banner of the pass,
    // its settings line and the connection; nothing cut, nothing after.
    const std::string rule = "---------------------------------------------------\r\n";
    const std::string body = LogBody(ReadFile(LogPath()));
    EXPECT_EQ(body, "\r\n" + rule + "*** Updating       SYSTEM Database ***\r\n" + rule +
                        "DSN: CliSystem UID: talmo\r\n" + waitingAt);
    EXPECT_EQ(run.out, AsPrinted(body));
}

// A statement that never ends (a schema change blocked by another session's lock):
// the time limit cancels it, the run fails saying so, nothing after it is touched, and
// the guard is free again for the next run, which a generous limit does not disturb.
TEST_F(ProgramCommandLine, QuietTimeLimitStopsAStatementThatNeverEnds) {
    SetDatabases(SqlServerPeer("CliSystem", data(), "talmo", "secret")
                     .Set("Delay1", "ALTER COLUMN")
                     .Set("Delay1.Milliseconds", "600000"));
    const Snapshot before = Take(Talmo());
    const Outcome stopped = Run({"--quiet", "--timeout", "2", "--log", LogPath().string()});
    EXPECT_EQ(stopped.status, 1) << stopped.err;
    EXPECT_EQ(stopped.err, "");
    const std::string body = LogBody(ReadFile(LogPath()));
    EXPECT_TRUE(
        body.ends_with("Connecting to Database \r\n"
                       "SQL [Failed]:S1008:0:[TalmoTest][SQL Server]Operation canceled[41]\r\n"
                       "STOPPED: the update did not end within its time limit of 2 seconds\r\n"
                       "\r\n\r\nFAILED TO UPDATE SYSTEM DATABASE\r\n"))
        << body;
    EXPECT_EQ(stopped.out, AsPrinted(body));
    EXPECT_EQ(ReadJournal(data() / "CliSystem.journal").size(), 3u) << "schema statements";
    EXPECT_TRUE(ReadJournal(data() / "CliManager.journal").empty());
    EXPECT_EQ(Changed(before, Take(Talmo())), "");
    {
        ScopedEnv prefix("WINEPREFIX", (root_.path() / "wine").string());
        HANDLE guard = CreateAdminMutexA(kUpdateMutexName);
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "the stopped run left its guard taken";
        if (guard) CloseHandle(guard);
    }

    SetDatabases(SqlServerPeer("CliSystem", data(), "talmo", "secret"));
    const Outcome next = Run({"/quiet", "/timeout", "600"});
    EXPECT_EQ(next.status, 0) << next.out;
    EXPECT_TRUE(next.out.ends_with(AsPrinted(kBanner))) << next.out;
}

TEST_F(ProgramCommandLine, QuietWhileAnotherUpdateRunsEndsWithThreeTouchingNothing) {
    ScopedEnv prefix("WINEPREFIX", (root_.path() / "wine").string());
    HANDLE running = CreateMutexA(nullptr, FALSE, kUpdateMutexName);
    ASSERT_NE(running, nullptr);
    ASSERT_EQ(GetLastError(), ERROR_SUCCESS);
    const Snapshot before = Take(root_.path());

    const Outcome run = Run({"--quiet", "--log", LogPath().string()});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "UpdateTalmo: An update of Talmo is already running.\n");
    EXPECT_FALSE(fs::exists(LogPath())) << "the running update owns the log";
    EXPECT_EQ(Changed(before, Take(root_.path())), "");
    EXPECT_TRUE(CloseHandle(running));
}

// The lock file removed while an update holds its guard (a clean-up of the prefix): a
// second update still finds the first running, ends with 3 and touches nothing, and the
// check says the lock is held.
TEST_F(ProgramCommandLine, ALockFileRemovedWhileAnUpdateRunsKeepsASecondOneOut) {
    SetDatabases(SqlServerPeer("CliSystem", data(), "talmo", "secret")
                     .Set("Delay1", "ALTER COLUMN")
                     .Set("Delay1.Milliseconds", "60000")
                     .Set("Delay1.Until", (logs_.path() / "go").string()));
    const pid_t first = Start({"--quiet", "--log", LogPath().string()}, {}, Streams::Named("1"));
    ASSERT_GT(first, 0);
    ASSERT_TRUE(LogReaches(LogPath(), "Connecting to Database \r\n")) << ReadFile(LogPath());
    const fs::path lockFile = root_.path() / "wine/.mutex-Global%5CVORNTALMO.UpdateTalmo.lock";
    ASSERT_TRUE(fs::remove(lockFile));

    const Outcome second = Run({"--quiet"}, {}, Streams::Named("2"));
    EXPECT_EQ(second.status, 3) << second.out << second.err;
    EXPECT_EQ(second.err, "UpdateTalmo: An update of Talmo is already running.\n");
    const Outcome check = Run({"--check"}, {}, Streams::Named("3"));
    EXPECT_TRUE(
        HasLine(check.out, "update lock: FAILS: another update of this installation is running"))
        << check.out;

    WriteFile(logs_.path() / "go", "");
    const Outcome run = Finish(first, "1");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
}

// A reader of standard output that goes away, from the start or after one line (as
// "| head -1" does), stops nothing: the writes there fail, the log file goes on, and
// the run completes. The column alteration takes a second, so that the reader has
// gone by the time most of the log is written.
TEST_F(ProgramCommandLine, QuietRunsOnWhenTheReaderOfItsOutputGoesAway) {
    for (bool readsALine : {false, true}) {
        const std::string name = readsALine ? "reader gone after a line" : "no reader at all";
        fs::remove_all(root_.path());
        fs::remove(LogPath());
        Install();
        SetDatabases(SqlServerPeer("CliSystem", data(), "talmo", "secret")
                         .Set("Delay1", "ALTER COLUMN")
                         .Set("Delay1.Milliseconds", "1000"));
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        if (!readsALine) close(ends[0]);
        const pid_t pid =
            Start({"--quiet", "--log", LogPath().string()}, {}, Streams::ToDescriptor(ends[1]));
        close(ends[1]);
        if (readsALine) {
            char c = 0;
            while (read(ends[0], &c, 1) == 1 && c != '\n') {
            }
            close(ends[0]);
        }
        const Outcome run = Finish(pid);
        EXPECT_EQ(run.status, 0) << name << "\n" << run.err;
        EXPECT_TRUE(LogBody(ReadFile(LogPath())).ends_with(kBanner)) << name;
        ExpectUpdated(name);
    }
}

// Started with standard input, output and error closed: they lead to /dev/null while
// the program runs, so that no file it opens takes their number (a replacement file
// opened as standard error, the log file as standard output, which then held the run
// twice). The run and its log are as always.
TEST_F(ProgramCommandLine, StandardStreamsClosedAtStartLeadNowhereAndTheRunIsWhole) {
    // The slow statement waits until the descriptors have been looked at.
    const fs::path release = data() / "release";
    SetDatabases(SqlServerPeer("CliSystem", data(), "talmo", "secret")
                     .Set("Delay1", "ALTER COLUMN")
                     .Set("Delay1.Until", release.string())
                     .Set("Delay1.Milliseconds", "120000"));
    const pid_t pid = Start({"--quiet", "--log", LogPath().string()}, {}, Streams::Closed());
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(LogReaches(LogPath(), "Connecting to Database \r\n")) << ReadFile(LogPath());
    for (int fd = 0; fd <= 2; ++fd) {
        std::error_code error;
        const fs::path target =
            fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error);
        EXPECT_EQ(target, "/dev/null") << "descriptor " << fd << " " << error.message();
    }
    std::ofstream(release).flush();
    const Outcome run = Finish(pid);
    EXPECT_EQ(run.status, 0);
    const std::string body = LogBody(ReadFile(LogPath()));
    EXPECT_TRUE(body.ends_with(kBanner)) << body;
    EXPECT_EQ(body.find("UPDATE PROCESS COMPLETED"), body.rfind("UPDATE PROCESS COMPLETED"))
        << "the log file holds the run more than once";
    ExpectUpdated("closed streams");
    for (const auto& entry : fs::recursive_directory_iterator(Talmo()))
        EXPECT_FALSE(entry.path().string().ends_with(".~new")) << entry.path();
}

// A log file that cannot be written whole (its disk is full from the start): said once
// on standard error, and a run that completed, or a check that found nothing in the
// way, ends with 4. A failed run ends with 1 as always. Standard output has it all.
TEST_F(ProgramCommandLine, ALogFileThatCannotBeWrittenIsSaidOnceAndACompletedRunEndsWithFour) {
    testsupport::PrivateTmpfs disk;
    const std::string why = disk.Mount(logs_.path() / "disk", "size=8k");
    if (!why.empty()) GTEST_SKIP() << why;
    WriteFile(logs_.path() / "disk" / "taken", std::string(8192, 'x'));
    const fs::path log = logs_.path() / "disk" / "update.log";
    const std::string said = "UpdateTalmo: cannot write the log file " + log.string() +
                             ": No space left on device; the log file is incomplete\n";
    struct Case {
        std::vector<std::string> arguments;
        bool breakIt;  // no System settings: the run fails
        int status;
        std::string outEnd;
    } cases[] = {
        {{"--quiet"}, false, 4, AsPrinted(kBanner)},
        {{"--check"}, false, 4, "result: ok, an update would start cleanly\n"},
        {{"--quiet"}, true, 1, "FAILED TO UPDATE SYSTEM DATABASE\n"},
    };
    for (const Case& c : cases) {
        const std::string name = c.arguments.front() + (c.breakIt ? " failing" : "");
        fs::remove_all(root_.path());
        Install();
        if (c.breakIt) fs::remove(Base(System) / "qor.conf");
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--log", log.string()});
        const Outcome run = Run(arguments);
        EXPECT_EQ(run.status, c.status) << name << "\n" << run.err;
        EXPECT_EQ(run.err, said) << name;
        EXPECT_TRUE(run.out.ends_with(c.outEnd)) << name << "\n" << run.out;
        EXPECT_EQ(ReadFile(log), "") << name;
        if (c.status == 4 && c.arguments.front() == "--quiet") ExpectUpdated(name);
    }
}

// ---- --check -----------------------------------------------------------------------------

TEST_F(ProgramCommandLine, CheckOnAHealthyInstallationChangesNothingAndAgreesWithTheRun) {
    const Snapshot before = Take(root_.path());
    const Outcome check = Run({"--check"});
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_EQ(check.err, "");
    EXPECT_EQ(Changed(before, Take(root_.path())), "") << "the check touched something";
    EXPECT_TRUE(ReadJournal(data() / "CliSystem.journal").empty());
    EXPECT_TRUE(ReadJournal(data() / "CliManager.journal").empty());

    const std::string system = R"(c:\Program Files\VORNTALMO\TALMO System)";
    for (const std::string& line : std::vector<std::string>{
             "program: UpdateTalmo " + VersionWithNote("1.0.0.1", &UpdateTalmoResources()),
             std::string("last update: none recorded"),
             std::string("update lock: free"),
             "component SYSTEM: installed at " + system,
             std::string(
                 R"(component MANAGER: installed at c:\Program Files\VORNTALMO\TALMO Manager)"),
             "SYSTEM settings: " + system + R"(\qor.conf)",
             std::string("SYSTEM data source: CliSystem"),
             std::string("SYSTEM user: talmo"),
             std::string("SYSTEM login: ok"),
             std::string("MANAGER login: ok"),
             std::string(
                 R"(MANAGER procedure file sql\sp_SaveComponent.sql: target exists, .bak made, )") +
                 std::to_string(testsupport::WithCrLf(UpdateTalmoResources().Text(103)).size()) +
                 " bytes, ok",
             std::string(
                 R"(reports folder: c:\Program Files\VORNTALMO\Reports: missing, made by the run)"),
             "SYSTEM file talmo.jar: target exists, .bak made, " + Size("TALMO") + " bytes, ok",
             R"(SYSTEM file ..\license.txt: target exists, .bak kept, )" + Size("LICENSE") +
                 " bytes, ok",
             R"(SYSTEM file ..\sfc.jar: target missing, no .bak, )" + Size("SFC") + " bytes, ok",
             R"(MANAGER file ..\Reports\OpenItems_Report_Template.xlt: target missing, no .bak, )" +
                 Size("OPENQ") + " bytes, ok",
             std::string("result: ok, an update would start cleanly"),
         })
        EXPECT_TRUE(HasLine(check.out, line)) << line << "\n" << check.out;
    EXPECT_FALSE(Contains(check.out, "secret")) << "the password was shown";
    EXPECT_FALSE(Contains(check.out, "FAILS"));
    // One disk, that of the temporary folder.
    static const std::regex disk(
        R"(disk /.*: \d+ bytes needed, \d+ bytes available(, \d+ inodes needed, \d+ inodes )"
        R"(available)?, ok)");
    const std::vector<std::string> lines = Lines(check.out);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return std::regex_match(line, disk); }),
              1)
        << check.out;

    // Every row of both passes is as the check said: its size (the procedure texts'
    // with their CR LF line ends), and its .bak made or kept.
    const auto rows = checkagreement::RowsJudgedOk({Base(System), Base(Manager)}, check.out);
    EXPECT_EQ(rows.size(), 22u + 6u) << "every file and procedure text";
    const Outcome run = Run({"--quiet"});
    EXPECT_EQ(run.status, 0) << run.out;
    checkagreement::ExpectRowsAsReported(rows);
}

TEST_F(ProgramCommandLine, CheckSaysWhenAFolderTakesNoNewFile) {
    // Root makes files in any folder whatever its mode: for root the folder is a
    // read-only file system of the test's own, which the programs it starts share.
    testsupport::PrivateTmpfs readOnly;
    if (geteuid() == 0) {
        const std::string why = readOnly.Mount(Base(System) / "images", "size=64k");
        if (!why.empty()) GTEST_SKIP() << why;
        ASSERT_EQ(readOnly.MakeReadOnly(), "");
    } else {
        fs::permissions(Base(System) / "images", fs::perms::owner_read | fs::perms::owner_exec);
    }
    const Outcome check = Run({"--check"});
    EXPECT_EQ(check.status, 1);
    EXPECT_TRUE(
        HasLine(check.out, R"(SYSTEM file images\SplashScreen.jpg: target missing, no .bak, )" +
                               Size("SSPLASH") + " bytes, FAILS: folder not writable"))
        << check.out;
    EXPECT_EQ(Run({"--quiet"}).status, 1);
    if (geteuid() != 0) fs::permissions(Base(System) / "images", fs::perms::owner_all);
}

TEST_F(ProgramCommandLine, CheckWhileAnotherUpdateRunsSaysSoAndTakesNoLock) {
    ScopedEnv prefix("WINEPREFIX", (root_.path() / "wine").string());
    HANDLE running = CreateMutexA(nullptr, FALSE, kUpdateMutexName);
    ASSERT_NE(running, nullptr);
    const Outcome busy = Run({"--check"});
    EXPECT_EQ(busy.status, 1);
    EXPECT_TRUE(
        HasLine(busy.out, "update lock: FAILS: another update of this installation is running"))
        << busy.out;
    EXPECT_TRUE(CloseHandle(running));

    // Free again: the check leaves it free (a run could start at any moment).
    const Outcome free = Run({"--check"});
    EXPECT_TRUE(HasLine(free.out, "update lock: free")) << free.out;
    HANDLE next = CreateAdminMutexA(kUpdateMutexName);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(next);
}

// Something at the update lock's name that is no lock file (here it could be had by
// nobody, so two runs would go ahead together): every run stops at once with one line
// on standard error and touches nothing, and the check names it as a problem.
TEST_F(ProgramCommandLine, ALockThatCannotBeTakenStopsTheRunAndTheCheckSaysSo) {
    ScopedEnv prefix("WINEPREFIX", (root_.path() / "wine").string());
    const fs::path lock = MutexLocation(kUpdateMutexName);
    WriteFile(root_.path() / "elsewhere", "a file of somebody's\n");
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
    } cases[] = {
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
        {"a link to a file",
         [this](const fs::path& p) { fs::create_symlink(root_.path() / "elsewhere", p); }},
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
    };
    const std::string reason =
        "something other than a plain file has its name (a folder, a link, a FIFO)";
    for (const auto& c : cases) {
        fs::remove_all(lock);
        c.make(lock);
        const Snapshot before = Take(root_.path());

        const Outcome run = Run({"--quiet", "--log", LogPath().string()});
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_EQ(run.err, "UpdateTalmo: The update lock " + lock.string() + " cannot be taken: " +
                               reason + ". No update can run until it can.\n")
            << c.name;
        EXPECT_FALSE(fs::exists(LogPath())) << c.name;

        const Outcome check = Run({"--check"});
        EXPECT_EQ(check.status, 1) << c.name;
        EXPECT_TRUE(HasLine(
            check.out, "update lock: " + lock.string() + ": FAILS: cannot be taken: " + reason))
            << c.name << "\n"
            << check.out;
        EXPECT_EQ(Changed(before, Take(root_.path())), "") << c.name;
        EXPECT_TRUE(ReadJournal(data() / "CliSystem.journal").empty()) << c.name;
    }
}

// A check given the log file of the update that runs now, by another name, leaves it
// alone: its report goes to standard output only, and it says so. The update's entry
// stays whole; once the update has ended, a check writes there again.
TEST_F(ProgramCommandLine, ACheckLeavesTheLogOfTheRunningUpdateAlone) {
    // The slow statement waits until the check has been run, however long the programs
    // take to start on a busy machine.
    const fs::path release = data() / "release";
    SetDatabases(SqlServerPeer("CliSystem", data(), "talmo", "secret")
                     .Set("Delay1", "ALTER COLUMN")
                     .Set("Delay1.Until", release.string())
                     .Set("Delay1.Milliseconds", "120000"));
    const fs::path otherName = logs_.path() / "same.log";
    fs::create_symlink(LogPath(), otherName);
    const pid_t pid =
        Start({"--quiet", "--log", LogPath().string()}, {}, Streams::Named("-update"));
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(LogReaches(LogPath(), "Connecting to Database \r\n")) << ReadFile(LogPath());

    const Outcome check =
        Run({"--check", "--log", otherName.string()}, {}, Streams::Named("-check"));
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.err, "UpdateTalmo: the log file " + otherName.string() +
                             " is the log of the update running now; this report goes to "
                             "standard output only\n");
    EXPECT_TRUE(
        HasLine(check.out, "update lock: FAILS: another update of this installation is running"))
        << check.out;

    std::ofstream(release).flush();
    const Outcome run = Finish(pid, "-update");
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string body = LogBody(ReadFile(LogPath()));
    EXPECT_EQ(run.out, AsPrinted(body)) << "the log holds more than the run";
    EXPECT_TRUE(body.ends_with(kBanner));

    const Outcome after =
        Run({"--check", "--log", otherName.string()}, {}, Streams::Named("-after"));
    EXPECT_EQ(after.status, 0) << after.out;
    EXPECT_EQ(after.err, "");
    // The installation is this kit's now, and the check says so.
    EXPECT_TRUE(ReadFile(LogPath()).ends_with("result: ok, up to date\r\n"));
}

// The record of the last complete update, as the check reads it: none before the first
// run; after it, the record and "up to date" (exit 0); a file changed back, a record of
// another kit, a damaged record or a link in its place, and the check says an update
// would start, as it did before the first.
TEST_F(ProgramCommandLine, TheCheckSaysWhenTheInstallationIsThisKitsAlready) {
    const std::string fresh = "result: ok, an update would start cleanly";
    const std::string upToDate = "result: ok, up to date";
    const fs::path record = Talmo() / "last-update.txt";
    const std::string identity = PayloadIdentity(&UpdateTalmoResources());

    Outcome check = Run({"--check"});
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_TRUE(HasLine(check.out, "last update: none recorded")) << check.out;
    EXPECT_TRUE(HasLine(check.out, fresh)) << check.out;
    EXPECT_TRUE(Contains(check.out, "bytes, " + identity)) << "the payload line names it";

    const Outcome run = Run({"--quiet"});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_FALSE(Contains(run.out, "last-update")) << "the run's log is unchanged";
    const std::string written = ReadFile(record);
    static const std::regex recorded(
        "kit=1\\.0\\.0\\.1\r\npayload=sha256:[0-9a-f]{64}\r\ncompleted=\\d{4}-\\d\\d-\\d\\d "
        "\\d\\d:\\d\\d:\\d\\d UTC\r\naccount=[^\r\n]+\r\n");
    EXPECT_TRUE(std::regex_match(written, recorded)) << written;
    EXPECT_TRUE(Contains(written, "payload=" + identity + "\r\n")) << written;
    EXPECT_TRUE(Contains(written, "account=" + AccountName() + "\r\n")) << written;

    check = Run({"--check"});
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_TRUE(HasLine(check.out, upToDate)) << check.out;
    const std::vector<std::string> lines = Lines(check.out);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.starts_with("last update: kit 1.0.0.1, payload " + identity + ", completed ");
    })) << check.out;

    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string said;  // a line of the check
    } cases[] = {
        {"a file changed back", [&] { WriteFile(Base(System) / "talmo.jar", "old talmo.jar\r\n"); },
         "last update: this kit's, but SYSTEM file talmo.jar has changed since"},
        {"a procedure text changed",
         [&] { WriteFile(Base(Manager) / "sql/sp_SaveComponent.sql", "changed\r\n"); },
         R"(last update: this kit's, but MANAGER procedure file sql\sp_SaveComponent.sql has )"
         "changed since"},
        {"a record of another kit",
         [&] {
             std::string other = written;
             other.replace(other.find("kit=1.0.0.1"), 11, "kit=1.0.0.0");
             WriteFile(record, other);
         },
         ""},
        {"a damaged record", [&] { WriteFile(record, written.substr(0, written.size() / 2)); },
         R"(last update: none recorded (c:\Program Files\VORNTALMO\last-update.txt is damaged))"},
        {"a link in the record's place",
         [&] {
             const fs::path elsewhere = root_.path() / "elsewhere.txt";
             WriteFile(elsewhere, written);
             fs::remove(record);
             fs::create_symlink(elsewhere, record);
         },
         R"(last update: none recorded (c:\Program Files\VORNTALMO\last-update.txt is not a )"
         "plain file)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // As the complete run left it.
        ASSERT_EQ(Run({"--quiet"}).status, 0);
        ASSERT_TRUE(HasLine(Run({"--check"}).out, upToDate));
        c.arrange();
        check = Run({"--check"});
        EXPECT_EQ(check.status, 0) << check.out;
        EXPECT_TRUE(HasLine(check.out, fresh)) << check.out;
        if (!c.said.empty()) {
            EXPECT_TRUE(HasLine(check.out, c.said)) << check.out;
        }
        // A run mends it: the record is the file again, this kit's.
        ASSERT_EQ(Run({"--quiet"}).status, 0);
        EXPECT_FALSE(fs::is_symlink(record));
        EXPECT_TRUE(HasLine(Run({"--check"}).out, upToDate));
    }
    EXPECT_EQ(ReadFile(root_.path() / "elsewhere.txt"), written) << "written through a link";
}

}  // namespace
