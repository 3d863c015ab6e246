// Linux only: what the programs do first. Standard descriptors that a scheduler left
// closed get /dev/null, so that no file the program opens takes their number; a lost
// reader of standard output makes writes fail instead of ending the program, and a
// program started from it gets the usual end on a lost reader back. Each case runs in a
// child process of its own, whose exit status says what it found.
#include "platform/program_start.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Runs `body` in a child process; its exit status, or 128 + the signal that ended it.
int InChild(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string Target(int fd) {
    std::error_code error;
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
}

TEST(ProgramStartOnLinux, ClosedStandardDescriptorsGetDevNull) {
    TempDir dir;
    const std::string kept = (dir.path() / "kept").string();
    const std::vector<std::vector<int>> cases = {{0, 1, 2}, {1}, {0, 2}, {2}, {}};
    for (const std::vector<int>& closed : cases) {
        std::string name;
        for (int fd : closed) name += std::to_string(fd) + " ";
        const int status = InChild([&] {
            // The open ones lead to a file of the test's, which they must keep.
            for (int fd = 0; fd <= 2; ++fd) {
                const int file = open(kept.c_str(), O_RDWR | O_CREAT, 0600);
                if (file < 0 || dup2(file, fd) != fd) return 10;
                if (file > 2) close(file);
            }
            for (int fd : closed) close(fd);
            OpenMissingStandardStreams();
            for (int fd = 0; fd <= 2; ++fd) {
                const bool wasClosed = std::find(closed.begin(), closed.end(), fd) != closed.end();
                if (Target(fd) != (wasClosed ? std::string("/dev/null") : kept)) return 20 + fd;
            }
            // The next file opened takes a number of its own.
            const int next = open(kept.c_str(), O_RDONLY);
            return next > 2 ? 0 : 30;
        });
        EXPECT_EQ(status, 0) << "closed: " << name;
    }
}

TEST(ProgramStartOnLinux, ALostReaderMakesWritesFailAndStartedProgramsGetTheDefaultBack) {
    TempDir dir;
    // A program that records whether it ignores SIGPIPE (bit 13 of SigIgn).
    const fs::path script = dir.path() / "report";
    const fs::path report = dir.path() / "sigign";
    WriteFile(script, "#!/bin/sh\ngrep '^SigIgn:' /proc/self/status >'" + report.string() +
                          ".part' && mv '" + report.string() + ".part' '" + report.string() +
                          "'\n");
    fs::permissions(script, fs::perms::owner_all);

    const int status = InChild([&] {
        SurviveLostReaders();
        int ends[2];
        if (pipe(ends) != 0) return 10;
        close(ends[0]);
        if (write(ends[1], "x", 1) != -1 || errno != EPIPE) return 11;
        PROCESS_INFORMATION started{};
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        std::string program = script.string();
        if (!CreateProcessA(program.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &started))
            return 12;
        return 0;
    });
    ASSERT_EQ(status, 0) << "a write to a pipe without reader ended the program";

    for (int i = 0; i < 200 && !fs::exists(report); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    const std::string line = ReadFile(report);
    ASSERT_TRUE(line.starts_with("SigIgn:")) << line;
    const unsigned long long ignored = std::strtoull(line.c_str() + 7, nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << line;
}

}  // namespace
