// The built UpdateTalmo.exe, a windowed program, started with a command line as a
// script or a rollout tool starts it: its output reaches the pipes it was given, and
// its exit status says how it went. Runs in the machine's Talmo folder (a fixture);
// no database is needed for what is checked here.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/sync.h"
#include "run/update_run.h"
#include "tests/support/fixture_installation.h"
#include "tests/support/odbc_peer.h"
#include "tests/support/per_host.h"
#include "tests/support/standard_user.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wine_paths.h"
#include "tests/updater/check_agreement.h"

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

// The program started with `arguments`, its standard output and error on pipes; with
// the primary token `token` when one is given (a standard user's program). One that has
// not ended when this goes is ended the hard way.
class Started {
  public:
    explicit Started(const std::string& arguments, HANDLE token = nullptr) {
        const std::optional<fs::path> program = testsupport::WindowsPathOf(UPDATETALMO_PROGRAM);
        if (!program) {
            ADD_FAILURE() << "no Windows name for " << UPDATETALMO_PROGRAM;
            return;
        }
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE outWrite, errWrite;
        if (!CreatePipe(&outRead_, &outWrite, &inherit, 0) ||
            !CreatePipe(&errRead_, &errWrite, &inherit, 0)) {
            ADD_FAILURE() << "no pipes";
            return;
        }
        SetHandleInformation(outRead_, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(errRead_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOA start{};
        start.cb = sizeof start;
        start.dwFlags = STARTF_USESTDHANDLES;
        start.hStdInput = nullptr;
        start.hStdOutput = outWrite;
        start.hStdError = errWrite;
        std::string line = "\"" + program->string() + "\" " + arguments;
        const BOOL started =
            token ? CreateProcessAsUserA(token, nullptr, line.data(), nullptr, nullptr, TRUE, 0,
                                         nullptr, nullptr, &start, &process_)
                  : CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                   nullptr, &start, &process_);
        CloseHandle(outWrite);
        CloseHandle(errWrite);
        if (!started) ADD_FAILURE() << "cannot start " << line << ": " << GetLastError();
    }
    ~Started() {
        if (process_.hProcess && WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0) {
            TerminateProcess(process_.hProcess, 9);
            WaitForSingleObject(process_.hProcess, INFINITE);
        }
        for (HANDLE handle : {process_.hProcess, process_.hThread, outRead_, errRead_})
            if (handle) CloseHandle(handle);
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    // What it has written so far, read without waiting.
    const Outcome& SoFar() {
        if (outRead_) TakeAvailable(outRead_, outcome_.out);
        if (errRead_) TakeAvailable(errRead_, outcome_.err);
        return outcome_;
    }

    // Reads while it runs, and what is left once it has ended: the end of the pipes may
    // come later, when helpers of the system that inherited them go.
    Outcome Finish() {
        if (!process_.hProcess) return outcome_;
        for (int waited = 0; waited < 60000; waited += 20) {
            SoFar();
            if (WaitForSingleObject(process_.hProcess, 20) == WAIT_OBJECT_0) break;
        }
        SoFar();
        GetExitCodeProcess(process_.hProcess, &outcome_.status);
        return outcome_;
    }

  private:
    HANDLE outRead_ = nullptr, errRead_ = nullptr;
    PROCESS_INFORMATION process_{};
    Outcome outcome_;
};

// Runs the program with `arguments` (and `token`, as above) to its end.
Outcome Start(const std::string& arguments, HANDLE token = nullptr) {
    return Started(arguments, token).Finish();
}

using checkagreement::Contains;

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

// The update lock held as an update holds it (CreateAdminMutexA): a run ends with 3 and
// the check says that another update runs; free again, the check says so.
TEST(ProgramCommandLineWindows, QuietWhileAnotherUpdateRunsEndsWithThree) {
    FixtureInstallation talmo;
    ASSERT_EQ(talmo.Create(), "");
    HANDLE running = CreateAdminMutexA(kUpdateMutexName);
    ASSERT_NE(running, nullptr);
    ASSERT_EQ(GetLastError(), ERROR_SUCCESS);
    const Outcome run = Start("/quiet");
    EXPECT_EQ(run.status, 3u);
    EXPECT_TRUE(Contains(run.err, "An update of Talmo is already running.")) << run.err;
    EXPECT_EQ(run.out, "");
    const Outcome held = Start("/check /quiet");
    EXPECT_EQ(held.status, 1u);
    EXPECT_TRUE(Contains(
        held.out, "\r\nupdate lock: FAILS: another update of this installation is running\r\n"))
        << held.out;
    CloseHandle(running);

    const Outcome free = Start("/check /quiet");
    EXPECT_TRUE(Contains(free.out, "\r\nupdate lock: free\r\n")) << free.out;
}

// A standard user's program cannot take the update lock: the run stops touching
// nothing, with exit status 1 (it could not update anyway), and its check names the
// lock as a problem. While an administrator's update holds the lock, Wine lets any
// program open it for waiting, so there the check reads it as that update; Windows
// refuses the check too. With the lock free, Windows refuses the standard user as well
// (only an administrator or SYSTEM can make its namespace); Wine's Global mutex would
// let the run in, there being no other account in a prefix, so that is not run there.
TEST(ProgramCommandLineWindows, AStandardUsersRunCannotTakeTheLock) {
    FixtureInstallation talmo;
    ASSERT_EQ(talmo.Create(), "");
    testsupport::WriteFile(talmo.component(System) / "talmo.jar", "old\r\n");
    HANDLE token = testsupport::StandardUserToken();
    ASSERT_NE(token, nullptr);
    const std::string refused =
        "UpdateTalmo: The update lock " + MutexLocation(kUpdateMutexName) + " cannot be taken: ";
    const auto expectRefused = [&](const char* when) {
        const Outcome run = Start("/quiet", token);
        EXPECT_EQ(run.status, 1u) << when;
        EXPECT_EQ(run.out, "") << when;
        EXPECT_TRUE(Contains(run.err, refused) && Contains(run.err, "(error 5)")) << when << "\n"
                                                                                  << run.err;
        const Outcome check = Start("/check /quiet", token);
        EXPECT_EQ(check.status, 1u) << when;
        const std::size_t line = check.out.find("\r\nupdate lock: ");
        ASSERT_NE(line, std::string::npos) << when << "\n" << check.out;
        EXPECT_TRUE(
            Contains(check.out.substr(line, check.out.find("\r\n", line + 2) - line), ": FAILS: "))
            << when << "\n"
            << check.out;
    };

    HANDLE running = CreateAdminMutexA(kUpdateMutexName);
    ASSERT_NE(running, nullptr);
    expectRefused("while an administrator's update holds the lock");
    CloseHandle(running);
    if (testsupport::SystemHasPrivateNamespaces()) expectRefused("with the lock free");
    CloseHandle(token);

    EXPECT_EQ(testsupport::ReadFile(talmo.component(System) / "talmo.jar"), "old\r\n");
    EXPECT_FALSE(fs::exists(talmo.component(System) / "talmo.jar.bak"));
}

// Objects that any account may make at the Global name of the lock: an object of
// another kind, or a mutex of that name that admits nobody. On Windows the lock is in
// the Administrators' private namespace and they hold nothing up: the check finds the
// lock free. Where the system has no private namespaces (Wine), the lock is the Global
// mutex and cannot be had then: no run starts, with one line on standard error; the
// check names the lock as a problem; nothing is touched.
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
        if (testsupport::SystemHasPrivateNamespaces()) {
            const Outcome check = Start("/check /quiet");
            EXPECT_TRUE(Contains(check.out, "\r\nupdate lock: free\r\n")) << c.name << "\n"
                                                                          << check.out;
            CloseHandle(squatter);
            continue;
        }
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

// Everything under a folder: each name's attributes, last write time and content, for
// a comparison before and after a program that must change nothing.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!GetFileAttributesExA(entry.path().string().c_str(), GetFileExInfoStandard, &data))
            continue;
        std::string what = std::to_string(data.dwFileAttributes) + " " +
                           std::to_string(data.ftLastWriteTime.dwHighDateTime) + "." +
                           std::to_string(data.ftLastWriteTime.dwLowDateTime) + " ";
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            what += testsupport::ReadFile(entry.path());
        entries[entry.path().string()] = what;
    }
    return entries;
}

