// The built launcher on a real X server: its confirmation box is answered with a key
// press, as a user would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "resources/store.h"
#include "resources/uninstall/module.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;

std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Starts a program found on PATH with changed environment settings ("NAME=value" sets,
// a bare "NAME" removes); -1 when it cannot be started.
pid_t Start(std::vector<std::string> argv, const std::vector<std::string>& settings,
            const posix_spawn_file_actions_t* actions = nullptr) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool changed = false;
        for (const std::string& s : settings)
            changed |= entry.compare(0, entry.find('=') + 1, s.substr(0, s.find('=')) + "=") == 0;
        if (!changed) env.push_back(entry);
    }
    for (const std::string& s : settings)
        if (s.find('=') != std::string::npos) env.push_back(s);
    std::vector<char*> args = Pointers(argv), envp = Pointers(env);
    pid_t pid = -1;
    return posix_spawnp(&pid, args[0], actions, nullptr, args.data(), envp.data()) == 0 ? pid : -1;
}

// Waits up to a generous bound for the child `pid` (a positive id; -1 waits for any
// but `except`); its exit status, or nullopt. A named child that overstays is killed.
std::optional<int> WaitFor(pid_t pid, pid_t except = 0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done > 0 && done != except)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (done < 0) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    return std::nullopt;
}

// The settings that start Windows programs under Wine: the tests' own prefix, and
// "wine" on the PATH as the programs look for it.
std::vector<std::string> WineSettings(std::vector<std::string> settings) {
    const char* path = std::getenv("PATH");
    settings.push_back("WINEPREFIX=" TALMO_WINEPREFIX);
    settings.push_back(std::string("PATH=" TALMO_WINE_BIN ":") + (path ? path : ""));
    return settings;
}

// The display of the run's X server (the CTest fixture x_display), from its record;
// empty when there is none.
std::string RecordedDisplay() {
    const std::string record = ReadFile(TALMO_X_DISPLAY_RECORD);
    return record.substr(0, record.find('\n'));
}

class UninstallOnX : public ::testing::Test {
  protected:
    void SetUp() override {
        display_ = RecordedDisplay();
        ASSERT_FALSE(display_.empty()) << "no X server: " TALMO_X_DISPLAY_RECORD " is missing";
        // The uninstaller outlives the launcher; it comes back to this process to be
        // waited for.
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        fs::create_directories(runtime_.path() / "run");
        fs::permissions(runtime_.path() / "run", fs::perms::owner_all);
    }

