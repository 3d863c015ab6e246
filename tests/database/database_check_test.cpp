// The check's view of the database pass, on its own: the settings (never the password),
// a login and an immediate disconnect (no statement ever reaches the database, and the
// login has ended, as the test driver's journal shows, before the check goes on), and
// the procedure texts the pass would save, each with the replacement's line. The
// databases are the test driver's.
#include "database/database_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "installation/disk_space.h"
#include "log/check_report.h"
#include "tests/database/database_pass_fixture.h"
#include "tests/support/check_lines.h"

namespace dbtest {
namespace {

using Lines = testsupport::CheckLines;  // what a check writes, line by line

std::string TextSize(UINT id) { return std::to_string(WithCrLf(Text(id)).size()); }

// A procedure text's line: its file missing, so made new.
std::string NewProcedureFile(const char* component, const char* file, UINT id) {
    return std::string(component) + " procedure file sql\\" + file + ": target missing, no .bak, " +
           TextSize(id) + " bytes, ok";
}

TEST_F(DatabasePass, TheCheckSaysWhatThePassWouldMeetAndRunsNoStatement) {
    const std::string system = R"(c:\Program Files\VORNTALMO\TALMO System\qor.conf)";
    const std::string manager = R"(c:\Program Files\VORNTALMO\TALMO Manager\admin.conf)";
    struct Case {
        const char* name;
        ComponentKind kind;
        std::function<std::string()> arrange;  // the data source, made
        std::vector<std::string> lines;        // <dsn> for the data source's name
        int problems;
    } cases[] = {
        {"System as it should be",
         System,
         [this] {
             const std::string dsn = NewName("CheckSystem");
             Register({Peer(dsn).Set("JournalHandles", "yes")});
             Install(System, dsn, "secret");
             return dsn;
         },
         {"SYSTEM settings: " + system, "SYSTEM data source: <dsn>", "SYSTEM user: talmo",
          "SYSTEM login: ok", NewProcedureFile("SYSTEM", "sp_SaveAnsweredQuestion.sql", 102),
          NewProcedureFile("SYSTEM", "sp_SaveComponent.sql", 103)},
         0},
        // Manager refreshes every procedure, System all but two.
        {"Manager as it should be",
         Manager,
         [this] {
             const std::string dsn = NewName("CheckManager");
             Register({Peer(dsn).Set("JournalHandles", "yes")});
             Install(Manager, dsn, "secret");
             return dsn;
         },
         {"MANAGER settings: " + manager, "MANAGER data source: <dsn>", "MANAGER user: talmo",
          "MANAGER login: ok", NewProcedureFile("MANAGER", "sp_SaveAnsweredQuestion.sql", 102),
          NewProcedureFile("MANAGER", "sp_SaveComponent.sql", 103),
          NewProcedureFile("MANAGER", "sp_SearchSavedAssessments.sql", 109),
          NewProcedureFile("MANAGER", "sp_getSummarySystemSensitivity.sql", 110)},
         0},
        {"no settings file",
         System,
         [] { return std::string(); },
         {"SYSTEM settings: " + system + ": FAILS: cannot be opened"},
         1},
        // The reader's own line, a fact of its own.
        {"settings of a version before 2.0",
         System,
         [this] {
             Register({Peer("QOR_Client_Data").Set("JournalHandles", "yes")});
             WriteFile(Base(System) / "qor.conf",
                       "qor.data.dsn=LocalServer\nqor.data.connstring=jdbc:odbc:QOR_Client_Data\n"
                       "qor.data.username=talmo\nqor.data.password=secret\n");
             fs::create_directories(Base(System) / "sql");
             return std::string("QOR_Client_Data");
         },
         {"SYSTEM settings: " + system,
          "SYSTEM settings note: Attempting to use Upgrade for Version 2.0",
          "SYSTEM data source: QOR_Client_Data", "SYSTEM user: talmo", "SYSTEM login: ok",
          NewProcedureFile("SYSTEM", "sp_SaveAnsweredQuestion.sql", 102),
          NewProcedureFile("SYSTEM", "sp_SaveComponent.sql", 103)},
         0},
        // The driver's record after the refusal, each a line; the files are still looked at.
        {"a login refused",
         System,
         [this] {
             const std::string dsn = NewName("CheckRefused");
             Register({Peer(dsn).Set("JournalHandles", "yes")});
             Install(System, dsn, "wrong");
             return dsn;
         },
         {"SYSTEM settings: " + system, "SYSTEM data source: <dsn>", "SYSTEM user: talmo",
          "SYSTEM login: FAILS: the database refused the login of talmo",
          // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one line, wrapped
          "SYSTEM login record: SQLConnect() Failed:28000:18456:[unixODBC][TalmoTest][SQL "
          "Server]Login failed for user 'talmo'.[63]",
          NewProcedureFile("SYSTEM", "sp_SaveAnsweredQuestion.sql", 102),
          NewProcedureFile("SYSTEM", "sp_SaveComponent.sql", 103)},
         1},
        {"no sql folder",
         System,
         [this] {
             const std::string dsn = NewName("CheckNoSql");
             Register({Peer(dsn).Set("JournalHandles", "yes")});
             Install(System, dsn, "secret", false);
             return dsn;
         },
         {"SYSTEM settings: " + system, "SYSTEM data source: <dsn>", "SYSTEM user: talmo",
          "SYSTEM login: ok",
          R"(SYSTEM procedure file sql\sp_SaveAnsweredQuestion.sql: target missing, no .bak, )" +
              TextSize(102) + " bytes, FAILS: folder missing",
          R"(SYSTEM procedure file sql\sp_SaveComponent.sql: target missing, no .bak, )" +
              TextSize(103) + " bytes, FAILS: folder missing"},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (ComponentKind kind : {System, Manager}) testsupport::RemoveTree(Base(kind));
        const std::string dsn = c.arrange();
        Lines lines;
        CheckReport report;
        report.AddSink(&lines);
        DiskSpaceNeed space;
        CheckComponentDatabase(report, space, c.kind);
        std::vector<std::string> expected;
        for (std::string line : c.lines) {
            if (const std::size_t at = line.find("<dsn>"); at != std::string::npos)
                line.replace(at, 5, dsn);
            expected.push_back(line);
        }
        EXPECT_EQ(lines.lines, expected);
        EXPECT_EQ(report.Problems(), c.problems);
        for (const std::string& line : lines.lines)
            EXPECT_TRUE(line.find("secret") == std::string::npos &&
                        line.find("wrong") == std::string::npos)
                << "the password was shown";
        // No statement reaches the database, and a login that was made has ended by the
        // time the check goes on.
        if (!dsn.empty()) {
            const bool loggedIn =
                std::find(expected.begin(), expected.end(),
                          std::string(ComponentName(c.kind)) + " login: ok") != expected.end();
            EXPECT_EQ(Journal(dsn), loggedIn ? Statements{"-- disconnect"} : Statements{});
        }
        // Each procedure text the pass would save is room it needs.
        if (c.problems == 0) {
            EXPECT_EQ(space.Volumes().size(), 1u);
        }
    }
}

// A login that fails says why, in the words of the one who must mend it: a data source
// not defined, a driver that cannot be loaded (one of the other width named), a server
// not reached, a login refused. Its records follow it as before.
TEST_F(DatabasePass, TheCheckNamesWhyALoginFailed) {
    const std::string bits = std::to_string(sizeof(void*) * 8);
    const std::string otherBits = sizeof(void*) == 8 ? "32" : "64";
    // A library of the other width, as far as its header tells: enough for the driver
    // manager to refuse it, and for the check to say which width it is.
    const fs::path otherWidth = data_.path() / "other-width-driver.so";
    std::string elf(64, '\0');
    elf.replace(0, 4,
                "\x7f"
                "ELF");
    elf[4] = sizeof(void*) == 8 ? 1 : 2;
    WriteFile(otherWidth, elf);
    struct Case {
        const char* name;
        std::function<std::string()> arrange;  // the data source the settings name
        std::string why;                       // <dsn> for its name
    } cases[] = {
        {"a login refused",
         [this] {
             const std::string dsn = NewName("WhyRefused");
             Register({Peer(dsn)});
             Install(System, dsn, "wrong");
             return dsn;
         },
         "the database refused the login of talmo"},
        {"a data source not defined",
         [this] {
             Register({Peer(NewName("WhyOther"))});
             Install(System, "NoSuchDataSource", "secret");
             return std::string("NoSuchDataSource");
         },
         "the data source <dsn> is not defined for this " + bits + "-bit program"},
        {"a driver of the other width",
         [&] {
             const std::string dsn = NewName("WhyWidth");
             Register({testsupport::SqlServerPeerOf(testsupport::PeerPath(otherWidth), dsn,
                                                    data_.path(), "talmo", "secret")});
             Install(System, dsn, "secret");
             return dsn;
         },
         "the driver of the data source <dsn> cannot be loaded: " +
             testsupport::PeerPath(otherWidth) + " is a " + otherBits + "-bit driver, and this " +
             bits + "-bit program needs a " + bits + "-bit one"},
        {"a driver that is not there",
         [this] {
             const std::string dsn = NewName("WhyNoDriver");
             Register({testsupport::SqlServerPeerOf(
                 testsupport::PeerPath(data_.path() / "no-such-driver.so"), dsn, data_.path(),
                 "talmo", "secret")});
             Install(System, dsn, "secret");
             return dsn;
         },
         "the driver of the data source <dsn> cannot be loaded (this " + bits +
             "-bit program needs a " + bits + "-bit driver)"},
        {"a server not reached",
         [this] {
             const std::string dsn = NewName("WhyUnreached");
             Register({Peer(dsn).Set("ConnectError1",
                                     "08001|0|[TalmoTest][SQL Server]Unable to connect")});
             Install(System, dsn, "secret");
             return dsn;
         },
         "the server of the data source <dsn> was not reached"},
        {"a login that timed out",
         [this] {
             const std::string dsn = NewName("WhyTimeout");
             Register({Peer(dsn).Set("ConnectError1",
                                     "HYT00|0|[TalmoTest][SQL Server]Timeout expired")});
             Install(System, dsn, "secret");
             return dsn;
         },
         "the server of the data source <dsn> was not reached"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::RemoveTree(Base(System));
        const std::string dsn = c.arrange();
        Lines lines;
        CheckReport report;
        report.AddSink(&lines);
        DiskSpaceNeed space;
        CheckComponentDatabase(report, space, System);
        std::string why = c.why;
        if (const std::size_t at = why.find("<dsn>"); at != std::string::npos)
            why.replace(at, 5, dsn);
        bool said = false, recorded = false;
        for (const std::string& line : lines.lines) {
            said |= line == "SYSTEM login: FAILS: " + why;
            recorded |= line.starts_with("SYSTEM login record: SQLConnect() Failed:");
        }
        EXPECT_TRUE(said) << why << "\n" << testing::PrintToString(lines.lines);
        EXPECT_TRUE(recorded) << testing::PrintToString(lines.lines);
    }
}

}  // namespace
}  // namespace dbtest