// A file held open by the tests' holder program, as a running program holds its own
// files, while this lives.
class HeldOpen {
  public:
    // `access` and `sharing` as file_holder takes them: letters r, w, d.
    HeldOpen(const fs::path& file, const char* access, const char* sharing) {
        const std::optional<fs::path> program = testsupport::WindowsPathOf(FILE_HOLDER_PROGRAM);
        if (!program) return;
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE inRead, outWrite;
        if (!CreatePipe(&inRead, &input_, &inherit, 0)) return;
        if (!CreatePipe(&output_, &outWrite, &inherit, 0)) return;
        // Only the holder's own ends go to it: a program started later inherits none.
        SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOA start{};
        start.cb = sizeof start;
        start.dwFlags = STARTF_USESTDHANDLES;
        start.hStdInput = inRead;
        start.hStdOutput = outWrite;
        start.hStdError = outWrite;
        std::string line =
            "\"" + program->string() + "\" \"" + file.string() + "\" " + access + " " + sharing;
        const BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0,
                                            nullptr, nullptr, &start, &process_);
        CloseHandle(inRead);
        CloseHandle(outWrite);
        if (!started) return;
        // "held" once it holds the file; the end of the pipe when it could not.
        char c = 0;
        DWORD got = 0;
        while (ReadFile(output_, &c, 1, &got, nullptr) && got == 1) {
            said_ += c;
            if (c == '\n') break;
        }
    }
    ~HeldOpen() {
        if (input_) CloseHandle(input_);  // its standard input ends: it lets go
        if (process_.hProcess) {
            WaitForSingleObject(process_.hProcess, 30000);
            CloseHandle(process_.hProcess);
            CloseHandle(process_.hThread);
        }
        if (output_) CloseHandle(output_);
    }
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;

    bool Held() const { return said_ == "held\r\n" || said_ == "held\n"; }
    const std::string& Said() const { return said_; }

  private:
    HANDLE input_ = nullptr;
    HANDLE output_ = nullptr;
    PROCESS_INFORMATION process_{};
    std::string said_;
};

