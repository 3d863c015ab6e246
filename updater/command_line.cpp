#include "updater/command_line.h"

#include <cctype>
#include <utility>

namespace {

enum class Option { None, Quiet, Check, Help, Log, Timeout };

bool EqualsIgnoringCase(const std::string& text, const char* word) {
    std::size_t i = 0;
    for (; i < text.size() && word[i] != '\0'; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(word[i])))
            return false;
    }
    return i == text.size() && word[i] == '\0';
}

struct Spelling {
    const char* windows;
    const char* usual;
    Option option;
};

constexpr Spelling kSpellings[] = {
    {"/quiet", "--quiet", Option::Quiet},
    {"/check", "--check", Option::Check},
    {"/?", "--help", Option::Help},
    {"/log", "--log", Option::Log},
    {"/timeout", "--timeout", Option::Timeout},
};

Option OptionNamed(const std::string& argument) {
    for (const Spelling& spelling : kSpellings) {
        if (EqualsIgnoringCase(argument, spelling.windows) || argument == spelling.usual)
            return spelling.option;
    }
    return Option::None;
}

// "/log:FILE", "--log=FILE", "/timeout:SECONDS", "--timeout=SECONDS": the option, its
// name as written and its value (possibly empty); Option::None for any other argument.
Option SplitJoinedValue(const std::string& argument, std::string* name, std::string* value) {
    for (const Spelling& spelling : kSpellings) {
        if (spelling.option != Option::Log && spelling.option != Option::Timeout) continue;
        const std::string windows = std::string(spelling.windows) + ":";
        const std::string usual = std::string(spelling.usual) + "=";
        std::size_t length = 0;
        if (argument.size() >= windows.size() &&
            EqualsIgnoringCase(argument.substr(0, windows.size()), windows.c_str())) {
            length = windows.size();
        } else if (argument.rfind(usual, 0) == 0) {
            length = usual.size();
        } else {
            continue;
        }
        *name = argument.substr(0, length - 1);
        *value = argument.substr(length);
        return spelling.option;
    }
    return Option::None;
}

// The seconds that the text gives: decimal digits only, from 1 to kMaxTimeoutSeconds;
// 0 for anything else.
int Seconds(const std::string& text) {
    if (text.empty() || text.size() > 10) return 0;
    long long seconds = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        seconds = seconds * 10 + (c - '0');
    }
    return seconds <= kMaxTimeoutSeconds ? static_cast<int>(seconds) : 0;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    auto fail = [&line](std::string why) {
        if (line.error.empty()) line.error = std::move(why);
    };
    std::string timeoutOption;  // as written, for the check that it came with /quiet
    for (std::size_t i = 0; i < arguments.size() && line.error.empty(); ++i) {
        const std::string& argument = arguments[i];
        std::string name = argument;
        std::string value;
        const Option joined = SplitJoinedValue(argument, &name, &value);
        const Option option = joined != Option::None ? joined : OptionNamed(argument);
        // An option's value in the next argument, unless that is an option: then the
        // value was left out.
        auto takeValue = [&] {
            if (joined != Option::None) return true;
            if (i + 1 >= arguments.size() || OptionNamed(arguments[i + 1]) != Option::None)
                return false;
            value = arguments[++i];
            return true;
        };
        switch (option) {
            case Option::Quiet:
                line.quiet = true;
                break;
            case Option::Check:
                line.check = true;
                break;
            case Option::Help:
                line.help = true;
                break;
            case Option::Log:
                if (!takeValue() || value.empty()) {
                    fail("option " + argument + " needs a file name");
                } else if (!line.logFile.empty()) {
                    fail("only one log file can be given");
                } else {
                    line.logFile = value;
                }
                break;
            case Option::Timeout:
                if (!takeValue() || value.empty()) {
                    fail("option " + name + " needs a number of seconds");
                } else if (Seconds(value) == 0) {
                    std::string why = "option " + name + " needs a number of seconds from 1 to ";
                    why += std::to_string(kMaxTimeoutSeconds);
                    why += ", not ";
                    why += value;
                    fail(std::move(why));
                } else if (line.timeoutSeconds != 0) {
                    fail("only one time limit can be given");
                } else {
                    line.timeoutSeconds = Seconds(value);
                    timeoutOption = name;
                }
                break;
            case Option::None:
                fail("unknown argument " + argument);
                break;
        }
    }
    // A line meant for no window is said on standard error when it is not understood:
    // /quiet and /check count wherever they stand, after the fault too.
    for (const std::string& argument : arguments) {
        const Option option = OptionNamed(argument);
        if (option == Option::Quiet) line.quiet = true;
        if (option == Option::Check) line.check = true;
    }
    // The console's user sees the run and may wait for a long schema change; a time
    // limit is for runs that nobody watches. The check runs no statement, and is never
    // stopped: a limit given to it would be silently ignored.
    if (line.timeoutSeconds != 0 && line.check)
        fail("option " + timeoutOption + " does not go with " +
             (timeoutOption[0] == '/' ? "/check" : "--check") + ": the check runs no statement");
    if (line.timeoutSeconds != 0 && !line.quiet)
        fail("option " + timeoutOption + " is for unattended runs: give it with " +
             (timeoutOption[0] == '/' ? "/quiet" : "--quiet"));
    return line;
}

const char* UsageText() {
    return "Usage: UpdateTalmo [/quiet] [/timeout SECONDS] [/log FILE] [/check] [/?]\n"
           "       UpdateTalmo [--quiet] [--timeout SECONDS] [--log FILE] [--check] [--help]\n"
           "\n"
           "Without options the update console opens; Start updates Talmo.\n"
           "\n"
           "  /quiet, --quiet        update at once, without a window; each log message\n"
           "                         is written to standard output. Exit status 0: the\n"
           "                         update completed; 1: it failed; 3: another update\n"
           "                         of this installation is running; 4: it completed,\n"
           "                         but the log file is incomplete.\n"
           "  /timeout SECONDS, --timeout SECONDS\n"
           "                         with /quiet: stop an update that is still running\n"
           "                         after SECONDS. The statement in progress is\n"
           "                         cancelled and rolled back, a file being replaced\n"
           "                         is finished, nothing further begins; exit status 1.\n"
           "                         A database that answers nothing 10 seconds later\n"
           "                         is left: the program ends, saying so.\n"
           "  /log FILE, --log FILE  also write the log to FILE (appended; a header line\n"
           "                         gives the version, date, time and offset from UTC,\n"
           "                         machine, account and the components found).\n"
           "                         FILE must be a plain file or a new name; one that\n"
           "                         cannot be opened ends the program with exit status 1,\n"
           "                         a write to it that fails is said on standard error.\n"
           "  /check, --check        report what an update would do and whether it would\n"
           "                         start cleanly, changing nothing. Exit status 0: it\n"
           "                         would; 1: it would not; 4: it would, but the log file\n"
           "                         is incomplete.\n"
           "  /?, --help             show this text.\n"
           "\n"
           "An argument that is not understood ends the program with exit status 2.\n"
           "With /quiet, SIGTERM, SIGINT or SIGHUP (Ctrl+C, Ctrl+Break or the console\n"
           "closed on Windows) stops the update as its time limit does; a second one\n"
           "ends the program at once.\n";
}

std::string HelpText(const std::string& version) {
    if (version.empty()) return UsageText();
    return "UpdateTalmo " + version + "\n\n" + UsageText();
}
