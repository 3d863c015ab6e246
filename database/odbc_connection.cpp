#include "database/odbc_connection.h"

#include "platform/win32.h"  // before the ODBC headers, which build on it

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include "log/progress_log.h"

namespace {

// Messages arrive in a 256-character buffer announced to the manager as 254.
constexpr SQLSMALLINT kMessageBufferLength = 254;

bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

SQLCHAR* Chars(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }

// One diagnostic record as SQLError hands it over: at most 253 characters of the
// message arrive; `length` is the full length that the driver manager reports.
struct OdbcErrorRecord {
    char state[256];
    std::int32_t native;
    char message[256];
    std::int16_t length;
};

// SQLError on the handles: fills the record with the next pending record of the
// most specific handle given and removes it there. False when there is none left
// or the call fails.
bool ReadOdbcError(SQLHENV hEnv, SQLHDBC hDbc, SQLHSTMT hStmt, OdbcErrorRecord* record) {
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    const SQLRETURN rc =
        SQLError(hEnv, hDbc, hStmt, reinterpret_cast<SQLCHAR*>(record->state), &native,
                 reinterpret_cast<SQLCHAR*>(record->message), kMessageBufferLength, &length);
    if (!Succeeded(rc)) return false;
    record->native = native;
    record->length = length;
    return true;
}

// Writes one log line per pending diagnostic record of the handles, and hands the
// records to `logged` where it is given.
void DumpOdbcDiagnostics(ProgressLog& log, SQLHENV hEnv, SQLHDBC hDbc, SQLHSTMT hStmt,
                         const char* prefix, std::vector<DiagnosticRecord>* logged = nullptr) {
    OdbcErrorRecord record = {};
    while (ReadOdbcError(hEnv, hDbc, hStmt, &record)) {
        char line[1024];
        std::snprintf(line, sizeof line, "%s:%s:%d:%s[%d]\r\n", prefix, record.state,
                      static_cast<int>(record.native), record.message,
                      static_cast<int>(record.length));
        log.LogPrintf("%s", line);  // the driver's text is data, never a format
        if (logged) logged->push_back({record.state, record.native, record.message});
    }
}

}  // namespace

// The connection's handles, and what the pass's thread does in the driver, for the
// other threads (the run's stop): CancelStatement may cancel the statement only while
// SQLExecDirect runs on it, never while the handle is made, freed or read for records;
// WhileADatabaseCallWaits acts only while a call that may wait on the server is under
// way. Only the pass's thread changes `stmt` and the marks, and only under the lock; no
// call to the driver that may wait on the server is made while holding it.
struct DatabaseConnection::Handles {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;  // the statement most recently executed
    bool inTransaction = false;      // automatic commit is off

    std::mutex lock;
    bool executing = false;  // SQLExecDirect runs on stmt and a cancel may reach it
    bool waiting = false;    // a call that may wait on the server is under way
    bool toItsEnd = false;   // that call is a statement that must run to its end

    // A call that may wait on the server, marked as such for as long as it lasts.
    class WaitingCall {
      public:
        explicit WaitingCall(Handles& handles, bool toItsEnd = false) : handles_(handles) {
            const std::lock_guard<std::mutex> guard(handles_.lock);
            handles_.waiting = true;
            handles_.toItsEnd = toItsEnd;
        }
        ~WaitingCall() {
            const std::lock_guard<std::mutex> guard(handles_.lock);
            handles_.waiting = false;
            handles_.toItsEnd = false;
            handles_.executing = false;
        }
        WaitingCall(const WaitingCall&) = delete;
        WaitingCall& operator=(const WaitingCall&) = delete;

      private:
        Handles& handles_;
    };
};

std::optional<unsigned long> DatabaseConnection::SecondsLeft(std::chrono::seconds beyond) const {
    const auto deadline = stop_.Deadline();
    if (!deadline) return std::nullopt;
    const auto left = *deadline + beyond - std::chrono::steady_clock::now();
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
    return static_cast<unsigned long>(seconds < 1 ? 1 : seconds);
}

DatabaseConnection::DatabaseConnection(const PassContext& pass)
    : log_(pass.log), stop_(pass.stop), handles_(std::make_unique<Handles>()) {
    stop_.AttachConnection(this);
}

DatabaseConnection::~DatabaseConnection() {
    Close();
    // Waits for a stop that is using the connection.
    stop_.DetachConnection(this);
}

bool DatabaseConnection::WhileADatabaseCallWaits(const std::function<void(bool toItsEnd)>& end) {
    const std::lock_guard<std::mutex> lock(handles_->lock);
    if (!handles_->waiting) return false;
    end(handles_->toItsEnd);
    return true;
}

void DatabaseConnection::FreeStatement() {
    Handles& h = *handles_;
    SQLHSTMT statement = SQL_NULL_HSTMT;
    {
        const std::lock_guard<std::mutex> lock(h.lock);
        statement = h.stmt;
        h.stmt = SQL_NULL_HSTMT;
    }
    if (statement == SQL_NULL_HSTMT) return;
    const Handles::WaitingCall call(h);  // a driver may tell the server first
    SQLFreeStmt(statement, SQL_DROP);
}

void DatabaseConnection::Close() {
    Handles& h = *handles_;
    FreeStatement();
    if (h.dbc != SQL_NULL_HDBC) {
        {
            const Handles::WaitingCall call(h);
            SQLDisconnect(h.dbc);  // fails harmlessly when the attempt never connected
        }
        SQLFreeConnect(h.dbc);
    }
    h.dbc = SQL_NULL_HDBC;
    h.inTransaction = false;
    if (h.env != SQL_NULL_HENV) SQLFreeEnv(h.env);
    h.env = SQL_NULL_HENV;
}

