// The test driver's transactions, through the real driver manager and the ODBC 2
// calls the program makes, since other tests read their outcome from its catalogue
// and journal.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/odbc_driver/catalogue.h"
#include "tests/support/odbc_peer.h"

namespace {

namespace fs = std::filesystem;
using testsupport::OdbcIni;
using testsupport::TempDir;
using Statements = std::vector<std::string>;

class Connection {
  public:
    explicit Connection(const std::string& dsn) {
        SQLAllocEnv(&env_);
        SQLAllocConnect(env_, &dbc_);
        connected_ = SQL_SUCCEEDED(
            SQLConnect(dbc_, Chars(dsn), SQL_NTS, Chars("sa"), SQL_NTS, Chars("secret"), SQL_NTS));
    }
    ~Connection() {
        if (connected_) SQLDisconnect(dbc_);
        SQLFreeConnect(dbc_);
        SQLFreeEnv(env_);
    }
    bool connected() const { return connected_; }
    SQLRETURN Autocommit(bool on) {
        return SQLSetConnectOption(dbc_, SQL_AUTOCOMMIT,
                                   on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF);
    }
    SQLRETURN Transact(SQLUSMALLINT type) { return SQLTransact(SQL_NULL_HENV, dbc_, type); }
    SQLRETURN Execute(const char* text) {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        SQLAllocStmt(dbc_, &stmt);
        const SQLRETURN rc = SQLExecDirect(stmt, Chars(text), SQL_NTS);
        SQLFreeStmt(stmt, SQL_DROP);
        return rc;
    }
    SQLHSTMT NewStatement() {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        SQLAllocStmt(dbc_, &stmt);
        return stmt;
    }
    // The statement's records as SQLError hands them over: "SQLSTATE|message".
    std::vector<std::string> Records(SQLHSTMT stmt) {
        std::vector<std::string> records;
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR message[512] = {};
        SQLSMALLINT length = 0;
        while (SQL_SUCCEEDED(
            SQLError(env_, dbc_, stmt, state, &native, message, sizeof message, &length)))
            records.push_back(std::string(reinterpret_cast<char*>(state)) + "|" +
                              reinterpret_cast<char*>(message));
        return records;
    }
    static SQLCHAR* Chars(const std::string& text) {
        return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str()));
    }
    void Disconnect() {
        SQLDisconnect(dbc_);
        connected_ = false;
    }

  private:
    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    bool connected_ = false;
};