// The check, then the run, on damaged installations that Windows can have, the
// databases played by the test driver, one test per row: the run agrees with the check
// (see tests/updater/check_agreement.h). A file that another program holds open is in use
// as far as the replacement's rename meets the holder: one that shares delete access
// stands in the way of a rename over the file (its .bak exists), not of one that moves it
// to its .bak. The check names the program where the system can tell (Wine's Restart
// Manager names nobody).
struct WindowsRow {
    const char* name;
    std::function<void(const FixtureInstallation&)> breakIt;
    std::string lineStart, lineEnd;  // the check's line about it
    bool fails;
    const char* held;  // a file of System's (or Manager's) held open by another program
    ComponentKind heldIn = System;
    const char* access = "r";  // how it is held, as file_holder takes it
    const char* sharing = "rw";
};

void PrintTo(const WindowsRow& row, std::ostream* out) { *out << row.name; }

std::string InUseBy() {
    return testsupport::PerHost<std::string>{"", "", "another program"}.Here();
}

std::vector<WindowsRow> WindowsRows() {
    const auto nothing = [](const FixtureInstallation&) {};
    return {
        {"healthy", nothing, "SYSTEM file talmo.jar: target exists, .bak made, ", " bytes, ok",
         false, nullptr},
        {"a leftover .~new file",
         [](const FixtureInstallation& t) {
             testsupport::WriteFile(t.component(System) / "talmo.jar.~new", "cut sh");
         },
         "SYSTEM file talmo.jar: target exists, .bak made, ", " bytes, ok", false, nullptr},
        {"a folder at a .~new name",
         [](const FixtureInstallation& t) {
             fs::create_directories(t.component(System) / "talmo.jar.~new");
         },
         "SYSTEM file talmo.jar: target exists, no .bak, ",
         " bytes, FAILS: a folder or a read-only file has the name talmo.jar.~new", true, nullptr},
        {"a read-only file at a .~new name, no target",
         [](const FixtureInstallation& t) {
             const fs::path leftover = t.root() / "jdom.jar.~new";
             testsupport::WriteFile(leftover, "somebody's");
             ASSERT_TRUE(SetFileAttributesA(leftover.string().c_str(), FILE_ATTRIBUTE_READONLY));
         },
         "MANAGER file ..\\jdom.jar: target missing, no .bak, ",
         " bytes, FAILS: a folder or a read-only file has the name jdom.jar.~new", true, nullptr},
        // Held as the runtime's streams hold a file: read, sharing read and write.
        {"a file held open by another program", nothing,
         "SYSTEM file talmo.jar: target exists, .bak made, ",
         " bytes, FAILS: in use by " + InUseBy(), true, "talmo.jar"},
        {"a procedure text held open by another program", nothing,
         "MANAGER procedure file sql\\sp_SaveComponent.sql: target exists, .bak made, ",
         " bytes, FAILS: in use by " + InUseBy(), true, "sql\\sp_SaveComponent.sql", Manager},
        {"a file held for reading, sharing all", nothing,
         "SYSTEM file talmo.jar: target exists, .bak made, ", " bytes, ok", false, "talmo.jar",
         System, "r", "rwd"},
        {"a file held with delete access, sharing read and write", nothing,
         "SYSTEM file talmo.jar: target exists, .bak made, ",
         " bytes, FAILS: in use by " + InUseBy(), true, "talmo.jar", System, "rd", "rw"},
        {"a file held with delete access, sharing all", nothing,
         "SYSTEM file talmo.jar: target exists, .bak made, ", " bytes, ok", false, "talmo.jar",
         System, "rd", "rwd"},
        {"a file with a .bak held for reading, sharing all",
         [](const FixtureInstallation& t) {
             testsupport::WriteFile(t.component(System) / "talmo.jar.bak", "kept\r\n");
         },
         "SYSTEM file talmo.jar: target exists, .bak kept, ",
         " bytes, FAILS: in use by " + InUseBy(), true, "talmo.jar", System, "r", "rwd"},
    };
}

