// The connection and the database pass against a real server: PostgreSQL through
// its ODBC driver, started in a temporary folder (tests/database/postgres_peer.sh).
// CTest starts one server for the whole suite and names its folder in the file
// given by TALMO_PG_PEER_RECORD; run by hand, the Linux program starts its own.
// The Windows program reaches the host's driver through Wine's odbc32 (see
// tests/support/odbc_peer.h), and the server's files by their Windows names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "database/odbc_connection.h"
#include "database/procedure_refresh.h"
#include "log/progress_log.h"
#include "log/stop_request.h"
#include "resources/store.h"
#include "resources/updatetalmo/module.h"
#include "tests/support/failure_block.h"
#include "tests/support/fixture_installation.h"
#include "tests/support/odbc_peer.h"
#include "tests/support/test_store.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FixtureInstallation;
using testsupport::OdbcDataSource;
using testsupport::OdbcIni;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// The server's folder, by its host name: its socket and the password of the user
// "talmo".
std::string g_serverFolder;

// A file of the host by the name this program gives it.
fs::path HostFile(const std::string& hostPath) {
    return testsupport::WindowsPathOf(hostPath).value_or(fs::path(hostPath));
}

class PostgresServer : public ::testing::Environment {
  public:
    void SetUp() override {
        if (const char* record = std::getenv("TALMO_PG_PEER_RECORD")) {
            g_serverFolder = Trimmed(ReadFile(HostFile(record)));
            if (!g_serverFolder.empty()) return;
        }
        // The script is the host's: a Windows program cannot start it.
        if (testsupport::kWindowsHost) return;
        ownRecord_ = (record_.path() / "record").string();
        ASSERT_EQ(Run("start"), 0) << "the PostgreSQL server did not start";
        g_serverFolder = Trimmed(ReadFile(ownRecord_));
    }
    void TearDown() override {
        if (!ownRecord_.empty()) Run("stop");
    }

  private:
    static std::string Trimmed(std::string text) {
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text;
    }
    int Run(const char* action) const {
        const std::string command =
            std::string("'") + POSTGRES_PEER_SCRIPT + "' " + action + " '" + ownRecord_ + "'";
        return std::system(command.c_str());
    }

    TempDir record_;
    std::string ownRecord_;
};

const ::testing::Environment* const kServer =
    ::testing::AddGlobalTestEnvironment(new PostgresServer);

std::string Password() {
    std::string password = ReadFile(HostFile(g_serverFolder + "/password"));
    while (!password.empty() && password.back() == '\n') password.pop_back();
    return password;
}

// A diagnostic line: the prefix, SQLSTATE, native code, the message (which may hold
// line ends of its own, never a CR) and its length.
std::string RecordPattern(const std::string& prefix) {
    return std::regex_replace(prefix, std::regex(R"([()\[\]])"), R"(\$&)") +
           R"(:[0-9A-Z]{5}:-?[0-9]+:[^\r]*\[[0-9]+\]\r\n)";
}

// The diagnostic lines of the log with the prefix.
std::vector<std::string> DiagnosticLines(const std::string& log, const std::string& prefix) {
    std::vector<std::string> lines;
    const std::regex pattern(RecordPattern(prefix));
    for (auto it = std::sregex_iterator(log.begin(), log.end(), pattern);
         it != std::sregex_iterator(); ++it)
        lines.push_back(it->str());
    return lines;
}

class PostgresPeer : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const std::string why = testsupport::HostDriverUnavailable(
                PSQLODBC_DRIVER, testsupport::kProgramIs32Bit
                                     ? "install odbc-postgresql:i386 (tools/setup does "
                                       "where 32-bit code runs)"
                                     : "install odbc-postgresql");
            !why.empty())
            GTEST_SKIP() << why;
        if (g_serverFolder.empty() && testsupport::kWindowsHost)
            GTEST_SKIP() << "host ODBC driver unreachable: no PostgreSQL server named by "
                            "TALMO_PG_PEER_RECORD (ctest starts one)";
        ASSERT_FALSE(g_serverFolder.empty());
        ASSERT_EQ(installation_.Create(), "");
        AfxSetResourceHandle(UpdateTalmoModule());
    }

    // The data source of the server, under a name of its own, with the driver's
    // "Protocol" setting when one is given.
    std::string Register(const std::string& protocol = "") {
        const std::string name = testsupport::FreshSourceName("postgres");
        OdbcDataSource source{name, {}};
        source.Set("Driver", PSQLODBC_DRIVER)
            .Set("Servername", g_serverFolder)
            .Set("Port", "5432")
            .Set("Database", "postgres");
        if (!protocol.empty()) source.Set("Protocol", protocol);
        ini_.reset();
        ini_.emplace(dir_.path() / name, std::vector<OdbcDataSource>{source});
        return name;
    }

    std::string Log() const { return log_.Text(); }

    FixtureInstallation installation_;
    TempDir dir_;
    std::optional<OdbcIni> ini_;
    ProgressLog log_;
    const StopRequest stop_{};
    DatabaseConnection database_{{log_, stop_}};
};