    std::vector<std::string> Settings() const {
        // The accessibility bridge's question to the D-Bus session bus stays inside
        // the test: no bus of the person running it, none launched for the display.
        // Wine's programs get a server of their own, started on this test's display:
        // with the prefix's shared server, started without a display, the keys
        // pressed here never reach the box.
        return WineSettings(
            {"DISPLAY=" + display_, "TALMO_WINE_TMPDIR=" + runtime_.path().string(),
             "QT_QPA_PLATFORM=xcb", "TMPDIR=" + tmp_.path().string(),
             "XDG_RUNTIME_DIR=" + (runtime_.path() / "run").string(),
             "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (runtime_.path() / "no-bus").string()});
    }
    // Waits until no shown window has that title; false when one stays.
    bool Gone(const char* title) {
        for (int tries = 0; tries < 100; ++tries) {
            pid_t search = Start({"xdotool", "search", "--onlyvisible", "--name", title},
                                 {"DISPLAY=" + display_});
            if (search > 0 && WaitFor(search) == 1) return true;  // nothing found
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // Waits for a shown window of that title and for the input focus on it, then
    // presses the keys. They go to the focus, since the box is gone before a press
    // bound to its window ends.
    void Answer(const char* title, const std::vector<std::string>& keys) {
        std::vector<std::string> key = {"xdotool", "key"};
        key.insert(key.end(), keys.begin(), keys.end());
        for (const std::vector<std::string>& argv :
             {std::vector<std::string>{"timeout", "30", "xdotool", "search", "--sync",
                                       "--onlyvisible", "--name", title, "windowfocus", "--sync"},
              key}) {
            pid_t xdotool = Start(argv, {"DISPLAY=" + display_});
            ASSERT_GT(xdotool, 0) << "xdotool cannot be started";
            ASSERT_EQ(WaitFor(xdotool), 0)
                << argv[2] << " " << argv[3] << " " << title << " on " << display_;
        }
    }

    std::string display_;
    TempDir tmp_, runtime_;
};

TEST_F(UninstallOnX, NoAnsweredByKeyWritesNothing) {
    pid_t launcher = Start({UNINSTALL_PROGRAM}, Settings());
    ASSERT_GT(launcher, 0);
    Answer("Uninstalling Talmo", {"Tab", "Return"});  // to No, then press it
    EXPECT_EQ(WaitFor(launcher), 2);
    EXPECT_TRUE(fs::is_empty(tmp_.path()));
}

// Started with standard input, output and error closed, as some schedulers start
// programs: they lead to /dev/null, so that the uninstaller file it writes can never
// take their number (nor the program it starts inherit something else there).
TEST_F(UninstallOnX, ClosedStandardStreamsLeadToDevNull) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addclose(&actions, fd);
    pid_t launcher = Start({UNINSTALL_PROGRAM}, Settings(), &actions);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_GT(launcher, 0);
    pid_t search = Start({"timeout", "30", "xdotool", "search", "--sync", "--onlyvisible", "--name",
                          "Uninstalling Talmo"},
                         {"DISPLAY=" + display_});
    ASSERT_EQ(WaitFor(search), 0) << "no confirmation box";
    for (int fd = 0; fd <= 2; ++fd) {
        std::error_code error;
        EXPECT_EQ(fs::read_symlink(
                      "/proc/" + std::to_string(launcher) + "/fd/" + std::to_string(fd), error),
                  "/dev/null")
            << "descriptor " << fd << " " << error.message();
    }
    Answer("Uninstalling Talmo", {"Tab", "Return"});  // No
    EXPECT_EQ(WaitFor(launcher), 2);
    EXPECT_TRUE(fs::is_empty(tmp_.path()));
}

TEST_F(UninstallOnX, YesAnsweredByKeyStartsTheWrittenUninstaller) {
    pid_t launcher = Start({UNINSTALL_PROGRAM}, Settings());
    ASSERT_GT(launcher, 0);
    Answer("Uninstalling Talmo", {"Return"});  // Yes is the default button
    EXPECT_EQ(WaitFor(launcher), 0);

    Payload payload;
    ASSERT_EQ(FindPayload(&UninstallResources(), "UNINSTALL", &payload), PayloadStatus::Found);
    std::vector<fs::path> written;
    for (const auto& entry : fs::directory_iterator(tmp_.path())) written.push_back(entry.path());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(ReadFile(written[0]),
              std::string(reinterpret_cast<const char*>(payload.data), payload.size));

    // The stand-in uninstaller of this build is a Windows program: started through
    // Wine, it says in a box of its own that it has none.
    EXPECT_EQ(ReadFile(written[0]).substr(0, 2), "MZ");
    Answer("Uninstalling Talmo", {"Return"});
    EXPECT_TRUE(Gone("Uninstalling Talmo")) << "the stand-in's box stayed";
}

// A display number that no X server listens on, by file or by abstract socket.
std::string UnservedDisplay() {
    const std::string sockets = ReadFile("/proc/net/unix");
    for (int n = 500; n < 1000; ++n) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        if (!fs::exists(socket) && sockets.find(socket + "\n") == std::string::npos)
            return ":" + std::to_string(n);
    }
    return ":0";
}

TEST(UninstallProgram, WithoutDisplaySaysSoWritesNothingAndEndsWithOne) {
    const std::string unserved = "DISPLAY=" + UnservedDisplay();
    const struct {
        const char* program;
        std::string display;  // none set, or one that nobody serves
        std::vector<const char*> said;
    } cases[] = {
        {UNINSTALL_PROGRAM, "DISPLAY", {"uninstall: cannot show a message box: no display"}},
        {UNINSTALL_PROGRAM, unserved, {"uninstall: cannot show a message box: no display"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.display);
        TempDir tmp, prefix, logs;
        fs::create_directories(prefix.path() / "drive_c");
        const std::string log = (logs.path() / "stderr").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT, 0600);
        pid_t program = Start(
            {c.program},
            {"QT_QPA_PLATFORM=xcb", c.display, "WAYLAND_DISPLAY", "TMPDIR=" + tmp.path().string(),
             "WINEPREFIX=" + prefix.path().string(), "XDG_RUNTIME_DIR=" + logs.path().string()},
            &actions);
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_GT(program, 0);
        EXPECT_EQ(WaitFor(program), 1);
        EXPECT_TRUE(fs::is_empty(tmp.path()));
        for (const char* text : c.said)
            EXPECT_NE(ReadFile(log).find(text), std::string::npos) << ReadFile(log);
    }
}

// The stand-in uninstaller, a Windows program, says so on standard error as well, for
// a user who started it without a display, and fails.
TEST(UninstallProgram, StandInWithoutDisplaySaysItCarriesNoUninstaller) {
    TempDir logs;
    const std::string log = (logs.path() / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT, 0600);
    pid_t program =
        Start({TALMO_WINE_BIN "/wine", STANDIN_PROGRAM}, WineSettings({"DISPLAY"}), &actions);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_GT(program, 0);
    EXPECT_EQ(WaitFor(program), 1);
    EXPECT_NE(ReadFile(log).find("carries no uninstaller program"), std::string::npos)
        << ReadFile(log);
}

}  // namespace
