// Reading UpdateTalmo's command line: every spelling, and every line that is not
// understood, with what the program makes of it.
#include "updater/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Line {
    std::vector<std::string> arguments;
    bool quiet, check, help;
    std::string logFile;
    bool understood;
    bool opensConsole;
};

TEST(CommandLine, ReadsEverySpellingAndRefusesTheRest) {
    const Line lines[] = {
        // The program as it always was.
        {{}, false, false, false, "", true, true},
        // Each option, in the Windows spelling (any case) and the usual Linux one.
        {{"/quiet"}, true, false, false, "", true, false},
        {{"/QUIET"}, true, false, false, "", true, false},
        {{"--quiet"}, true, false, false, "", true, false},
        {{"/check"}, false, true, false, "", true, false},
        {{"--check"}, false, true, false, "", true, false},
        {{"/?"}, false, false, true, "", true, false},
        {{"--help"}, false, false, true, "", true, false},
        // A log file alone keeps the console; the value in the next argument or joined.
        {{"/log", "C:\\Logs\\talmo.log"}, false, false, false, "C:\\Logs\\talmo.log", true, true},
        {{"/Log:talmo.log"}, false, false, false, "talmo.log", true, true},
        {{"--log", "/var/log/talmo.log"}, false, false, false, "/var/log/talmo.log", true, true},
        {{"--log=run log.txt"}, false, false, false, "run log.txt", true, true},
        // A file name that starts like a Windows option is a Linux path all the same.
        {{"--log", "/quietly.log"}, false, false, false, "/quietly.log", true, true},
        // Together, in any order, repeated.
        {{"--quiet", "--log", "u.log"}, true, false, false, "u.log", true, false},
        {{"/log", "u.log", "/quiet", "/quiet"}, true, false, false, "u.log", true, false},
        {{"--check", "--quiet", "--log", "c.log"}, true, true, false, "c.log", true, false},
        // Not understood: unknown, misspelt, incomplete, twice a log, a stray value.
        {{"--bogus"}, false, false, false, "", false, false},
        {{"-quiet"}, false, false, false, "", false, false},
        {{"--QUIET"}, false, false, false, "", false, false},
        {{"/quiet", "extra"}, true, false, false, "", false, false},
        {{"/log"}, false, false, false, "", false, false},
        {{"--log="}, false, false, false, "", false, false},
        {{"/log:"}, false, false, false, "", false, false},
        // /quiet and /check count wherever they stand, so that such a line is refused
        // where no box is shown.
        {{"--log", "--quiet"}, true, false, false, "", false, false},
        {{"/log", "/check"}, false, true, false, "", false, false},
        {{"/bogus", "/CHECK"}, false, true, false, "", false, false},
        {{"--log", "a.log", "--log", "b.log"}, false, false, false, "a.log", false, false},
        {{"--help", "--nonsense"}, false, false, true, "", false, false},
        {{""}, false, false, false, "", false, false},
    };
    for (const Line& line : lines) {
        std::string shown;
        for (const std::string& argument : line.arguments) shown += "[" + argument + "]";
        const CommandLine read = ParseCommandLine(line.arguments);
        EXPECT_EQ(read.quiet, line.quiet) << shown;
        EXPECT_EQ(read.check, line.check) << shown;
        EXPECT_EQ(read.help, line.help) << shown;
        EXPECT_EQ(read.logFile, line.logFile) << shown;
        EXPECT_EQ(read.timeoutSeconds, 0) << shown;
        EXPECT_EQ(read.error.empty(), line.understood) << shown << ": " << read.error;
        EXPECT_EQ(read.OpensConsole(), line.opensConsole) << shown;
    }
}

