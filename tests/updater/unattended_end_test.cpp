// How an unattended run ends, every way it can: completed, failed, stopped at its time
// limit, stopped by a scheduler's signal, or ended without a database that answers
// neither its statement nor the cancel. Each ends with its status and its log whole,
// and the log on the disk: its last write is followed by a flush to the disk (seen by
// strace, the system call tracer), as is each pass's last line before the next pass.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/updater/program_fixture.h"

namespace {

using namespace programtest;

constexpr char kStrace[] = "/usr/bin/strace";
const std::string kBanner =
    "\r\n*************************************\r\n"
    "UPDATE PROCESS COMPLETED SUCCESSFULLY\r\n"
    "*************************************\r\n";
const std::string kNoTransactions =
    "HYC00|0|[TalmoTest][SQL Server]Optional feature not implemented";

// What the tracer saw the program do with its log file: writes (their bytes as strace
// shows them, escaped) and flushes to the disk, in order.
struct LogCall {
    bool flush;
    std::string shown;
};

std::vector<LogCall> LogCalls(const fs::path& journal, const fs::path& log) {
    std::vector<LogCall> calls;
    std::ifstream in(journal);
    for (std::string line; std::getline(in, line);) {
        if (line.find("<" + log.string() + ">") == std::string::npos) continue;
        if (line.find("fdatasync(") != std::string::npos ||
            line.find(" fsync(") != std::string::npos) {
            calls.push_back({true, ""});
        } else if (line.find("write(") != std::string::npos) {
            const std::size_t open = line.find('"');
            const std::size_t close = line.rfind('"');
            calls.push_back({false, open < close ? line.substr(open + 1, close - open - 1) : ""});
        }
    }
    return calls;
}

// Whether the folder made (mkdir of `made`) is flushed into the folder above it (an fsync
// of `above`) before the log's next write: the log never reports a name that a power cut
// could take away.
bool MadeFolderFlushedBeforeTheLogGoesOn(const fs::path& journal, const fs::path& made,
                                         const fs::path& above, const fs::path& log) {
    std::ifstream in(journal);
    bool made_ = false;
    for (std::string line; std::getline(in, line);) {
        if (line.find("mkdir(\"" + made.string() + "\"") != std::string::npos &&
            line.find("= 0") != std::string::npos) {
            made_ = true;
        } else if (made_ && line.find("fsync(") != std::string::npos &&
                   line.find("<" + above.string() + ">") != std::string::npos) {
            return true;
        } else if (made_ && line.find("write(") != std::string::npos &&
                   line.find("<" + log.string() + ">") != std::string::npos) {
            return false;
        }
    }
    return false;
}

// Whether the last write is followed by a flush.
bool LastWriteFlushed(const std::vector<LogCall>& calls) {
    bool flushed = false;
    for (const LogCall& call : calls) flushed = call.flush;
    return flushed || calls.empty();
}

// Whether every pass's heading after the first comes after a flush that follows the
// pass before it.
bool EachPassFlushedBeforeTheNext(const std::vector<LogCall>& calls) {
    int headings = 0;
    bool flushedSinceHeading = true;
    for (const LogCall& call : calls) {
        if (call.flush) {
            flushedSinceHeading = true;
        } else if (call.shown.find("*** Updating") != std::string::npos) {
            if (headings++ > 0 && !flushedSinceHeading) return false;
            flushedSinceHeading = false;
        }
    }
    return headings > 1;
}

// The process that strace runs, once it runs the program: the tracer's child whose
// program it is. strace starts short-lived children of its own too, to probe what the
// kernel's tracing offers, and one of them may be its first child.
pid_t TracedChild(pid_t tracer) {
    std::error_code error;
    const fs::path program = fs::canonical(UPDATETALMO_PROGRAM, error);
    for (int i = 0; i < 400; ++i) {
        std::ifstream children("/proc/" + std::to_string(tracer) + "/task/" +
                               std::to_string(tracer) + "/children");
        for (pid_t child = 0; children >> child;) {
            if (fs::read_symlink("/proc/" + std::to_string(child) + "/exe", error) == program)
                return child;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return -1;
}

// Waits until the process has taken the signal it was sent (it is pending no more);
// false after ten seconds.
bool SignalTaken(pid_t pid, int signal) {
    const unsigned long long bit = 1ull << (signal - 1);
    for (int i = 0; i < 400; ++i) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        unsigned long long pending = ~0ull;
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("ShdPnd:", 0) == 0) pending = std::stoull(line.substr(7), nullptr, 16);
        }
        if (!(pending & bit)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

// The sanitizer build's leak checker cannot work in a program that strace traces: it is
// off there, and only there.
std::vector<std::string> TracedSettings() {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0"};
}

class UnattendedEnd : public ProgramCommandLine {
  protected:
    void SetUp() override {
        if (access(kStrace, X_OK) != 0) FAIL() << kStrace << " is missing: run tools/setup";
        ProgramCommandLine::SetUp();
    }
    // The program's calls on its log file, and the making of the Reports folder with the
    // flush of the folder above it, traced into `journal`.
    void TraceLog(const fs::path& journal) {
        wrapper_ = {kStrace, "-f",
                    "-qq",   "-y",
                    "-s",    "4096",
                    "-e",    "signal=none",
                    "-e",    "trace=write,fdatasync,fsync,mkdir,mkdirat",
                    "-P",    LogPath().string(),
                    "-P",    Talmo().string(),
                    "-P",    (Talmo() / "Reports").string(),
                    "-o",    journal.string()};
    }
    void SetSystemKeys(const std::vector<std::pair<std::string, std::string>>& keys) {
        testsupport::OdbcDataSource system = SqlServerPeer("CliSystem", data(), "talmo", "secret");
        for (const auto& [key, value] : keys) system.Set(key, value);
        SetDatabases(system);
    }
};

TEST_F(UnattendedEnd, EveryWayARunEndsLeavesItsWholeLogOnTheDisk) {
    const std::string stoppedAtLimit =
        "STOPPED: the update did not end within its time limit of 1 second\r\n";
    const std::string noAnswer =
        "STOPPED: the database gave no answer within 10 seconds of the stop; the update ended "
        "without it\r\n";
    const std::string failed = "\r\n\r\nFAILED TO UPDATE SYSTEM DATABASE\r\n";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> keys;
        std::vector<std::string> arguments;
        int signal;  // sent once the slow statement has begun; 0 for none
        int status;
        std::string ending;  // of the log
    } cases[] = {
        {"completed", {}, {}, 0, 0, kBanner},
        {"failed: the login refused",
         {{"ConnectError1", "28000|18456|[TalmoTest][SQL Server]Login failed for user 'talmo'."}},
         {},
         0,
         1,
         failed},
        {"stopped at its time limit",
         {{"Delay1", "ALTER COLUMN"}, {"Delay1.Milliseconds", "60000"}},
         {"--timeout", "1"},
         0,
         1,
         stoppedAtLimit + failed},
        {"stopped by SIGTERM",
         {{"Delay1", "ALTER COLUMN"}, {"Delay1.Milliseconds", "60000"}},
         {},
         SIGTERM,
         1,
         "STOPPED: the update was asked to end (SIGTERM)\r\n" + failed},
        {"ended without a database that does not answer",
         {{"Delay1", "ALTER COLUMN"},
          {"Delay1.Milliseconds", "60000"},
          {"Delay1.IgnoresCancel", "yes"}},
         {"--timeout", "1"},
         0,
         1,
         stoppedAtLimit + noAnswer + failed},
        {"ended without it while a procedure is dropped and not yet created",
         {{"Procedures", "save_answered_question"},
          {"AutocommitOffError1", kNoTransactions},
          {"Delay1", "create procedure save_answered_question"},
          {"Delay1.Milliseconds", "60000"},
          {"Delay1.IgnoresCancel", "yes"}},
         {"--timeout", "1"},
         0,
         1,
         stoppedAtLimit + noAnswer +
             "MISSING: the procedure save_answered_question may be missing: the update ended "
             "while it was dropped and created anew; the next update creates it\r\n" +
             failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root_.path());
        fs::remove(LogPath());
        Install();
        SetSystemKeys(c.keys);
        const fs::path journal = logs_.path() / "strace.journal";
        TraceLog(journal);
        std::vector<std::string> arguments = {"--quiet", "--log", LogPath().string()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto started = std::chrono::steady_clock::now();
        const pid_t tracer = Start(arguments, TracedSettings());
        ASSERT_GT(tracer, 0);
        if (c.signal != 0) {
            const pid_t program = TracedChild(tracer);
            ASSERT_GT(program, 0);
            ASSERT_TRUE(LogReaches(LogPath(), "Connecting to Database \r\n"))
                << ReadFile(LogPath());
            // The statement has begun: its delay is the database's.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ASSERT_EQ(kill(program, c.signal), 0);
        }
        const Outcome run = Finish(tracer);
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::steady_clock::now() - started)
                                 .count();
        wrapper_.clear();
        EXPECT_EQ(run.status, c.status) << run.err;
        const std::string log = ReadFile(LogPath());
        EXPECT_TRUE(log.ends_with(c.ending)) << log;
        // Standard output had the same, as the log box would.
        EXPECT_TRUE(run.out.ends_with(AsPrinted(c.ending))) << run.out;
        EXPECT_LE(seconds, 40) << "the run took " << seconds << " s";
        const std::vector<LogCall> calls = LogCalls(journal, LogPath());
        ASSERT_FALSE(calls.empty()) << ReadFile(journal);
        EXPECT_TRUE(LastWriteFlushed(calls)) << ReadFile(journal);
        if (c.status == 0) {
            EXPECT_TRUE(EachPassFlushedBeforeTheNext(calls)) << ReadFile(journal);
            EXPECT_TRUE(MadeFolderFlushedBeforeTheLogGoesOn(journal, Talmo() / "Reports", Talmo(),
                                                            LogPath()))
                << ReadFile(journal);
        }
        // The lock went with the program: a second run takes it.
        SetSystemKeys({});
        const Outcome again = Run({"--quiet"});
        EXPECT_EQ(again.status, 0) << again.out << again.err;
    }
}

// The signals that a scheduler, a terminal or a service manager sends each stop the
// run as its time limit does: the statement in progress is cancelled, the log says
// which signal, and the run ends with 1. A second signal of the same kind ends the
// program at once, as it would have without the first.
TEST_F(UnattendedEnd, SignalsStopTheRunAndASecondEndsItAtOnce) {
    struct Case {
        int signal;
        const char* name;
        bool twice;
    } cases[] = {
        {SIGTERM, "SIGTERM", false},
        {SIGINT, "SIGINT", false},
        {SIGHUP, "SIGHUP", false},
        {SIGTERM, "SIGTERM", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.twice ? " twice" : ""));
        fs::remove_all(root_.path());
        fs::remove(LogPath());
        Install();
        // Twice: a statement that takes no cancel, so that the first stop waits on it.
        std::vector<std::pair<std::string, std::string>> keys = {{"Delay1", "ALTER COLUMN"},
                                                                 {"Delay1.Milliseconds", "60000"}};
        if (c.twice) keys.push_back({"Delay1.IgnoresCancel", "yes"});
        SetSystemKeys(keys);
        const pid_t program = Start({"--quiet", "--log", LogPath().string()});
        ASSERT_GT(program, 0);
        ASSERT_TRUE(LogReaches(LogPath(), "Connecting to Database \r\n")) << ReadFile(LogPath());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(kill(program, c.signal), 0);
        if (c.twice) {
            ASSERT_TRUE(SignalTaken(program, c.signal));
            ASSERT_EQ(kill(program, c.signal), 0);
        }
        const Outcome run = Finish(program);
        const std::string log = ReadFile(LogPath());
        if (c.twice) {
            EXPECT_EQ(run.status, 128 + c.signal);
            EXPECT_FALSE(Contains(log, "FAILED TO UPDATE")) << log;
        } else {
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_TRUE(Contains(log, "Operation canceled")) << log;
            EXPECT_TRUE(log.ends_with("STOPPED: the update was asked to end (" +
                                      std::string(c.name) + ")\r\n\r\n\r\nFAILED TO UPDATE " +
                                      "SYSTEM DATABASE\r\n"))
                << log;
        }
    }
}

// A log file whose close fails (a network disk that loses the last bytes) is said once,
// and a completed run ends with 4: nobody may take the log for whole.
TEST_F(UnattendedEnd, ALogFileThatFailsToCloseIsSaidAndTheRunEndsWithFour) {
    wrapper_ = {kStrace,
                "-f",
                "-qq",
                "-o",
                "/dev/null",
                "-e",
                "signal=none",
                "-e",
                "trace=close",
                "-e",
                "inject=close:error=EIO",
                "-P",
                LogPath().string()};
    const Outcome run = Run({"--quiet", "--log", LogPath().string()}, TracedSettings());
    EXPECT_EQ(run.status, 4) << run.err;
    const std::string said = "cannot write the log file " + LogPath().string() +
                             ": Input/output error; the log file is incomplete\n";
    EXPECT_TRUE(Contains(run.err, said)) << run.err;
    EXPECT_EQ(run.err.find(said), run.err.rfind(said)) << "said more than once:\n" << run.err;
    EXPECT_TRUE(Contains(run.out, "UPDATE PROCESS COMPLETED SUCCESSFULLY"));
}

}  // namespace