bool DatabaseConnection::Connect(const char* dsn, const char* user, const char* password) {
    Handles& h = *handles_;
    Close();
    failedLogin_.clear();
    // Allocation failures are not examined: they show as a failed SQLConnect.
    SQLAllocEnv(&h.env);
    SQLAllocConnect(h.env, &h.dbc);
    // A driver that takes no login timeout keeps its own way: not a failure. A run with
    // a time limit waits no longer than the time it has left.
    SQLULEN loginSeconds = kLoginTimeoutSeconds;
    if (const auto left = SecondsLeft(std::chrono::seconds{0}); left && *left < loginSeconds)
        loginSeconds = *left;
    (void)SQLSetConnectOption(h.dbc, SQL_LOGIN_TIMEOUT, loginSeconds);
    SQLRETURN rc;
    {
        const Handles::WaitingCall call(h);
        rc = SQLConnect(h.dbc, Chars(dsn), static_cast<SQLSMALLINT>(std::strlen(dsn)), Chars(user),
                        static_cast<SQLSMALLINT>(std::strlen(user)), Chars(password),
                        static_cast<SQLSMALLINT>(std::strlen(password)));
    }
    if (Succeeded(rc)) {
        DumpOdbcDiagnostics(log_, h.env, h.dbc, SQL_NULL_HSTMT, "Connect Successful");
        return true;
    }
    DumpOdbcDiagnostics(log_, h.env, h.dbc, SQL_NULL_HSTMT, "SQLConnect() Failed", &failedLogin_);
    return false;
}

// Executes the statement; one that must run to its end is never cancelled by a stop.
int DatabaseConnection::Execute(const char* statement, bool toItsEnd) {
    Handles& h = *handles_;
    // Nothing reads a statement's handle once its records are written.
    FreeStatement();
    {
        const std::lock_guard<std::mutex> lock(h.lock);
        if (!Succeeded(SQLAllocStmt(h.dbc, &h.stmt))) h.stmt = SQL_NULL_HSTMT;
    }
    // A driver that takes no query timeout keeps its own way: not a failure.
    if (const auto seconds = SecondsLeft(toItsEnd ? kStopGrace : kCancelAnswerTime))
        (void)SQLSetStmtOption(h.stmt, SQL_QUERY_TIMEOUT, *seconds);
    SQLRETURN rc;
    {
        const Handles::WaitingCall call(h, toItsEnd);
        {
            const std::lock_guard<std::mutex> lock(h.lock);
            h.executing = h.stmt != SQL_NULL_HSTMT && !toItsEnd;
        }
        rc = SQLExecDirect(h.stmt, Chars(statement), SQL_NTS);
    }
    if (Succeeded(rc)) return 0;
    DumpOdbcDiagnostics(log_, h.env, h.dbc, h.stmt, "SQL [Failed]");
    return -1;
}

int DatabaseConnection::ExecuteStatement(const char* statement) {
    return Execute(statement, false);
}

int DatabaseConnection::ExecuteStatementToItsEnd(const char* statement) {
    return Execute(statement, true);
}

void DatabaseConnection::CancelStatement() {
    const std::lock_guard<std::mutex> lock(handles_->lock);
    // A cancel that fails leaves the statement to end by itself.
    if (handles_->executing) (void)SQLCancel(handles_->stmt);
}

// Sets automatic commit on or off; true when the driver took it.
bool DatabaseConnection::SetAutocommit(bool on) {
    const Handles::WaitingCall call(
        *handles_);  // a driver may tell the server (a transaction request)
    return Succeeded(SQLSetConnectOption(handles_->dbc, SQL_AUTOCOMMIT,
                                         on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF));
}

bool DatabaseConnection::BeginTransaction() {
    Handles& h = *handles_;
    if (SetAutocommit(false)) {
        h.inTransaction = true;
        return true;
    }
    DumpOdbcDiagnostics(log_, h.env, h.dbc, SQL_NULL_HSTMT, "SQL [Failed]");
    return false;
}

int DatabaseConnection::EndTransaction(bool commit) {
    Handles& h = *handles_;
    // A disconnect has ended it already, without its changes.
    if (!h.inTransaction) return commit ? -1 : 0;
    h.inTransaction = false;
    auto transact = [&h](SQLUSMALLINT completion) {
        const Handles::WaitingCall call(h);
        return Succeeded(SQLTransact(SQL_NULL_HENV, h.dbc, completion));
    };
    int result = 0;
    if (!transact(commit ? SQL_COMMIT : SQL_ROLLBACK)) {
        DumpOdbcDiagnostics(log_, h.env, h.dbc, SQL_NULL_HSTMT, "SQL [Failed]");
        result = -1;
        // A commit that failed may leave the transaction open. Drivers differ in what
        // turning automatic commit on does with it (ODBC says commit, the SQL Server
        // driver on Linux rolls back), so it is rolled back here, explicitly.
        if (commit && !transact(SQL_ROLLBACK))
            DumpOdbcDiagnostics(log_, h.env, h.dbc, SQL_NULL_HSTMT, "SQL [Failed]");
    }
    // With the transaction ended this changes no data; a refusal is still shown.
    if (!SetAutocommit(true))
        DumpOdbcDiagnostics(log_, h.env, h.dbc, SQL_NULL_HSTMT, "SQL [Failed]");
    return result;
}

Transaction::Transaction(DatabaseConnection& connection)
    : connection_(connection), begun_(connection.BeginTransaction()) {}

Transaction::~Transaction() {
    // A rollback that fails has written its records; the step's own result says the rest.
    if (begun_ && !ended_) (void)connection_.EndTransaction(false);
}

bool Transaction::Commit() {
    ended_ = true;
    return connection_.EndTransaction(true) == 0;
}
