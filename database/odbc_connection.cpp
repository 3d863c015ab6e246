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

// The process-wide handle slots. Environment and connection belong to the current
// database pass, the statement slot to the statement most recently executed.
SQLHENV g_hEnv = SQL_NULL_HENV;
SQLHDBC g_hDbc = SQL_NULL_HDBC;
SQLHSTMT g_hStmt = SQL_NULL_HSTMT;

// What the pass's thread does in the driver, for the other threads (the run's stop):
// CancelStatement may cancel the statement only while SQLExecDirect runs on it, never
// while the handle is made, freed or read for records; WhileADatabaseCallWaits acts
// only while a call that may wait on the server is under way. Only the pass's thread
// changes g_hStmt and these marks, and only under the lock; no call to the driver that
// may wait on the server is made while holding it.
std::mutex g_statementLock;
bool g_executing = false;  // SQLExecDirect runs on g_hStmt and a cancel may reach it
bool g_waiting = false;    // a call that may wait on the server is under way
bool g_toItsEnd = false;   // that call is a statement that must run to its end

// The time by which the run must end, if it has one.
std::mutex g_limitLock;
bool g_limited = false;                            // guarded by g_limitLock
std::chrono::steady_clock::time_point g_deadline;  // guarded by g_limitLock

// A call that may wait on the server, marked as such for as long as it lasts.
class WaitingCall {
  public:
    explicit WaitingCall(bool toItsEnd = false) {
        const std::lock_guard<std::mutex> lock(g_statementLock);
        g_waiting = true;
        g_toItsEnd = toItsEnd;
    }
    ~WaitingCall() {
        const std::lock_guard<std::mutex> lock(g_statementLock);
        g_waiting = false;
        g_toItsEnd = false;
        g_executing = false;
    }
    WaitingCall(const WaitingCall&) = delete;
    WaitingCall& operator=(const WaitingCall&) = delete;
};

// Whole seconds left until the deadline, at least one; nothing without a deadline.
std::optional<SQLULEN> SecondsLeft(std::chrono::seconds beyond) {
    const std::lock_guard<std::mutex> lock(g_limitLock);
    if (!g_limited) return std::nullopt;
    const auto left = g_deadline + beyond - std::chrono::steady_clock::now();
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
    return static_cast<SQLULEN>(seconds < 1 ? 1 : seconds);
}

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

// Writes one log line per pending diagnostic record of the handles.
void DumpOdbcDiagnostics(ProgressLog& log, SQLHENV hEnv, SQLHDBC hDbc, SQLHSTMT hStmt,
                         const char* prefix) {
    OdbcErrorRecord record = {};
    while (ReadOdbcError(hEnv, hDbc, hStmt, &record)) {
        char line[1024];
        std::snprintf(line, sizeof line, "%s:%s:%d:%s[%d]\r\n", prefix, record.state,
                      static_cast<int>(record.native), record.message,
                      static_cast<int>(record.length));
        log.LogPrintf("%s", line);  // the driver's text is data, never a format
    }
}

void FreeStatement() {
    SQLHSTMT statement = SQL_NULL_HSTMT;
    {
        const std::lock_guard<std::mutex> lock(g_statementLock);
        statement = g_hStmt;
        g_hStmt = SQL_NULL_HSTMT;
    }
    if (statement == SQL_NULL_HSTMT) return;
    const WaitingCall call;  // a driver may tell the server first
    SQLFreeStmt(statement, SQL_DROP);
}

// Executes the statement; one that must run to its end is never cancelled by a stop.
int Execute(ProgressLog& log, const char* statement, bool toItsEnd) {
    // Nothing reads a statement's handle once its records are written.
    FreeStatement();
    {
        const std::lock_guard<std::mutex> lock(g_statementLock);
        if (!Succeeded(SQLAllocStmt(g_hDbc, &g_hStmt))) g_hStmt = SQL_NULL_HSTMT;
    }
    // A driver that takes no query timeout keeps its own way: not a failure.
    if (const auto seconds = SecondsLeft(toItsEnd ? kStopGrace : kCancelAnswerTime))
        (void)SQLSetStmtOption(g_hStmt, SQL_QUERY_TIMEOUT, *seconds);
    SQLRETURN rc;
    {
        const WaitingCall call(toItsEnd);
        {
            const std::lock_guard<std::mutex> lock(g_statementLock);
            g_executing = g_hStmt != SQL_NULL_HSTMT && !toItsEnd;
        }
        rc = SQLExecDirect(g_hStmt, Chars(statement), SQL_NTS);
    }
    if (Succeeded(rc)) return 0;
    DumpOdbcDiagnostics(log, g_hEnv, g_hDbc, g_hStmt, "SQL [Failed]");
    return -1;
}