// A transaction that dropped a procedure and a constraint, ended each way: only a
// commit keeps the drops, and only a commit writes the state file.
TEST(TestDriver, TransactionEndings) {
    const struct {
        const char* name;
        std::function<void(Connection&)> end;
        Statements events;
        bool kept;
        bool autocommitOnCommits = false;
    } cases[] = {
        {"commit",
         [](Connection& c) { EXPECT_EQ(c.Transact(SQL_COMMIT), SQL_SUCCESS); },
         {"-- commit"},
         false},
        {"rollback",
         [](Connection& c) { EXPECT_EQ(c.Transact(SQL_ROLLBACK), SQL_SUCCESS); },
         {"-- rollback"},
         true},
        // As the SQL Server driver on Linux does, where ODBC would commit.
        {"automatic commit turned back on",
         [](Connection& c) { EXPECT_EQ(c.Autocommit(true), SQL_SUCCESS); },
         {"-- rollback", "-- autocommit on"},
         true},
        {"disconnect", [](Connection& c) { c.Disconnect(); }, {"-- rollback"}, true},
        // As ODBC says, for the tests that need a driver that does so.
        {"automatic commit turned back on, told to commit",
         [](Connection& c) { EXPECT_EQ(c.Autocommit(true), SQL_SUCCESS); },
         {"-- commit", "-- autocommit on"},
         false,
         true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string dsn = testsupport::FreshSourceName("driver");
        testsupport::OdbcDataSource source =
            testsupport::SqlServerPeer(dsn, dir.path(), "sa", "secret").Set("Procedures", "kept");
        if (c.autocommitOnCommits) {
            // Every commit by SQLEndTran is refused: the one of automatic commit is not.
            source.Set("AutocommitOnCommits", "yes")
                .Set("CommitError1", "40001|1205|[TalmoTest][SQL Server]Deadlocked.");
        }
        const OdbcIni ini(dir.path(), {source});
        Connection connection(dsn);
        ASSERT_TRUE(connection.connected()) << c.name;
        ASSERT_EQ(connection.Autocommit(false), SQL_SUCCESS) << c.name;
        ASSERT_EQ(connection.Execute("drop procedure  kept"), SQL_SUCCESS) << c.name;
        EXPECT_NE(connection.Execute("drop procedure  kept"), SQL_SUCCESS) << c.name;
        ASSERT_EQ(connection.Execute("alter table conn_components drop constraint asID14"),
                  SQL_SUCCESS)
            << c.name;
        c.end(connection);

        Statements sent = {"-- autocommit off", "drop procedure  kept", "drop procedure  kept",
                           "alter table conn_components drop constraint asID14"};
        sent.insert(sent.end(), c.events.begin(), c.events.end());
        EXPECT_EQ(testsupport::ReadJournal(dir.path() / (dsn + ".journal")), sent) << c.name;
        testdriver::Catalogue catalogue;
        EXPECT_EQ(catalogue.Load((dir.path() / (dsn + ".state")).string()), !c.kept) << c.name;
        if (!c.kept) {
            EXPECT_FALSE(catalogue.HasProcedure("kept")) << c.name;
            EXPECT_FALSE(catalogue.HasConstraint("conn_components", "asID14")) << c.name;
        }

        // The next connection sees what was committed, with automatic commit on.
        Connection next(dsn);
        EXPECT_EQ(next.Execute("drop procedure  kept") == SQL_SUCCESS, c.kept) << c.name;
    }
}

// A statement that waits (Delay) ends at once when another thread cancels it: it
// fails with HY008 (S1008 for an ODBC 2 program) and is not run; the connection goes
// on. A cancel between statements has no effect on the next one.
TEST(TestDriver, CancelEndsAWaitingStatement) {
    TempDir dir;
    const std::string dsn = testsupport::FreshSourceName("driver");
    const OdbcIni ini(dir.path(), {testsupport::SqlServerPeer(dsn, dir.path(), "sa", "secret")
                                       .Set("Procedures", "kept")
                                       .Set("Delay1", "drop procedure  kept")
                                       .Set("Delay1.Milliseconds", "60000")
                                       .Set("Delay2", "create procedure kept")
                                       .Set("Delay2.Milliseconds", "200")});
    Connection connection(dsn);
    ASSERT_TRUE(connection.connected());
    SQLHSTMT stmt = connection.NewStatement();
    std::atomic<bool> returned = false;
    SQLRETURN rc = SQL_SUCCESS;
    const auto start = std::chrono::steady_clock::now();
    std::thread thread([&] {
        rc = SQLExecDirect(stmt, Connection::Chars("drop procedure  kept"), SQL_NTS);
        returned = true;
    });
    const fs::path journal = dir.path() / (dsn + ".journal");
    while (testsupport::ReadJournal(journal).empty() &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(returned) << "the statement did not wait";
    EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS);
    thread.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(connection.Records(stmt),
              std::vector<std::string>{"S1008|[TalmoTest][SQL Server]Operation canceled"});

    // Cancelled between statements: the next one waits and runs (the procedure is
    // there still, so the create fails as it should).
    EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLExecDirect(stmt, Connection::Chars("create procedure kept as select 1"), SQL_NTS),
              SQL_ERROR);
    EXPECT_EQ(connection.Records(stmt),
              std::vector<std::string>{
                  "S0001|[TalmoTest][SQL Server]There is already an object named 'kept' in the "
                  "database."});
    SQLFreeStmt(stmt, SQL_DROP);
    EXPECT_EQ(testsupport::ReadJournal(journal),
              (Statements{"drop procedure  kept", "create procedure kept as select 1"}));
}

}  // namespace
