// The test driver's transactions, through the real driver manager and the ODBC 2
// calls the program makes, since other tests read their outcome from its catalogue
// and journal.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/odbc_driver/catalogue.h"
#include "tests/support/odbc_peer.h"

namespace {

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
    void Disconnect() {
        SQLDisconnect(dbc_);
        connected_ = false;
    }

  private:
    static SQLCHAR* Chars(const std::string& text) {
        return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str()));
    }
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
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string dsn = testsupport::FreshSourceName("driver");
        const OdbcIni ini(dir.path(), {testsupport::SqlServerPeer(dsn, dir.path(), "sa", "secret")
                                           .Set("Procedures", "kept")});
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

}  // namespace