// Sets automatic commit on or off; true when the driver took it.
bool SetAutocommit(SQLULEN value) {
    const WaitingCall call;  // a driver may tell the server (a transaction request)
    return Succeeded(SQLSetConnectOption(g_hDbc, SQL_AUTOCOMMIT, value));
}

}  // namespace

void LimitDatabaseCallsUntil(std::chrono::steady_clock::time_point deadline) {
    const std::lock_guard<std::mutex> lock(g_limitLock);
    g_limited = true;
    g_deadline = deadline;
}

void UnlimitDatabaseCalls() {
    const std::lock_guard<std::mutex> lock(g_limitLock);
    g_limited = false;
}

bool WhileADatabaseCallWaits(const std::function<void(bool toItsEnd)>& end) {
    const std::lock_guard<std::mutex> lock(g_statementLock);
    if (!g_waiting) return false;
    end(g_toItsEnd);
    return true;
}

void CloseDatabase() {
    FreeStatement();
    if (g_hDbc != SQL_NULL_HDBC) {
        {
            const WaitingCall call;
            SQLDisconnect(g_hDbc);  // fails harmlessly when the attempt never connected
        }
        SQLFreeConnect(g_hDbc);
    }
    g_hDbc = SQL_NULL_HDBC;
    if (g_hEnv != SQL_NULL_HENV) SQLFreeEnv(g_hEnv);
    g_hEnv = SQL_NULL_HENV;
}

bool ConnectDatabase(ProgressLog& log, const char* dsn, const char* user, const char* password) {
    CloseDatabase();
    // Allocation failures are not examined: they show as a failed SQLConnect.
    SQLAllocEnv(&g_hEnv);
    SQLAllocConnect(g_hEnv, &g_hDbc);
    // A driver that takes no login timeout keeps its own way: not a failure. A run with
    // a time limit waits no longer than the time it has left.
    SQLULEN loginSeconds = kLoginTimeoutSeconds;
    if (const auto left = SecondsLeft(std::chrono::seconds{0}); left && *left < loginSeconds)
        loginSeconds = *left;
    (void)SQLSetConnectOption(g_hDbc, SQL_LOGIN_TIMEOUT, loginSeconds);
    SQLRETURN rc;
    {
        const WaitingCall call;
        rc = SQLConnect(g_hDbc, Chars(dsn), static_cast<SQLSMALLINT>(std::strlen(dsn)), Chars(user),
                        static_cast<SQLSMALLINT>(std::strlen(user)), Chars(password),
                        static_cast<SQLSMALLINT>(std::strlen(password)));
    }
    if (Succeeded(rc)) {
        DumpOdbcDiagnostics(log, g_hEnv, g_hDbc, SQL_NULL_HSTMT, "Connect Successful");
        return true;
    }
    DumpOdbcDiagnostics(log, g_hEnv, g_hDbc, SQL_NULL_HSTMT, "SQLConnect() Failed");
    return false;
}

int ExecuteStatement(ProgressLog& log, const char* statement) {
    return Execute(log, statement, false);
}

int ExecuteStatementToItsEnd(ProgressLog& log, const char* statement) {
    return Execute(log, statement, true);
}

void CancelStatement() {
    const std::lock_guard<std::mutex> lock(g_statementLock);
    // A cancel that fails leaves the statement to end by itself.
    if (g_executing) (void)SQLCancel(g_hStmt);
}

bool BeginTransaction(ProgressLog& log) {
    if (SetAutocommit(SQL_AUTOCOMMIT_OFF)) return true;
    DumpOdbcDiagnostics(log, g_hEnv, g_hDbc, SQL_NULL_HSTMT, "SQL [Failed]");
    return false;
}

int EndTransaction(ProgressLog& log, bool commit) {
    auto transact = [](SQLUSMALLINT completion) {
        const WaitingCall call;
        return Succeeded(SQLTransact(SQL_NULL_HENV, g_hDbc, completion));
    };
    int result = 0;
    if (!transact(commit ? SQL_COMMIT : SQL_ROLLBACK)) {
        DumpOdbcDiagnostics(log, g_hEnv, g_hDbc, SQL_NULL_HSTMT, "SQL [Failed]");
        result = -1;
        // A commit that failed may leave the transaction open. Drivers differ in what
        // turning automatic commit on does with it (ODBC says commit, the SQL Server
        // driver on Linux rolls back), so it is rolled back here, explicitly.
        if (commit && !transact(SQL_ROLLBACK))
            DumpOdbcDiagnostics(log, g_hEnv, g_hDbc, SQL_NULL_HSTMT, "SQL [Failed]");
    }
    // With the transaction ended this changes no data; a refusal is still shown.
    if (!SetAutocommit(SQL_AUTOCOMMIT_ON))
        DumpOdbcDiagnostics(log, g_hEnv, g_hDbc, SQL_NULL_HSTMT, "SQL [Failed]");
    return result;
}
