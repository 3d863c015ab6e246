// The real FreeTDS ODBC driver, through unixODBC, against the TDS test server: what
// an application making the update tool's ODBC 2 calls gets back for each login and
// statement form, at each TDS version, and that the server keeps its journal and
// state exactly as the project's test ODBC driver does for the same calls.
//
// CTest starts one server for the suite and names its record in the file given by
// TALMO_TDS_SERVER_RECORD; run by hand, the program starts its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/odbc_driver/catalogue.h"
#include "tests/support/odbc_peer.h"
#include "tests/tds_server/tds_peer.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FreeTdsIni;
using testsupport::OdbcDataSource;
using testsupport::ReadFile;
using testsupport::ReadJournal;
using testsupport::TempDir;
using Entries = std::vector<std::string>;

// The suite's server; every test needs it.
class ServerEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        ASSERT_GT(testsupport::SharedTdsServer().port, 0) << "the TDS test server did not start";
    }
};

const ::testing::Environment* const kServer =
    ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

// One diagnostic record as the application reads it with SQLError.
struct Diag {
    std::string state;
    int native = 0;
    std::string message;
    bool operator==(const Diag&) const = default;
};

void PrintTo(const Diag& d, std::ostream* out) {
    *out << d.state << '|' << d.native << '|' << d.message;
}

constexpr char kStatementPrefix[] = "[FreeTDS][SQL Server]";
constexpr char kConnectionPrefix[] = "[unixODBC][FreeTDS][SQL Server]";

Diag Stmt(const char* state, int native, const std::string& text) {
    return {state, native, kStatementPrefix + text};
}
Diag Conn(const char* state, int native, const std::string& text) {
    return {state, native, kConnectionPrefix + text};
}

SQLCHAR* Chars(const std::string& text) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str()));
}