// A time limit: every spelling, and why a line with one is not understood.
TEST(CommandLine, ReadsATimeLimitForUnattendedRunsOnly) {
    const std::string range = "needs a number of seconds from 1 to 2147483647, not ";
    const struct {
        std::vector<std::string> arguments;
        int seconds;        // as read
        std::string error;  // "" when understood
    } lines[] = {
        {{"/quiet", "/timeout", "600"}, 600, ""},
        {{"/TIMEOUT", "60", "/quiet"}, 60, ""},
        {{"/quiet", "/Timeout:5"}, 5, ""},
        {{"--timeout", "1", "--quiet"}, 1, ""},
        {{"--quiet", "--timeout=2147483647", "--log", "u.log"}, 2147483647, ""},
        {{"--quiet", "--timeout", "0030"}, 30, ""},
        // The value left out, or not a whole number of seconds from 1 up.
        {{"/quiet", "/timeout"}, 0, "option /timeout needs a number of seconds"},
        {{"--timeout", "--quiet"}, 0, "option --timeout needs a number of seconds"},
        {{"--quiet", "--timeout="}, 0, "option --timeout needs a number of seconds"},
        {{"--quiet", "/timeout:"}, 0, "option /timeout needs a number of seconds"},
        {{"--quiet", "--timeout", "0"}, 0, "option --timeout " + range + "0"},
        {{"--quiet", "--timeout", "-5"}, 0, "option --timeout " + range + "-5"},
        {{"--quiet", "--timeout", "2147483648"}, 0, "option --timeout " + range + "2147483648"},
        {{"--quiet", "--timeout", "99999999999999999999"},
         0,
         "option --timeout " + range + "99999999999999999999"},
        // 2^64 + 5, which a reader without a bound on the digits would wrap to 5.
        {{"--quiet", "--timeout", "18446744073709551621"},
         0,
         "option --timeout " + range + "18446744073709551621"},
        {{"/quiet", "/timeout:10m"}, 0, "option /timeout " + range + "10m"},
        {{"/quiet", "/timeout", " 5"}, 0, "option /timeout " + range + " 5"},
        {{"/quiet", "/timeout", "1.5"}, 0, "option /timeout " + range + "1.5"},
        // Twice, or without /quiet: the console's user watches the run.
        {{"--quiet", "--timeout", "5", "--timeout", "6"}, 5, "only one time limit can be given"},
        {{"/timeout", "60"}, 60, "option /timeout is for unattended runs: give it with /quiet"},
        {{"--timeout=60", "--log", "u.log"},
         60,
         "option --timeout is for unattended runs: give it with --quiet"},
        // With the check: it runs no statement, so a limit would be ignored.
        {{"--check", "--timeout", "60"},
         60,
         "option --timeout does not go with --check: the check runs no statement"},
        {{"/check", "/quiet", "/timeout", "60"},
         60,
         "option /timeout does not go with /check: the check runs no statement"},
    };
    for (const auto& line : lines) {
        std::string shown;
        for (const std::string& argument : line.arguments) shown += "[" + argument + "]";
        const CommandLine read = ParseCommandLine(line.arguments);
        EXPECT_EQ(read.timeoutSeconds, line.seconds) << shown;
        EXPECT_EQ(read.error, line.error) << shown;
        EXPECT_FALSE(read.OpensConsole()) << shown;
    }
}

TEST(CommandLine, SaysWhatWasNotUnderstood) {
    EXPECT_EQ(ParseCommandLine({"--bogus"}).error, "unknown argument --bogus");
    EXPECT_EQ(ParseCommandLine({"/log"}).error, "option /log needs a file name");
    EXPECT_EQ(ParseCommandLine({"--log", "--check"}).error, "option --log needs a file name");
    EXPECT_EQ(ParseCommandLine({"--log", "a", "/log", "b"}).error,
              "only one log file can be given");
    // The usage names every option in both spellings.
    const std::string usage = UsageText();
    for (const char* option : {"/quiet", "--quiet", "/log FILE", "--log FILE", "/check", "--check",
                               "/?", "--help", "/timeout SECONDS", "--timeout SECONDS"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

TEST(CommandLine, HelpIsTheVersionLineAboveTheUsageUnchanged) {
    EXPECT_EQ(HelpText("2.3.4.5"), std::string("UpdateTalmo 2.3.4.5\n\n") + UsageText());
    // A program without a version block shows no empty version.
    EXPECT_EQ(HelpText(""), UsageText());
}

}  // namespace
