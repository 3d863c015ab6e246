// The update tool's whole access to a database: one ODBC connection per database
// pass, statements executed directly one at a time, and every diagnostic record
// written to the pass's progress log. Every ODBC call of the program is made in
// odbc_connection.cpp, the only file that includes the ODBC headers. A connection owns
// its handles (the environment, the connection, the statement in hand) and frees them
// as it ends; the run's stop reaches it through the pass's stop request.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "log/pass_context.h"
#include "log/stop_request.h"

class ProgressLog;

// A diagnostic record of the driver, as its log line shows it.
struct DiagnosticRecord {
    std::string state;
    long native;
    std::string message;
};

// The login timeout set on each connection before it connects: the default of SQL
// Server's own driver on Windows. Without one, some drivers (FreeTDS) wait for good
// on a server that accepts the connection and never answers.
inline constexpr unsigned kLoginTimeoutSeconds = 15;

// How long a stopped run may still wait in a database call before the program ends
// without it (run/run_stopper.h), and how much longer than the time left a statement
// may take: the run's own cancel comes first, the driver's query timeout then ends a
// wait for the server's answer to it.
inline constexpr std::chrono::seconds kStopGrace{10};
inline constexpr std::chrono::seconds kCancelAnswerTime{5};

class DatabaseConnection final : public StoppableConnection {
  public:
    // Not connected yet. Its records go to the pass's log, and the pass's stop reaches
    // it (StopRequest::AttachConnection) for as long as it lives. Where the stop has a
    // deadline (StopRequest::Deadline), a login waits no longer than the time left
    // (kLoginTimeoutSeconds at most, a second at least), and a statement gets the time
    // left plus kCancelAnswerTime as its query timeout (a driver that takes none keeps
    // its own way); without one, logins wait kLoginTimeoutSeconds and statements have
    // no query timeout.
    explicit DatabaseConnection(const PassContext& pass);
    // Disconnects and frees its handles (Close).
    ~DatabaseConnection();
    DatabaseConnection(const DatabaseConnection&) = delete;
    DatabaseConnection& operator=(const DatabaseConnection&) = delete;

    // Connects to the data source with the user and password (each passed with its
    // length). Writes the connection's records to the log with the prefix
    // "Connect Successful" or "SQLConnect() Failed". Returns true when connected.
    // An earlier connection of this object is closed first. A login that gets no
    // answer fails after kLoginTimeoutSeconds, where the driver takes a login timeout.
    [[nodiscard]] bool Connect(const char* dsn, const char* user, const char* password);
    // The records that the last Connect logged when it failed (none after a success),
    // for saying why.
    [[nodiscard]] const std::vector<DiagnosticRecord>& FailedLoginRecords() const {
        return failedLogin_;
    }

    // Executes the statement. Returns 0 on success (informational records are not
    // shown) and -1 on failure, after writing the statement's records with the prefix
    // "SQL [Failed]". The statement's handle is freed as the next statement begins or
    // the connection ends, whichever comes first.
    [[nodiscard]] int ExecuteStatement(const char* statement);
    // As ExecuteStatement, for a statement that must run to its end once begun (the
    // create that follows a drop that took effect without a transaction): a stop's
    // cancel leaves it alone, and its query timeout is the time left plus kStopGrace.
    [[nodiscard]] int ExecuteStatementToItsEnd(const char* statement);

    // Ends the connection and frees its handles; a transaction still open goes with it
    // (the disconnect rolls it back). Writes nothing.
    void Close();

    // StoppableConnection, from another thread than the one that works on the
    // connection. CancelStatement cancels the statement that ExecuteStatement is
    // executing, if any: it then fails with the driver's records (a driver that cannot
    // cancel lets it run to its end). Between statements, and for a statement that must
    // run to its end, it does nothing. WhileADatabaseCallWaits acts while a login, a
    // statement, a commit or a disconnect is under way.
    void CancelStatement() override;
    bool WhileADatabaseCallWaits(const std::function<void(bool toItsEnd)>& end) override;

  private:
    friend class Transaction;
    bool BeginTransaction();
    int EndTransaction(bool commit);
    int Execute(const char* statement, bool toItsEnd);
    void FreeStatement();
    bool SetAutocommit(bool on);
    // Whole seconds from now to the stop's deadline and `beyond` it, at least one;
    // nothing without a deadline.
    std::optional<unsigned long> SecondsLeft(std::chrono::seconds beyond) const;

    struct Handles;  // the ODBC handles and the marks of the call in hand
    ProgressLog& log_;
    const StopRequest& stop_;
    const std::unique_ptr<Handles> handles_;
    std::vector<DiagnosticRecord> failedLogin_;
};

// The statements executed on the connection between its making and Commit take effect
// together: automatic commit is turned off as it is made, and back on as it ends. Not
// committed, it is rolled back as it ends, so that every way out of a step that has
// begun one leaves the database as it was.
class Transaction {
  public:
    // Begins the transaction. Where the driver refuses (no manual commit), its records
    // are written with the prefix "SQL [Failed]", Begun() is false, and statements go
    // on taking effect one by one.
    explicit Transaction(DatabaseConnection& connection);
    // Rolls back what was not committed (writing the records of a rollback that fails),
    // then turns automatic commit back on; nothing once committed, or once the
    // connection has closed.
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool Begun() const { return begun_; }
    // Commits, then turns automatic commit back on. False after writing the records of a
    // commit that failed: what it left open is rolled back explicitly, since drivers
    // differ in what turning automatic commit on does with an open transaction.
    [[nodiscard]] bool Commit();

  private:
    DatabaseConnection& connection_;
    const bool begun_;
    bool ended_ = false;
};
