// UpdateTalmo's command line: unattended runs, a log file and a pre-flight check.
// Each option has a Windows spelling and the usual Linux one, the same on both builds.
#pragma once

#include <string>
#include <vector>

struct CommandLine {
    bool quiet = false;   // /quiet, --quiet: no window; the run starts at once
    bool check = false;   // /check, --check: report what a run would do, change nothing
    bool help = false;    // /?, --help: the usage text
    std::string logFile;  // /log FILE, --log FILE: the log is also written there
    // /timeout SECONDS, --timeout SECONDS (with /quiet): a run still going on after so
    // many seconds is stopped and fails. 0: no limit.
    int timeoutSeconds = 0;
    std::string error;  // why the line is not understood; empty when it is

    // Whether the program shows its console (started as it always was).
    bool OpensConsole() const { return error.empty() && !quiet && !check && !help; }
};

// The longest time limit that /timeout takes, in seconds (some 68 years).
inline constexpr int kMaxTimeoutSeconds = 2147483647;

// Reads the arguments that follow the program's name. Never fails: a line that is
// not understood comes back with `error` saying why, the other fields as far as read,
// but for `quiet` and `check`, which are set wherever /quiet and /check stand (a line
// meant for no window is answered without one, also when it is not understood).
// The Windows spellings (/quiet, /log, /timeout, /check, /?) take any letter case;
// "/log:FILE", "--log=FILE", "/timeout:SECONDS" and "--timeout=SECONDS" are accepted
// as well as the value in the next argument. A time limit is a whole number of
// seconds from 1 to kMaxTimeoutSeconds, and only for an unattended run (/quiet).
[[nodiscard]] CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The usage text, lines ended by "\n".
const char* UsageText();

// What /? and --help show: "UpdateTalmo <version>", a blank line, then the usage
// text; the usage text alone when the version is not known (empty).
std::string HelpText(const std::string& version);

// Exit statuses of the program beyond 0 (done) and 1 (failed).
inline constexpr int kExitUsage = 2;           // an argument not understood
inline constexpr int kExitAlreadyRunning = 3;  // another update of the installation runs
inline constexpr int kExitLogIncomplete = 4;   // done, but the log file is incomplete