TEST_F(PostgresPeer, RealFailedLogin) {
    const std::string dsn = Register();
    EXPECT_FALSE(database_.Connect(dsn.c_str(), "talmo", "not the password"));
    const std::vector<std::string> lines = DiagnosticLines(Log(), "SQLConnect() Failed");
    ASSERT_FALSE(lines.empty()) << Log();
    std::string joined;
    for (const std::string& line : lines) joined += line;
    EXPECT_EQ(joined, Log()) << "nothing but the records";
    EXPECT_NE(lines[0].find("[unixODBC]"), std::string::npos) << lines[0];
    EXPECT_NE(Log().find("password authentication failed"), std::string::npos) << Log();
}

TEST_F(PostgresPeer, RealConnectAndStatementFailure) {
    const std::string dsn = Register();
    ASSERT_TRUE(database_.Connect(dsn.c_str(), "talmo", Password().c_str())) << Log();
    // Only informational records can follow a successful connection.
    const std::string connected = Log();
    std::string joined;
    for (const std::string& line : DiagnosticLines(connected, "Connect Successful")) joined += line;
    EXPECT_EQ(joined, connected);

    EXPECT_EQ(database_.ExecuteStatement("select 1"), 0);
    EXPECT_EQ(Log(), connected);
    EXPECT_EQ(database_.ExecuteStatement(" alter table no_such_table drop constraint asID9"), -1);
    const std::string failed = Log().substr(connected.size());
    ASSERT_EQ(DiagnosticLines(failed, "SQL [Failed]").size(), 1u) << failed;
    EXPECT_EQ(DiagnosticLines(failed, "SQL [Failed]")[0], failed);
    EXPECT_NE(failed.find("\"no_such_table\" does not exist"), std::string::npos) << failed;
}

// The pass's log with each run of statement records replaced by "<records>\r\n".
std::string Outline(const std::string& log) {
    return std::regex_replace(log, std::regex("(" + RecordPattern("SQL [Failed]") + ")+"),
                              "<records>\r\n");
}

