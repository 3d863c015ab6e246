#include "updater/command_line.h"

#include <cctype>

namespace {

enum class Option { None, Quiet, Check, Help, Log };

bool EqualsIgnoringCase(const std::string& text, const char* word) {
    std::size_t i = 0;
    for (; i < text.size() && word[i] != '\0'; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(word[i])))
            return false;
    }
    return i == text.size() && word[i] == '\0';
}

Option OptionNamed(const std::string& argument) {
    struct Spelling {
        const char* windows;
        const char* usual;
        Option option;
    };
    static const Spelling kSpellings[] = {
        {"/quiet", "--quiet", Option::Quiet},
        {"/check", "--check", Option::Check},
        {"/?", "--help", Option::Help},
        {"/log", "--log", Option::Log},
    };
    for (const Spelling& spelling : kSpellings) {
        if (EqualsIgnoringCase(argument, spelling.windows) || argument == spelling.usual)
            return spelling.option;
    }
    return Option::None;
}

// "/log:FILE" or "--log=FILE": true with the value (possibly empty) taken out.
bool SplitLogValue(const std::string& argument, std::string* value) {
    if (argument.size() >= 5 && EqualsIgnoringCase(argument.substr(0, 5), "/log:")) {
        *value = argument.substr(5);
        return true;
    }
    if (argument.rfind("--log=", 0) == 0) {
        *value = argument.substr(6);
        return true;
    }
    return false;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    auto fail = [&line](std::string why) {
        if (line.error.empty()) line.error = std::move(why);
    };
    for (std::size_t i = 0; i < arguments.size() && line.error.empty(); ++i) {
        const std::string& argument = arguments[i];
        std::string value;
        bool logGiven = SplitLogValue(argument, &value);
        switch (logGiven ? Option::Log : OptionNamed(argument)) {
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
                if (!logGiven) {
                    // The next argument is the file, unless it is an option: then the
                    // file was left out.
                    if (i + 1 >= arguments.size() ||
                        OptionNamed(arguments[i + 1]) != Option::None) {
                        fail("option " + argument + " needs a file name");
                        break;
                    }
                    value = arguments[++i];
                }
                if (value.empty()) {
                    fail("option " + argument + " needs a file name");
                } else if (!line.logFile.empty()) {
                    fail("only one log file can be given");
                } else {
                    line.logFile = value;
                }
                break;
            case Option::None:
                fail("unknown argument " + argument);
                break;
        }
    }
    return line;
}

const char* UsageText() {
    return "Usage: UpdateTalmo [/quiet] [/log FILE] [/check] [/?]\n"
           "       UpdateTalmo [--quiet] [--log FILE] [--check] [--help]\n"
           "\n"
           "Without options the update console opens; Start updates Talmo.\n"
           "\n"
           "  /quiet, --quiet        update at once, without a window; each log message\n"
           "                         is written to standard output. Exit status 0: the\n"
           "                         update completed; 1: it failed; 3: another update\n"
           "                         of this installation is running; 4: it completed,\n"
           "                         but the log file is incomplete.\n"
           "  /log FILE, --log FILE  also write the log to FILE (appended; a header line\n"
           "                         gives date, time, version and the components found).\n"
           "                         FILE must be a plain file or a new name; one that\n"
           "                         cannot be opened ends the program with exit status 1,\n"
           "                         a write to it that fails is said on standard error.\n"
           "  /check, --check        report what an update would do and whether it would\n"
           "                         start cleanly, changing nothing. Exit status 0: it\n"
           "                         would; 1: it would not; 4: it would, but the log file\n"
           "                         is incomplete.\n"
           "  /?, --help             show this text.\n"
           "\n"
           "An argument that is not understood ends the program with exit status 2.\n";
}
