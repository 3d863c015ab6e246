// The built UpdateTalmo.exe, a windowed program, started with a command line as a
// script or a rollout tool starts it: its output reaches the pipes it was given, and
// its exit status says how it went. Runs in the machine's Talmo folder (a fixture);
// no database is needed for what is checked here.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fixture_installation.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wine_paths.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FixtureInstallation;

struct Outcome {
    DWORD status = ~0u;
    std::string out, err;
};

// Appends what the pipe holds now, without waiting for more.
void TakeAvailable(HANDLE pipe, std::string& text) {
    DWORD available = 0;
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        std::string chunk(available, '\0');
        DWORD got = 0;
        if (!ReadFile(pipe, chunk.data(), available, &got, nullptr) || got == 0) return;
        text.append(chunk, 0, got);
    }
}

// Runs the program with `arguments`, its standard output and error on pipes, to its end.
Outcome Start(const std::string& arguments) {
    Outcome outcome;
    const std::optional<fs::path> program = testsupport::WindowsPathOf(UPDATETALMO_PROGRAM);
    if (!program) {
        ADD_FAILURE() << "no Windows name for " << UPDATETALMO_PROGRAM;
        return outcome;
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outRead, outWrite, errRead, errWrite;
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0) ||
        !CreatePipe(&errRead, &errWrite, &inherit, 0)) {
        ADD_FAILURE() << "no pipes";
        return outcome;
    }
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = nullptr;
    start.hStdOutput = outWrite;
    start.hStdError = errWrite;
    std::string line = "\"" + program->string() + "\" " + arguments;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &start, &process);
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (!started) {
        ADD_FAILURE() << "cannot start " << line << ": " << GetLastError();
        CloseHandle(outRead);
        CloseHandle(errRead);
        return outcome;
    }
    // Read while it runs, and what is left once it has ended: the end of the pipes may
    // come later, when helpers of the system that inherited them go.
    for (int waited = 0; waited < 60000; waited += 20) {
        TakeAvailable(outRead, outcome.out);
        TakeAvailable(errRead, outcome.err);
        if (WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0) break;
    }
    TakeAvailable(outRead, outcome.out);
    TakeAvailable(errRead, outcome.err);
    GetExitCodeProcess(process.hProcess, &outcome.status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(outRead);
    CloseHandle(errRead);
    return outcome;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(ProgramCommandLineWindows, WritesToTheStreamsItWasGivenAndEndsWithItsStatus) {
    FixtureInstallation talmo;
    ASSERT_EQ(talmo.Create(), "");
    testsupport::WriteFile(talmo.component(System) / "talmo.jar", "old\r\n");

    struct Case {
        const char* arguments;
        DWORD status;
        const char* out;  // a part of standard output, or "" for none at all
        const char* err;  // a part of standard error, or "" for none at all
    } cases[] = {
        // Quiet: no box for the usage, which goes to the error stream.
        {"/quiet /bogus", 2, "", "UpdateTalmo: unknown argument /bogus"},
        {"/quiet /timeout 0", 2, "", "UpdateTalmo: option /timeout needs a number of seconds"},
        // No settings file: the check says so; the run fails with the run's message,
        // its log on standard output with the host's line ends.
        {"/check /quiet", 1,
         "SYSTEM settings: c:\\Program Files\\VORNTALMO\\TALMO System\\qor.conf: FAILS: cannot be "
         "opened\r\n",
         ""},
        {"/quiet", 1,
         "\r\n\r\nError Opening password File\r\n\r\n\r\nFAILED TO UPDATE SYSTEM DATABASE\r\n", ""},
    };
    for (const Case& c : cases) {
        const Outcome run = Start(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.out << run.err;
        if (*c.out)
            EXPECT_TRUE(Contains(run.out, c.out)) << c.arguments << "\n" << run.out;
        else
            EXPECT_EQ(run.out, "") << c.arguments;
        if (*c.err)
            EXPECT_TRUE(Contains(run.err, c.err)) << c.arguments << "\n" << run.err;
        else
            EXPECT_EQ(run.err, "") << c.arguments;
    }
    // The failed run stopped at the database: no file was touched.
    EXPECT_EQ(testsupport::ReadFile(talmo.component(System) / "talmo.jar"), "old\r\n");
    EXPECT_FALSE(fs::exists(talmo.component(System) / "talmo.jar.bak"));
}

// A file where the run would make the Reports folder: the run makes none, so each row
// in that folder fails, and the check says so on each.
TEST(ProgramCommandLineWindows, CheckFailsTheRowsUnderAFileAtTheReportsName) {
    FixtureInstallation talmo;
    ASSERT_EQ(talmo.Create(), "");
    testsupport::WriteFile(talmo.root() / "Reports", "not a folder\r\n");
    const Outcome check = Start("/check /quiet");
    EXPECT_EQ(check.status, 1u);
    for (const char* line : {
             "reports folder: c:\\Program Files\\VORNTALMO\\Reports: FAILS: not a folder\r\n",
             "SYSTEM file ..\\Reports\\SystemID(S)_Report_Template.xlt: target missing, no .bak, ",
             " bytes, FAILS: folder missing, a file has its name\r\n",
         })
        EXPECT_TRUE(Contains(check.out, line)) << line << "\n" << check.out;
    EXPECT_EQ(testsupport::ReadFile(talmo.root() / "Reports"), "not a folder\r\n");
}

TEST(ProgramCommandLineWindows, QuietWhileAnotherUpdateRunsEndsWithThree) {
    FixtureInstallation talmo;
    ASSERT_EQ(talmo.Create(), "");
    HANDLE running = CreateMutexA(nullptr, FALSE, "Global\\VORNTALMO.UpdateTalmo");
    ASSERT_NE(running, nullptr);
    const Outcome run = Start("/quiet");
    EXPECT_EQ(run.status, 3u);
    EXPECT_TRUE(Contains(run.err, "An update of Talmo is already running.")) << run.err;
    EXPECT_EQ(run.out, "");
    CloseHandle(running);
}

// The guard cannot be had, for a reason other than another update holding it: an
// object of another kind has its name, or a mutex of that name admits nobody (as one
// made by another account may). No run starts, with one line on standard error; the
// check names the guard as a problem; nothing is touched.
TEST(ProgramCommandLineWindows, AGuardThatCannotBeTakenStopsTheRunAndFailsTheCheck) {
    FixtureInstallation talmo;
    ASSERT_EQ(talmo.Create(), "");
    testsupport::WriteFile(talmo.component(System) / "talmo.jar", "old\r\n");
    SECURITY_DESCRIPTOR nobody;
    ASSERT_TRUE(InitializeSecurityDescriptor(&nobody, SECURITY_DESCRIPTOR_REVISION));
    ACL empty;
    ASSERT_TRUE(InitializeAcl(&empty, sizeof empty, ACL_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&nobody, TRUE, &empty, FALSE));
    SECURITY_ATTRIBUTES admitsNobody{sizeof admitsNobody, &nobody, FALSE};
    const struct {
        const char* name;
        HANDLE (*make)(SECURITY_ATTRIBUTES*);
        const char* why;
    } cases[] = {
        {"an event of that name",
         [](SECURITY_ATTRIBUTES*) {
             return CreateEventA(nullptr, FALSE, FALSE, "Global\\VORNTALMO.UpdateTalmo");
         },
         "an object of another kind has its name"},
        {"a mutex that admits nobody",
         [](SECURITY_ATTRIBUTES* sa) {
             return CreateMutexA(sa, FALSE, "Global\\VORNTALMO.UpdateTalmo");
         },
         "(error 5)"},
    };
    for (const auto& c : cases) {
        HANDLE squatter = c.make(&admitsNobody);
        ASSERT_NE(squatter, nullptr) << c.name;
        const Outcome run = Start("/quiet");
        EXPECT_EQ(run.status, 1u) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_TRUE(Contains(run.err,
                             "UpdateTalmo: The update lock Global\\VORNTALMO.UpdateTalmo "
                             "cannot be taken: "))
            << c.name << "\n"
            << run.err;
        EXPECT_TRUE(Contains(run.err, c.why)) << c.name << "\n" << run.err;
        EXPECT_TRUE(run.err.ends_with(". No update can run until it can.\r\n")) << run.err;

        // Windows lets the check open a mutex that admits nobody for waiting only where
        // Wine does; either way the guard is named as a problem.
        const Outcome check = Start("/check /quiet");
        EXPECT_EQ(check.status, 1u) << c.name;
        EXPECT_TRUE(Contains(check.out, "\r\nupdate lock: ")) << c.name;
        const std::size_t line = check.out.find("\r\nupdate lock: ");
        EXPECT_TRUE(
            Contains(check.out.substr(line, check.out.find("\r\n", line + 2) - line), ": FAILS: "))
            << c.name << "\n"
            << check.out;
        CloseHandle(squatter);
    }
    EXPECT_EQ(testsupport::ReadFile(talmo.component(System) / "talmo.jar"), "old\r\n");
    EXPECT_FALSE(fs::exists(talmo.component(System) / "talmo.jar.bak"));
}

}  // namespace