// A connection made and used with the ODBC 2 calls of the update tool.
class Connection {
  public:
    Connection(const std::string& dsn, const std::string& user = "sa",
               const std::string& password = "secret", long loginTimeout = 0) {
        SQLAllocEnv(&env_);
        SQLAllocConnect(env_, &dbc_);
        if (loginTimeout) SQLSetConnectOption(dbc_, SQL_LOGIN_TIMEOUT, loginTimeout);
        connectResult_ =
            SQLConnect(dbc_, Chars(dsn), SQL_NTS, Chars(user), SQL_NTS, Chars(password), SQL_NTS);
        connectRecords_ = Records(SQL_NULL_HSTMT);
    }
    ~Connection() {
        if (connected()) SQLDisconnect(dbc_);
        SQLFreeConnect(dbc_);
        SQLFreeEnv(env_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool connected() const { return SQL_SUCCEEDED(connectResult_) && !disconnected_; }
    SQLRETURN connectResult() const { return connectResult_; }
    const std::vector<Diag>& connectRecords() const { return connectRecords_; }

    struct Outcome {
        SQLRETURN rc;
        std::vector<Diag> records;
    };

    // Runs a statement on a handle of its own; queryTimeout in seconds, 0 for none.
    Outcome Execute(const std::string& text, long queryTimeout = 0) {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        SQLAllocStmt(dbc_, &stmt);
        if (queryTimeout) SQLSetStmtOption(stmt, SQL_QUERY_TIMEOUT, queryTimeout);
        const SQLRETURN rc = SQLExecDirect(stmt, Chars(text), SQL_NTS);
        Outcome outcome{rc, Records(stmt)};
        SQLFreeStmt(stmt, SQL_DROP);
        return outcome;
    }
    // A statement handle that another thread may cancel while this one executes.
    SQLHSTMT NewStatement() {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        SQLAllocStmt(dbc_, &stmt);
        return stmt;
    }
    Outcome Autocommit(bool on) {
        const SQLRETURN rc =
            SQLSetConnectOption(dbc_, SQL_AUTOCOMMIT, on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF);
        return {rc, Records(SQL_NULL_HSTMT)};
    }
    Outcome Transact(SQLUSMALLINT type) {
        const SQLRETURN rc = SQLTransact(SQL_NULL_HENV, dbc_, type);
        return {rc, Records(SQL_NULL_HSTMT)};
    }
    void Disconnect() {
        SQLDisconnect(dbc_);
        disconnected_ = true;
    }
    std::vector<Diag> Records(SQLHSTMT stmt) {
        std::vector<Diag> records;
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR message[1024] = {};
        SQLSMALLINT length = 0;
        while (SQL_SUCCEEDED(
            SQLError(env_, dbc_, stmt, state, &native, message, sizeof message, &length)))
            records.push_back({reinterpret_cast<char*>(state), static_cast<int>(native),
                               reinterpret_cast<char*>(message)});
        return records;
    }

  private:
    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    SQLRETURN connectResult_ = SQL_ERROR;
    std::vector<Diag> connectRecords_;
    bool disconnected_ = false;
};

// A database of the server and the test driver's data source for the same keys,
// each with its own journal, request log and state in the test's folder.
class Peers {
  public:
    // keys: more keys of both databases (Procedures, Fail<n>, ...).
    // sharedState: both keep one catalogue (shared.state) instead of one each.
    Peers(const std::string& tdsVersion, std::vector<std::pair<std::string, std::string>> keys,
          bool sharedState = false)
        : driver_(testsupport::FreshSourceName("driver")),
          freetds_(testsupport::FreshSourceName("freetds")) {
        OdbcDataSource driver = Source(driver_, sharedState);
        OdbcDataSource server = Source(freetds_, sharedState);
        server.Set("RequestLog", (dir_.path() / (freetds_ + ".requests")).string());
        for (const auto& [key, value] : keys) {
            driver.Set(key, value);
            server.Set(key, value);
        }
        ini_.emplace(dir_.path(),
                     std::vector<OdbcDataSource>{
                         driver, testsupport::ThroughFreeTds(server, testsupport::SharedTdsServer(),
                                                             tdsVersion)},
                     TALMO_FREETDS_DRIVER);
    }

    const std::string& freetds() const { return freetds_; }
    const std::string& driver() const { return driver_; }
    fs::path Journal(const std::string& dsn) const { return dir_.path() / (dsn + ".journal"); }
    fs::path State(const std::string& dsn) const { return dir_.path() / (dsn + ".state"); }
    Entries Requests() const { return ReadJournal(dir_.path() / (freetds_ + ".requests")); }
    fs::path SharedState() const { return dir_.path() / "shared.state"; }

    // The journal once it holds `entries` entries, or as it is after 20 seconds: the
    // server notices a closed connection on a thread of its own.
    Entries AwaitJournal(std::size_t entries) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        Entries journal = ReadJournal(Journal(freetds_));
        while (journal.size() < entries && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            journal = ReadJournal(Journal(freetds_));
        }
        return journal;
    }

  private:
    // The keys the test driver takes, as tests/support/odbc_peer.h writes them.
    OdbcDataSource Source(const std::string& name, bool sharedState) const {
        const fs::path state = sharedState ? SharedState() : State(name);
        OdbcDataSource source{name, {}};
        source.Set("Driver", TALMO_TEST_ODBC_DRIVER)
            .Set("User", "sa")
            .Set("Password", "secret")
            .Set("Journal", Journal(name).string())
            .Set("State", state.string());
        return source;
    }

    TempDir dir_;
    std::string driver_;
    std::string freetds_;
    std::optional<FreeTdsIni> ini_;
};

bool At71(const std::string& version) { return version == "7.1"; }

// Each test runs at every TDS version that FreeTDS speaks to SQL Server 2000 and later.
class FreeTds : public ::testing::TestWithParam<std::string> {};

INSTANTIATE_TEST_SUITE_P(TdsVersions, FreeTds, ::testing::Values("7.1", "7.2", "7.3", "7.4"),
                         [](const ::testing::TestParamInfo<std::string>& version) {
                             std::string name = "Tds" + version.param;
                             name.erase(name.find('.'), 1);
                             return name;
                         });

// A login: the server checks user and password. FreeTDS shows none of the messages a
// server sends with a good login (SQL Server's "Changed database context" and the
// scripted ones), and puts its own "Unable to connect" before the server's records.
TEST_P(FreeTds, Login) {
    using Keys = std::vector<std::pair<std::string, std::string>>;
    const Diag unable = Conn("S1000", 0, "Unable to connect to data source");
    const struct {
        const char* name;
        const char* user;
        const char* password;
        Keys keys;
        SQLRETURN rc;
        std::vector<Diag> records;
    } cases[] = {
        {"good", "sa", "secret", Keys{{"ConnectInfo1", "01000|0|Welcome."}}, SQL_SUCCESS, {}},
        {"wrong password",
         "sa",
         "wrong",
         Keys{},
         SQL_ERROR,
         {unable, Conn("37000", 18456, "Login failed for user 'sa'.")}},
        {"wrong user",
         "intruder",
         "secret",
         Keys{},
         SQL_ERROR,
         {unable, Conn("37000", 18456, "Login failed for user 'intruder'.")}},
        {"scripted refusal",
         "sa",
         "secret",
         Keys{{"ConnectError1", "42000|40613|Database 'talmo' is not currently available."}},
         SQL_ERROR,
         {unable, Conn("37000", 40613, "Database 'talmo' is not currently available.")}},
    };
    for (const auto& c : cases) {
        Peers peers(GetParam(), c.keys);
        Connection connection(peers.freetds(), c.user, c.password);
        EXPECT_EQ(connection.connectResult(), c.rc) << c.name;
        EXPECT_EQ(connection.connectRecords(), c.records) << c.name;
        if (connection.connected()) {
            EXPECT_EQ(connection.Execute("select 1").rc, SQL_SUCCESS) << c.name;
        }
    }
}

// The server offers no encryption: FreeTDS connects unless told to require it.
TEST_P(FreeTds, Encryption) {
    const struct {
        const char* setting;  // nullptr: no Encryption key
        SQLRETURN rc;
        std::vector<Diag> records;
    } cases[] = {
        {nullptr, SQL_SUCCESS, {}},
        {"off", SQL_SUCCESS, {}},
        {"request", SQL_SUCCESS, {}},
        {"require",
         SQL_ERROR,
         {Conn("S1000", 0, "Unable to connect to data source"),
          Conn("01000", 20002, "Adaptive Server connection failed")}},
    };
    for (const auto& c : cases) {
        const char* name = c.setting ? c.setting : "no key";
        std::vector<std::pair<std::string, std::string>> keys;
        if (c.setting) keys.emplace_back("Encryption", c.setting);
        Peers peers(GetParam(), keys);
        Connection connection(peers.freetds());
        EXPECT_EQ(connection.connectResult(), c.rc) << name;
        EXPECT_EQ(connection.connectRecords(), c.records) << name;
    }
}

// A database that the server has no file for: SQL Server's 4060 and 18456, which
// FreeTDS hands over the other way round.
TEST_P(FreeTds, UnknownDatabase) {
    TempDir dir;
    const std::string dsn = testsupport::FreshSourceName("nowhere");
    OdbcDataSource source{dsn, {}};
    source.Set("Driver", "FreeTDS")
        .Set("Server", "127.0.0.1")
        .Set("Port", std::to_string(testsupport::SharedTdsServer().port))
        .Set("Database", "nowhere")
        .Set("TDS_Version", GetParam());
    const FreeTdsIni ini(dir.path(), {source}, TALMO_FREETDS_DRIVER);
    Connection connection(dsn);
    EXPECT_EQ(connection.connectResult(), SQL_ERROR);
    EXPECT_EQ(connection.connectRecords(),
              (std::vector<Diag>{Conn("S1000", 0, "Unable to connect to data source"),
                                 Conn("37000", 18456, "Login failed for user 'sa'."),
                                 Conn("37000", 4060,
                                      "Cannot open database \"nowhere\" requested by the "
                                      "login. The login failed.")}));
}

// The statement forms the update tool sends, one after another on one database, with
// SQL Server's errors as FreeTDS hands them to an ODBC 2 application: the SQLSTATE
// follows the message number, the server's order is kept, and a message longer than
// the driver manager passes on arrives cut to 511 bytes.
TEST_P(FreeTds, StatementForms) {
    const std::string longText(600, 'x');
    Peers peers(GetParam(), {{"Procedures", "save_component"},
                             {"Fail1", "failing statement"},
                             {"Fail1.Record1", "42000|50000|The first of two."},
                             {"Fail1.Record2", "HY000|50001|The second of two."},
                             {"Fail2", "long failure"},
                             {"Fail2.Record1", "42000|50000|" + longText},
                             {"Info1", "informing statement"},
                             {"Info1.Record1", "01000|0|Printed."},
                             {"Info1.Record2", "01000|50000|Raised at severity 10."}});
    const struct {
        const char* statement;
        SQLRETURN rc;
        std::vector<Diag> records;
    } cases[] = {
        {"alter table component_criticality drop constraint asID9", SQL_SUCCESS, {}},
        {"alter table component_criticality drop constraint asID9",
         SQL_ERROR,
         {Stmt("37000", 3728, "'asID9' is not a constraint."),
          Stmt("37000", 3727, "Could not drop constraint. See previous errors.")}},
        {"alter table components alter column assessment_obj text", SQL_SUCCESS, {}},
        {"drop procedure  save_component", SQL_SUCCESS, {}},
        {"drop procedure  save_component",
         SQL_ERROR,
         {Stmt("S0002", 3701,
               "Cannot drop the procedure 'save_component', because it does not exist or you "
               "do not have permission.")}},
        {"/*\nUpdated Stored Procedure 2.00 \n*/\ncreate procedure save_component as\nselect 1\n",
         SQL_SUCCESS,
         {}},
        {"create procedure save_component as select 2",
         SQL_ERROR,
         {Stmt("S0001", 2714,
               "There is already an object named 'save_component' in the "
               "database.")}},
        {"create procedure", SQL_ERROR, {Stmt("37000", 102, "Incorrect syntax near 'procedure'.")}},
        {"a failing statement",
         SQL_ERROR,
         {Stmt("37000", 50000, "The first of two."), Stmt("37000", 50001, "The second of two.")}},
        {"a long failure",
         SQL_ERROR,
         {Stmt("37000", 50000,
               (kStatementPrefix + longText).substr(0, 511).substr(sizeof kStatementPrefix - 1))}},
        {"an informing statement",
         SQL_SUCCESS_WITH_INFO,
         {Stmt("01000", 0, "Printed."), Stmt("01000", 50000, "Raised at severity 10.")}},
    };
    Connection connection(peers.freetds());
    ASSERT_TRUE(connection.connected());
    Entries sent;
    for (const auto& c : cases) {
        const Connection::Outcome outcome = connection.Execute(c.statement);
        EXPECT_EQ(outcome.rc, c.rc) << c.statement;
        EXPECT_EQ(outcome.records, c.records) << c.statement;
        sent.push_back(c.statement);
    }
    EXPECT_EQ(ReadJournal(peers.Journal(peers.freetds())), sent);
    EXPECT_EQ(peers.Requests(), sent);
}

// The procedure texts the update tool sends, and one that takes several packets,
// arrive in the journal byte for byte: the same file as the test driver writes.
TEST_P(FreeTds, JournalHoldsTheStatementsByteForByte) {
    std::vector<std::string> texts;
    for (const char* name : {"sp_SaveAnsweredQuestion.sql", "sp_SaveComponent.sql",
                             "sp_SearchSavedAssessments.sql", "sp_getSummarySystemSensitivity.sql"})
        texts.push_back(ReadFile(fs::path(TALMO_PROCEDURE_TEXTS) / name));
    std::string large = "create procedure large as\r\n";
    while (large.size() < 20000) large += "\tselect 'a line of its own' -- with a comment\n";
    texts.push_back(large);
    for (const std::string& text : texts) ASSERT_GT(text.size(), 100u);

    Peers peers(GetParam(), {});
    for (const std::string& dsn : {peers.driver(), peers.freetds()}) {
        Connection connection(dsn);
        ASSERT_TRUE(connection.connected()) << dsn;
        for (const std::string& text : texts)
            EXPECT_EQ(connection.Execute(text).rc, SQL_SUCCESS)
                << dsn << ": " << text.substr(0, 60);
    }
    std::string expected;
    for (const std::string& text : texts)
        expected += "-- statement " + std::to_string(text.size()) + "\n" + text + "\n";
    EXPECT_EQ(ReadFile(peers.Journal(peers.freetds())), expected);
    EXPECT_EQ(ReadFile(peers.Journal(peers.driver())), expected);
}

// A transaction that dropped a procedure and a constraint, ended each way, through
// the test driver and through FreeTDS: the same journal and state from both, and
// what FreeTDS sent for each ending. Turning automatic commit back on sends a
// rollback, at every version.
TEST_P(FreeTds, TransactionEndingsAsUnderTheTestDriver) {
    const bool v71 = At71(GetParam());
    const std::string begin = v71 ? "BEGIN TRANSACTION" : "-- TM_BEGIN_XACT";
    const struct {
        const char* name;
        std::function<void(Connection&)> end;
        Entries events;
        bool kept;
        Entries wire;  // what FreeTDS sends for the ending
    } cases[] = {
        {"commit",
         [](Connection& c) { EXPECT_EQ(c.Transact(SQL_COMMIT).rc, SQL_SUCCESS); },
         {"-- commit"},
         false,
         {v71 ? "IF @@TRANCOUNT > 0 COMMIT BEGIN TRANSACTION" : "-- TM_COMMIT_XACT begin"}},
        {"rollback",
         [](Connection& c) { EXPECT_EQ(c.Transact(SQL_ROLLBACK).rc, SQL_SUCCESS); },
         {"-- rollback"},
         true,
         {v71 ? "IF @@TRANCOUNT > 0 ROLLBACK BEGIN TRANSACTION" : "-- TM_ROLLBACK_XACT begin"}},
        {"automatic commit turned back on",
         [](Connection& c) { EXPECT_EQ(c.Autocommit(true).rc, SQL_SUCCESS); },
         {"-- rollback", "-- autocommit on"},
         true,
         {v71 ? "IF @@TRANCOUNT > 0 ROLLBACK" : "-- TM_ROLLBACK_XACT"}},
        {"disconnect", [](Connection& c) { c.Disconnect(); }, {"-- rollback"}, true, {}},
    };
    for (const auto& c : cases) {
        Peers peers(GetParam(), {{"Procedures", "kept"}});
        for (const std::string& dsn : {peers.driver(), peers.freetds()}) {
            Connection connection(dsn);
            ASSERT_TRUE(connection.connected()) << c.name;
            ASSERT_EQ(connection.Autocommit(false).rc, SQL_SUCCESS) << c.name;
            ASSERT_EQ(connection.Execute("drop procedure  kept").rc, SQL_SUCCESS) << c.name;
            EXPECT_EQ(connection.Execute("drop procedure  kept").rc, SQL_ERROR) << c.name;
            ASSERT_EQ(connection.Execute("alter table conn_components drop constraint asID14").rc,
                      SQL_SUCCESS)
                << c.name;
            c.end(connection);
        }
        // A disconnect is seen by the server after SQLDisconnect has returned.
        if (c.name == std::string("disconnect")) peers.AwaitJournal(5);

        Entries statements = {"drop procedure  kept", "drop procedure  kept",
                              "alter table conn_components drop constraint asID14"};
        Entries journal = {"-- autocommit off"};
        journal.insert(journal.end(), statements.begin(), statements.end());
        journal.insert(journal.end(), c.events.begin(), c.events.end());
        EXPECT_EQ(ReadJournal(peers.Journal(peers.freetds())), journal) << c.name;
        EXPECT_EQ(ReadJournal(peers.Journal(peers.driver())), journal) << c.name;

        Entries wire = {begin};
        wire.insert(wire.end(), statements.begin(), statements.end());
        wire.insert(wire.end(), c.wire.begin(), c.wire.end());
        EXPECT_EQ(peers.Requests(), wire) << c.name;

        for (const std::string& dsn : {peers.driver(), peers.freetds()}) {
            testdriver::Catalogue catalogue;
            EXPECT_EQ(catalogue.Load(peers.State(dsn).string()), !c.kept) << c.name << " " << dsn;
            if (!c.kept) {
                EXPECT_EQ(ReadFile(peers.State(dsn)), ReadFile(peers.State(peers.driver())))
                    << c.name;
            }
            // The next connection sees what was committed, with automatic commit on.
            Connection next(dsn);
            EXPECT_EQ(next.Execute("drop procedure  kept").rc == SQL_SUCCESS, c.kept)
                << c.name << " " << dsn;
        }
    }
}

// A client that dies inside a transaction: the server rolls it back.
TEST_P(FreeTds, DroppedConnectionRollsBack) {
    Peers peers(GetParam(), {{"Procedures", "kept"}});
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        Connection connection(peers.freetds());
        const bool done = connection.connected() &&
                          SQL_SUCCEEDED(connection.Autocommit(false).rc) &&
                          connection.Execute("drop procedure  kept").rc == SQL_SUCCESS;
        if (done) kill(getpid(), SIGKILL);
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child did not get as far as its drop";

    EXPECT_EQ(peers.AwaitJournal(3),
              (Entries{"-- autocommit off", "drop procedure  kept", "-- rollback"}));
    EXPECT_FALSE(fs::exists(peers.State(peers.freetds())));
    Connection next(peers.freetds());
    EXPECT_EQ(next.Execute("drop procedure  kept").rc, SQL_SUCCESS);
}

// A commit that the server refuses leaves the transaction open; the refusal's record
// carries no driver manager prefix, unlike those of a login.
TEST_P(FreeTds, RefusedCommitLeavesTheTransactionOpen) {
    Peers peers(GetParam(), {{"Procedures", "kept"},
                             {"CommitError1", "40001|1205|Transaction was deadlocked."}});
    Connection connection(peers.freetds());
    ASSERT_TRUE(connection.connected());
    ASSERT_EQ(connection.Autocommit(false).rc, SQL_SUCCESS);
    ASSERT_EQ(connection.Execute("drop procedure  kept").rc, SQL_SUCCESS);
    const Connection::Outcome commit = connection.Transact(SQL_COMMIT);
    EXPECT_EQ(commit.rc, SQL_ERROR);
    EXPECT_EQ(commit.records,
              (std::vector<Diag>{Stmt("37000", 1205, "Transaction was deadlocked.")}));
    // Still inside the transaction: its drop is seen, and a rollback undoes it.
    EXPECT_EQ(connection.Execute("drop procedure  kept").rc, SQL_ERROR);
    EXPECT_EQ(connection.Transact(SQL_ROLLBACK).rc, SQL_SUCCESS);
    EXPECT_EQ(ReadJournal(peers.Journal(peers.freetds())),
              (Entries{"-- autocommit off", "drop procedure  kept", "drop procedure  kept",
                       "-- rollback"}));
    EXPECT_FALSE(fs::exists(peers.State(peers.freetds())));
}

// A statement slower than the login timeout runs to its end: FreeTDS's login timeout
// bounds the login alone.
TEST_P(FreeTds, DelayedStatementOutlastsTheLoginTimeout) {
    Peers peers(GetParam(), {{"Procedures", "kept"},
                             {"Delay1", "drop procedure  kept"},
                             {"Delay1.Milliseconds", "1500"}});
    Connection connection(peers.freetds(), "sa", "secret", /*loginTimeout=*/1);
    ASSERT_TRUE(connection.connected());
    const auto start = std::chrono::steady_clock::now();
    const Connection::Outcome outcome = connection.Execute("drop procedure  kept");
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(outcome.rc, SQL_SUCCESS);
    EXPECT_EQ(outcome.records, std::vector<Diag>{});
    EXPECT_GE(waited, std::chrono::milliseconds(1500));
    EXPECT_EQ(connection.Execute("create procedure kept as select 1").rc, SQL_SUCCESS);
}

// A query timeout makes FreeTDS send ATTENTION: the waiting statement is cancelled,
// not run, and the connection goes on at once.
TEST_P(FreeTds, QueryTimeoutCancelsTheStatement) {
    Peers peers(GetParam(), {{"Procedures", "kept"},
                             {"Delay1", "drop procedure  kept"},
                             {"Delay1.Milliseconds", "60000"}});
    Connection connection(peers.freetds());
    ASSERT_TRUE(connection.connected());
    const Connection::Outcome outcome =
        connection.Execute("drop procedure  kept", /*queryTimeout=*/1);
    EXPECT_EQ(outcome.rc, SQL_ERROR);
    EXPECT_EQ(outcome.records, (std::vector<Diag>{Stmt("S1T00", 0, "Timeout expired"),
                                                  Stmt("S1008", 0, "Operation was cancelled")}));
    EXPECT_EQ(connection.Execute("create procedure kept as select 1").records,
              (std::vector<Diag>{Stmt("S0001", 2714,
                                      "There is already an object named 'kept' "
                                      "in the database.")}));
    EXPECT_EQ(peers.Requests(), (Entries{"drop procedure  kept", "-- ATTENTION",
                                         "create procedure kept as select 1"}));
}

// One connection waits inside a statement while another is served; SQLCancel from
// a second thread ends the wait.
TEST_P(FreeTds, ServesConnectionsAtOnce) {
    Peers peers(
        GetParam(),
        {{"Procedures", "kept"}, {"Delay1", "select 'waits'"}, {"Delay1.Milliseconds", "60000"}});
    Connection waiting(peers.freetds());
    Connection other(peers.freetds());
    ASSERT_TRUE(waiting.connected());
    ASSERT_TRUE(other.connected());
    SQLHSTMT stmt = waiting.NewStatement();
    SQLSetStmtOption(stmt, SQL_QUERY_TIMEOUT, 30);  // should the cancel go astray
    std::atomic<bool> returned = false;
    SQLRETURN rc = SQL_SUCCESS;
    std::thread thread([&] {
        rc = SQLExecDirect(stmt, Chars("select 'waits'"), SQL_NTS);
        returned = true;
    });
    EXPECT_EQ(peers.AwaitJournal(1), Entries{"select 'waits'"});

    EXPECT_EQ(other.Execute("drop procedure  kept").rc, SQL_SUCCESS);
    EXPECT_FALSE(returned);
    EXPECT_TRUE(SQL_SUCCEEDED(SQLCancel(stmt)));
    thread.join();
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(waiting.Records(stmt),
              (std::vector<Diag>{Stmt("S1008", 0, "Operation was cancelled")}));
    SQLFreeStmt(stmt, SQL_DROP);
    EXPECT_EQ(peers.Requests(),
              (Entries{"select 'waits'", "drop procedure  kept", "-- ATTENTION"}));
}

// The server and the test driver keep a database in the same state file: each sees
// what the other committed, and the file is the one the driver writes.
TEST_P(FreeTds, StateSharedWithTheTestDriver) {
    Peers peers(GetParam(), {{"Procedures", "kept"}}, /*sharedState=*/true);
    {
        Connection driver(peers.driver());
        ASSERT_TRUE(driver.connected());
        EXPECT_EQ(driver.Execute("drop procedure  kept").rc, SQL_SUCCESS);
    }
    {
        Connection server(peers.freetds());
        ASSERT_TRUE(server.connected());
        EXPECT_EQ(server.Execute("drop procedure  kept").records,
                  (std::vector<Diag>{Stmt("S0002", 3701,
                                          "Cannot drop the procedure 'kept', because it does "
                                          "not exist or you do not have permission.")}));
        ASSERT_EQ(server.Autocommit(false).rc, SQL_SUCCESS);
        EXPECT_EQ(server.Execute("alter table conn_components drop constraint asID14").rc,
                  SQL_SUCCESS);
        EXPECT_EQ(server.Execute("create procedure Added as select 1").rc, SQL_SUCCESS);
        EXPECT_EQ(server.Transact(SQL_COMMIT).rc, SQL_SUCCESS);
    }
    EXPECT_EQ(ReadFile(peers.SharedState()),
              "constraint component_criticality.asid9\nprocedure added\n");
    Connection driver(peers.driver());
    ASSERT_TRUE(driver.connected());
    EXPECT_EQ(driver.Execute("alter table conn_components drop constraint asID14").rc, SQL_ERROR);
    EXPECT_EQ(driver.Execute("drop procedure  added").rc, SQL_SUCCESS);
}

}  // namespace