class CheckAgreementWindows : public ::testing::TestWithParam<WindowsRow> {};

TEST_P(CheckAgreementWindows, CheckAndRunAgree) {
    if (const std::string why = testsupport::OdbcPeerUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    const WindowsRow& c = GetParam();
    testsupport::TempDir data;
    const std::string login = "qor.data.username=talmo\r\nqor.data.password=secret\r\n";
    FixtureInstallation talmo;
    ASSERT_EQ(talmo.Create(), "");
    const std::string system = testsupport::FreshSourceName("WinSystem");
    const std::string manager = testsupport::FreshSourceName("WinManager");
    testsupport::OdbcIni ini(data.path() / "odbc",
                             {testsupport::SqlServerPeer(system, data.path(), "talmo", "secret"),
                              testsupport::SqlServerPeer(manager, data.path(), "talmo", "secret")});
    testsupport::WriteFile(talmo.component(System) / "qor.conf",
                           "qor.data.dsn=" + system + "\r\n" + login);
    testsupport::WriteFile(talmo.component(Manager) / "admin.conf",
                           "qor.data.connstring=jdbc:odbc:" + manager + "\r\n" + login);
    testsupport::WriteFile(talmo.component(System) / "talmo.jar", "old talmo.jar\r\n");
    testsupport::WriteFile(talmo.component(Manager) / "sql/sp_SaveComponent.sql", "old\r\n");
    for (ComponentKind kind : {System, Manager}) {
        fs::create_directories(talmo.component(kind) / "sql");
        fs::create_directories(talmo.component(kind) / "images");
    }
    c.breakIt(talmo);
    if (HasFatalFailure()) return;
    std::optional<HeldOpen> holder;
    if (c.held) {
        holder.emplace(talmo.component(c.heldIn) / c.held, c.access, c.sharing);
        ASSERT_TRUE(holder->Held()) << holder->Said();
    }

    const auto before = Snapshot(talmo.root());
    const Outcome check = Start("/check /quiet");
    EXPECT_TRUE(Snapshot(talmo.root()) == before) << "the check changed the installation";
    const checkagreement::Ran checked{static_cast<int>(check.status), check.out, check.err};
    EXPECT_EQ(checked.status, c.fails ? 1 : 0) << check.out << check.err;
    bool said = false;
    for (const std::string& line : checkagreement::Lines(check.out))
        said |= line.starts_with(c.lineStart) && line.ends_with(c.lineEnd);
    EXPECT_TRUE(said) << c.lineStart << "..." << c.lineEnd << "\n" << check.out;

    const auto rows = checkagreement::RowsJudgedOk(
        {talmo.component(System), talmo.component(Manager)}, check.out);
    const Outcome run = Start("/quiet");
    checkagreement::ExpectTheRunAgrees(checked, {static_cast<int>(run.status), run.out, run.err});
    if (!c.fails) checkagreement::ExpectRowsAsReported(rows);
}

std::string WindowsRowName(const ::testing::TestParamInfo<WindowsRow>& row) {
    return checkagreement::RowTestName(row.param.name);
}

INSTANTIATE_TEST_SUITE_P(Rows, CheckAgreementWindows, ::testing::ValuesIn(WindowsRows()),
                         WindowsRowName);

// Two updates at once, the databases played by the test driver: while the first waits in
// a schema statement, holding the update lock, a second ends with 3 and writes nothing,
// a standard user's run is refused, and the check says that an update runs. The first
// then completes, and the lock is free again.
TEST(ProgramCommandLineWindows, WhileAnUpdateRunsASecondEndsWithThree) {
    if (const std::string why = testsupport::OdbcPeerUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TempDir data;
    FixtureInstallation talmo;
    ASSERT_EQ(talmo.Create(), "");
    const fs::path release = data.path() / "release";
    const std::string system = testsupport::FreshSourceName("WinSystem");
    const std::string manager = testsupport::FreshSourceName("WinManager");
    testsupport::OdbcIni ini(data.path() / "odbc",
                             {testsupport::SqlServerPeer(system, data.path(), "talmo", "secret")
                                  .Set("Delay1", "ALTER COLUMN")
                                  .Set("Delay1.Until", testsupport::PeerPath(release))
                                  .Set("Delay1.Milliseconds", "120000"),
                              testsupport::SqlServerPeer(manager, data.path(), "talmo", "secret")});
    const std::string login = "qor.data.username=talmo\r\nqor.data.password=secret\r\n";
    testsupport::WriteFile(talmo.component(System) / "qor.conf",
                           "qor.data.dsn=" + system + "\r\n" + login);
    testsupport::WriteFile(talmo.component(Manager) / "admin.conf",
                           "qor.data.connstring=jdbc:odbc:" + manager + "\r\n" + login);
    for (ComponentKind kind : {System, Manager}) {
        fs::create_directories(talmo.component(kind) / "sql");
        fs::create_directories(talmo.component(kind) / "images");
    }

    Started first("/quiet");
    for (int waited = 0; waited < 30000 && !Contains(first.SoFar().out, "Connecting to Database");
         waited += 20)
        Sleep(20);
    ASSERT_TRUE(Contains(first.SoFar().out, "Connecting to Database")) << first.SoFar().out;
    const auto before = Snapshot(talmo.root());

    const Outcome second = Start("/quiet");
    EXPECT_EQ(second.status, 3u) << second.out << second.err;
    EXPECT_EQ(second.err, "UpdateTalmo: An update of Talmo is already running.\r\n");
    EXPECT_EQ(second.out, "");
    HANDLE token = testsupport::StandardUserToken();
    ASSERT_NE(token, nullptr);
    const Outcome standard = Start("/quiet", token);
    CloseHandle(token);
    EXPECT_EQ(standard.status, 1u) << standard.out << standard.err;
    EXPECT_TRUE(Contains(standard.err, "UpdateTalmo: The update lock " +
                                           MutexLocation(kUpdateMutexName) + " cannot be taken: "))
        << standard.err;
    const Outcome check = Start("/check /quiet");
    EXPECT_TRUE(Contains(
        check.out, "\r\nupdate lock: FAILS: another update of this installation is running\r\n"))
        << check.out;
    EXPECT_TRUE(Snapshot(talmo.root()) == before) << "changed while the first waited";

    testsupport::WriteFile(release, "");
    const Outcome done = first.Finish();
    EXPECT_EQ(done.status, 0u) << done.out << done.err;
    EXPECT_TRUE(Contains(Start("/check /quiet").out, "\r\nupdate lock: free\r\n"));
}

}  // namespace
