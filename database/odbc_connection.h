// The update tool's whole access to a database: one ODBC connection per database
// pass, statements executed directly one at a time, and every diagnostic record
// written to the progress log. Every ODBC call of the program is made in
// odbc_connection.cpp, the only file that includes the ODBC headers; the handles live
// there, in process-wide slots, one connection at a time.
#pragma once

#include <chrono>
#include <functional>

class ProgressLog;

// The login timeout set on each connection before it connects: the default of SQL
// Server's own driver on Windows. Without one, some drivers (FreeTDS) wait for good
// on a server that accepts the connection and never answers.
inline constexpr unsigned kLoginTimeoutSeconds = 15;

// Connects to the data source with the user and password (each passed with its
// length). Writes the connection's records to the log with the prefix
// "Connect Successful" or "SQLConnect() Failed". Returns true when connected.
// The handles of an earlier pass are released first. A login that gets no answer
// fails after kLoginTimeoutSeconds, where the driver takes a login timeout.
[[nodiscard]] bool ConnectDatabase(ProgressLog& log, const char* dsn, const char* user,
                                   const char* password);

// Executes the statement on the connection of the current pass. Returns 0 on
// success (informational records are not shown) and -1 on failure, after writing
// the statement's records with the prefix "SQL [Failed]".
[[nodiscard]] int ExecuteStatement(ProgressLog& log, const char* statement);

// As ExecuteStatement, for a statement that must run to its end once begun (the create
// that follows a drop that took effect without a transaction): CancelStatement leaves
// it alone, and its query timeout is the time left plus kStopGrace.
[[nodiscard]] int ExecuteStatementToItsEnd(ProgressLog& log, const char* statement);

// Cancels the statement that ExecuteStatement is executing, if any; called from
// another thread than the one that waits in it. The statement then fails with the
// driver's records (a driver that cannot cancel lets it run to its end). Between
// statements, and for a statement that must run to its end, it does nothing.
void CancelStatement();

// How long a stopped run may still wait in a database call before the program ends
// without it (run/run_stopper.h), and how much longer than the time left a statement
// may take: the run's own cancel comes first, the driver's query timeout then ends a
// wait for the server's answer to it.
inline constexpr std::chrono::seconds kStopGrace{10};
inline constexpr std::chrono::seconds kCancelAnswerTime{5};

// The time by which the run must end (an unattended run's time limit), for every call
// from now on: a login waits no longer than the time left (kLoginTimeoutSeconds at
// most, a second at least), and a statement gets the time left plus kCancelAnswerTime
// as its query timeout (a driver that takes none keeps its own way). Without it, as
// before the first call, logins wait kLoginTimeoutSeconds and statements have no query
// timeout.
void LimitDatabaseCallsUntil(std::chrono::steady_clock::time_point deadline);
void UnlimitDatabaseCalls();

// Runs `end` while the pass's thread waits in a database call (a login, a statement, a
// commit, a disconnect), holding that call from returning to the pass meanwhile: `end`
// must not return (it ends the program). `end` learns whether the call is one that must
// run to its end. False, with nothing run, when no call waits.
bool WhileADatabaseCallWaits(const std::function<void(bool toItsEnd)>& end);

// Turns automatic commit off on the current connection, so that the statements up to
// EndTransaction take effect together. False when the driver refuses: its records are
// written with the prefix "SQL [Failed]" and statements go on taking effect one by one.
[[nodiscard]] bool BeginTransaction(ProgressLog& log);

// Commits (commit true) or rolls back the statements since BeginTransaction, then
// turns automatic commit back on. 0 when the commit or rollback succeeded, -1 after
// writing its records with "SQL [Failed]".
[[nodiscard]] int EndTransaction(ProgressLog& log, bool commit);

// Ends the current pass's connection and frees its handles. Writes nothing.
void CloseDatabase();