TEST_F(PostgresPeer, SystemAndManagerPassesStopAtTheTransactSqlProcedure) {
    const std::string dsn = Register();
    const fs::path systemFolder = installation_.component(System);
    const fs::path managerFolder = installation_.component(Manager);
    const std::string login = "qor.data.username=talmo\nqor.data.password=" + Password() + "\n";
    WriteFile(systemFolder / "qor.conf", "qor.data.dsn=" + dsn + "\n" + login);
    WriteFile(managerFolder / "admin.conf", "qor.data.connstring=jdbc:odbc:" + dsn + "\n" + login);
    fs::create_directories(systemFolder / "sql");
    fs::create_directories(managerFolder / "sql");

    // Tables with the two constraints, so that the first pass drops them for real.
    ASSERT_TRUE(database_.Connect(dsn.c_str(), "talmo", Password().c_str()));
    for (const char* statement :
         {"drop table if exists component_criticality, conn_components, components",
          "create table components (assessment_obj varchar(100))",
          "create table component_criticality (id int constraint asID9 unique)",
          "create table conn_components (id int constraint asID14 unique)"})
        ASSERT_EQ(database_.ExecuteStatement(statement), 0) << statement << Log();
    ASSERT_EQ(Log(), "");

    const auto opening = [&](const char* name) {
        char banner[64];
        std::snprintf(banner, sizeof banner, "*** Updating %12s Database ***\r\n", name);
        const std::string rule = "---------------------------------------------------\r\n";
        return "\r\n" + rule + banner + rule + "DSN: " + dsn + " UID: talmo\r\n" +
               "Connecting to Database \r\n";
    };
    const std::string firstProcedure =
        "** Updating Stored Procedures **\r\n"
        "Procedure: sp_SaveAnsweredQuestion.sql Location  102 \r\n"
        "Internal Name: save_answered_question \r\n"
        "<records>\r\n"
        "Weird: Unable to delete old procedure... continuing\n"
        "<records>\r\n" +
        testsupport::FailureBlock("Weird: Unable to add a new procedure... STOP\n");

    ProgressLog system;
    EXPECT_FALSE(UpdateComponentDatabase({system, stop_}, System));
    // The constraint drops succeed; the column change is not PostgreSQL's syntax.
    EXPECT_EQ(Outline(system.Text()), opening("SYSTEM") + "<records>\r\n" + firstProcedure)
        << system.Text();
    EXPECT_NE(system.Text().find("could not find a procedure named \"save_answered_question\""),
              std::string::npos);

    ProgressLog manager;
    EXPECT_FALSE(UpdateComponentDatabase({manager, stop_}, Manager));
    // The second update: both constraint drops fail, are logged, and the pass goes on.
    const std::string log = manager.Text();
    EXPECT_EQ(Outline(log), opening("MANAGER") + "<records>\r\n" + firstProcedure) << log;
    EXPECT_NE(log.find("constraint \"asid9\" of relation \"component_criticality\" does not exist"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("constraint \"asid14\" of relation \"conn_components\" does not exist"),
              std::string::npos)
        << log;

    static char text[32000];
    const int length = LoadCatalogueString(UpdateTalmoModule(), 102, text, sizeof text);
    std::string expected;
    for (char c : std::string(text, length)) expected += c == '\n' ? "\r\n" : std::string(1, c);
    EXPECT_EQ(ReadFile(managerFolder / "sql/sp_SaveAnsweredQuestion.sql"), expected);
}

// The procedure swap on a real server, whatever the driver does with a failed
// statement inside a transaction ("Protocol" 7.4-2, the default: the statement is
// rolled back; 7.4-1: the whole transaction; 7.4-0: nothing, and the server refuses
// every later statement of the transaction). A create that fails, or a connection
// lost after the drop, keeps the previous procedure; a procedure that is new is
// created after its failed drop.
TEST_F(PostgresPeer, ProcedureSwapOnEveryRollbackLevel) {
    fs::create_directories(installation_.component(System) / "sql");
    const char* const levels[] = {"", "7.4-1", "7.4-0"};
    // Per level: a Transact-SQL text that PostgreSQL refuses, for a procedure that
    // exists, and a text in PostgreSQL's own form, for one that does not.
    std::vector<std::string> texts;
    for (int i = 0; i < 3; ++i) {
        texts.push_back("create procedure talmo_kept" + std::to_string(i) + " as select 1\n");
        texts.push_back("create procedure talmo_new" + std::to_string(i) +
                        "() language sql as $$ select 1 $$\n");
    }
    std::vector<testsupport::StoreText> entries;
    for (UINT i = 0; i < texts.size(); ++i) entries.push_back({120 + i, texts[i]});
    const testsupport::TestStore module(std::move(entries), {});
    AfxSetResourceHandle(module.handle());

    for (int i = 0; i < 3; ++i) {
        const std::string level = levels[i][0] ? levels[i] : "default";
        const std::string kept = "talmo_kept" + std::to_string(i);
        const std::string fresh = "talmo_new" + std::to_string(i);
        const std::string dsn = Register(levels[i]);
        ProgressLog progress;
        DatabaseConnection database({progress, stop_});
        ASSERT_TRUE(database.Connect(dsn.c_str(), "talmo", Password().c_str())) << level;
        for (const std::string& statement :
             {"drop procedure if exists " + kept, "drop procedure if exists " + fresh,
              "create procedure " + kept + "() language sql as $$ select 1 $$"})
            ASSERT_EQ(database.ExecuteStatement(statement.c_str()), 0) << level << statement;
        const std::string call = "call " + kept + "()";

        std::size_t start = progress.Text().size();
        EXPECT_EQ(
            RefreshStoredProcedure({progress, stop_}, database, System, "sp_Kept.sql", 120 + 2 * i),
            -1)
            << level;
        EXPECT_EQ(Outline(progress.Text().substr(start)),
                  "Internal Name: " + kept + " \r\n<records>\r\n" +
                      testsupport::FailureBlock("Weird: Unable to add a new procedure... STOP\n"))
            << level << progress.Text();
        EXPECT_EQ(database.ExecuteStatement(call.c_str()), 0) << level << " kept after the create";

        start = progress.Text().size();
        EXPECT_EQ(
            RefreshStoredProcedure({progress, stop_}, database, System, "sp_New.sql", 121 + 2 * i),
            0)
            << level;
        EXPECT_EQ(Outline(progress.Text().substr(start)),
                  "Internal Name: " + fresh + " \r\n<records>\r\n" +
                      "Weird: Unable to delete old procedure... continuing\n")
            << level << progress.Text();
        EXPECT_EQ(database.ExecuteStatement(("call " + fresh + "()").c_str()), 0) << level;

        // The connection ends between the drop and the create: the server rolls back.
        {
            const Transaction transaction(database);
            ASSERT_TRUE(transaction.Begun()) << level;
            ASSERT_EQ(database.ExecuteStatement(("drop procedure  " + kept).c_str()), 0) << level;
            database.Close();
        }
        ASSERT_TRUE(database.Connect(dsn.c_str(), "talmo", Password().c_str())) << level;
        EXPECT_EQ(database.ExecuteStatement(call.c_str()), 0) << level << " kept after the drop";
        database.Close();
    }
}

}  // namespace
