// An ODBC driver that plays a SQL Server database for the tests and the demo,
// loaded by the real driver manager. What it does is set by its data source's
// keys in odbc.ini (see tests/support/odbc_peer.h, which writes them):
//
//   Driver      this library
//   User        the login that is accepted, with Password (no User: any login)
//   Password
//   Journal     a file to which every statement is appended as received
//               ("-- statement <bytes>\n", the text, "\n"), and one line per
//               transaction event: "-- autocommit off\n", "-- autocommit on\n",
//               "-- commit\n", "-- rollback\n"; else the file named by
//               TALMO_TEST_DRIVER_JOURNAL, if set
//   State       a file that keeps the catalogue between connections and programs;
//               without it the catalogue lives as long as the process. It is written
//               after each statement under automatic commit and at each commit
//               otherwise, so a client that dies inside a transaction leaves it as
//               it was
//   Procedures  procedures that a fresh catalogue holds, separated by commas
//   ConnectInfo<n>   informational records of a connection (n = 1, 2, ...)
//   ConnectError<n>  records of a connection attempt that fails whatever the login
//   Fail<n>          a statement holding this text fails, not run, with the
//   Fail<n>.Record<m>  records given here
//   Info<n>          a statement holding this text runs and succeeds with the
//   Info<n>.Record<m>  informational records given here
//   Delay<n>         a statement holding this text is journalled, then waits this
//   Delay<n>.Milliseconds  many milliseconds before it runs; SQLCancel in the meantime
//                    (from another thread) cancels it, not run: it fails with HY008
//                    "Operation canceled"
//   Delay<n>.Until   a file: the statement waits until it exists (the Milliseconds
//                    at most), so that a test lets it go when it has done what it
//                    does meanwhile
//   Delay<n>.IgnoresCancel  (any value) SQLCancel does not end the wait: a server
//                    that answers neither the statement nor its cancel in time
//   JournalTimeouts  (any value) the login timeout of each connection and the query
//                    timeout of each statement that has one are journalled:
//                    "-- login timeout <seconds>\n", "-- query timeout <seconds>\n"
//   JournalHandles   (any value) each statement handle freed and each disconnect of a
//                    connection that was connected are journalled: "-- free statement\n",
//                    "-- disconnect\n" (after the rollback it brings, if any)
//   DisconnectDelay  milliseconds that disconnecting a connection waits, before it
//                    rolls back and ends the connection; with DisconnectDelay.Until
//                    (a file), until that file exists, the milliseconds at most
//   AutocommitOffError<n>  records with which turning automatic commit off fails
//                    (for instance "HYC00|0|...Optional feature not implemented"):
//                    a driver without manual commit
//   CommitError<n>   records with which every commit (SQLEndTran) fails; the
//                    transaction stays open
//   AutocommitOnCommits  (any value) turning automatic commit back on with a
//                    transaction open commits it, as ODBC says ("-- commit"; no
//                    CommitError applies), instead of rolling it back
//   AllocInfo<n>     informational records of every statement-handle allocation,
//                    which then answers SQL_SUCCESS_WITH_INFO
//
// Transactions behave as under SQL Server's drivers: with automatic commit off,
// statements take effect on the connection's own copy of the catalogue until
// SQLEndTran commits it (or rolls it back). A failed statement leaves the
// transaction open and usable. Disconnecting, or turning automatic commit back on,
// with a transaction open rolls it back, journalled as "-- rollback": ODBC says that
// turning automatic commit on commits, but the SQL Server driver used on Linux sends
// a rollback there, and this driver does the same unless told AutocommitOnCommits.
//
// A record is "SQLSTATE|native error|message"; the message is taken as it stands.
#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/odbc_driver/catalogue.h"

namespace testdriver {
namespace {

struct Handle {
    explicit Handle(SQLSMALLINT t) : type(t) {}
    SQLSMALLINT type;
    std::deque<Record> diag;
};

struct Env : Handle {
    Env() : Handle(SQL_HANDLE_ENV) {}
};

struct Dbc : Handle {
    explicit Dbc(Env* e) : Handle(SQL_HANDLE_DBC), env(e) {}
    Env* env;
    bool connected = false;
    std::string dsn;
    bool autocommit = true;
    SQLULEN loginTimeout = 0;  // as set before the connection
    // The open transaction's catalogue: taken from the committed one at the first
    // statement after automatic commit went off or the last commit or rollback.
    std::optional<Catalogue> transaction;
};

struct Stmt : Handle {
    explicit Stmt(Dbc* d) : Handle(SQL_HANDLE_STMT), dbc(d) {}
    Dbc* dbc;
    // SQLCancel comes from another thread than the one executing.
    std::mutex lock;
    std::condition_variable cancel;
    bool cancelled = false;  // guarded by lock
};

// Catalogues of data sources without a State file, for the life of the process.
std::map<std::string, Catalogue>& ProcessCatalogues() {
    static std::map<std::string, Catalogue> catalogues;
    return catalogues;
}

std::string Setting(const std::string& dsn, const std::string& key) {
    char value[4096] = {};
    SQLGetPrivateProfileString(dsn.c_str(), key.c_str(), "", value, sizeof value, "odbc.ini");
    return value;
}

bool ParseRecord(const std::string& text, Record* record) {
    const std::size_t first = text.find('|');
    if (first == std::string::npos) return false;
    const std::size_t second = text.find('|', first + 1);
    if (second == std::string::npos) return false;
    record->state = text.substr(0, first);
    record->native = std::atoi(text.substr(first + 1, second - first - 1).c_str());
    record->message = text.substr(second + 1);
    return true;
}

// The records of keys <prefix>1, <prefix>2, ... up to the first missing one.
std::vector<Record> Records(const std::string& dsn, const std::string& prefix) {
    std::vector<Record> records;
    for (int n = 1;; ++n) {
        Record record;
        if (!ParseRecord(Setting(dsn, prefix + std::to_string(n)), &record)) break;
        records.push_back(record);
    }
    return records;
}

// The first rule Fail<n> or Info<n> whose text the statement holds.
bool MatchRule(const std::string& dsn, const char* kind, const std::string& statement,
               std::vector<Record>* records) {
    for (int n = 1;; ++n) {
        const std::string key = kind + std::to_string(n);
        const std::string match = Setting(dsn, key);
        if (match.empty()) return false;
        if (statement.find(match) != std::string::npos) {
            *records = Records(dsn, key + ".Record");
            return true;
        }
    }
}

std::vector<std::string> Split(const std::string& list) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        if (end > start) items.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

void AppendJournal(const std::string& dsn, const std::string& entry) {
    std::string path = Setting(dsn, "Journal");
    if (path.empty()) {
        const char* fromEnv = std::getenv("TALMO_TEST_DRIVER_JOURNAL");
        if (!fromEnv) return;
        path = fromEnv;
    }
    std::ofstream journal(path, std::ios::binary | std::ios::app);
    journal << entry;
}

void JournalStatement(const std::string& dsn, const std::string& statement) {
    AppendJournal(dsn,
                  "-- statement " + std::to_string(statement.size()) + '\n' + statement + '\n');
}

void JournalEvent(const std::string& dsn, const char* event) {
    AppendJournal(dsn, std::string("-- ") + event + '\n');
}

// The catalogue as last committed.
Catalogue Committed(const std::string& dsn) {
    const std::string state = Setting(dsn, "State");
    if (state.empty()) {
        auto& catalogues = ProcessCatalogues();
        auto found = catalogues.find(dsn);
        if (found != catalogues.end()) return found->second;
    } else {
        Catalogue catalogue;
        if (catalogue.Load(state)) return catalogue;
    }
    return Catalogue::Fresh(Split(Setting(dsn, "Procedures")));
}

bool Publish(const std::string& dsn, const Catalogue& catalogue) {
    const std::string state = Setting(dsn, "State");
    if (state.empty()) {
        ProcessCatalogues()[dsn] = catalogue;
        return true;
    }
    return catalogue.Save(state);
}

std::vector<Record> RunOnCatalogue(Dbc* dbc, const std::string& statement) {
    if (!dbc->autocommit) {
        if (!dbc->transaction) dbc->transaction = Committed(dbc->dsn);
        return dbc->transaction->Execute(statement);
    }
    Catalogue catalogue = Committed(dbc->dsn);
    std::vector<Record> records = catalogue.Execute(statement);
    if (records.empty()) Publish(dbc->dsn, catalogue);
    return records;
}

// Ends the open transaction, if any, without its changes.
void RollBack(Dbc* dbc) {
    if (!dbc->transaction) return;
    dbc->transaction.reset();
    JournalEvent(dbc->dsn, "rollback");
}

// The first rule Delay<n> whose text the statement holds: its wait, which SQLCancel
// ends. True when the statement was cancelled.
bool Delay(Stmt* stmt, const std::string& statement) {
    const std::string& dsn = stmt->dbc->dsn;
    for (int n = 1;; ++n) {
        const std::string key = "Delay" + std::to_string(n);
        const std::string match = Setting(dsn, key);
        if (match.empty()) return false;
        if (statement.find(match) != std::string::npos) {
            const long ms = std::atol(Setting(dsn, key + ".Milliseconds").c_str());
            const std::string until = Setting(dsn, key + ".Until");
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
            if (!Setting(dsn, key + ".IgnoresCancel").empty()) {
                std::this_thread::sleep_until(end);
                return false;
            }
            std::unique_lock<std::mutex> lock(stmt->lock);
            if (until.empty())
                return stmt->cancel.wait_until(lock, end, [stmt] { return stmt->cancelled; });
            // Held until the file exists (the test says when), the milliseconds at most.
            while (!stmt->cancelled && std::chrono::steady_clock::now() < end &&
                   access(until.c_str(), F_OK) != 0)
                stmt->cancel.wait_for(lock, std::chrono::milliseconds(20));
            return stmt->cancelled;
        }
    }
}

void CopyOut(const std::string& text, SQLCHAR* out, SQLSMALLINT capacity, bool* cut) {
    if (!out || capacity <= 0) {
        *cut = !text.empty();
        return;
    }
    const std::size_t n = std::min<std::size_t>(text.size(), capacity - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    if (n < text.size()) *cut = true;
}

SQLRETURN CopyRecord(const Record& record, SQLCHAR* state, SQLINTEGER* native, SQLCHAR* message,
                     SQLSMALLINT capacity, SQLSMALLINT* length) {
    bool cut = false;
    if (state) {
        std::memset(state, 0, 6);  // five characters and their NUL
        // NOLINTNEXTLINE(bugprone-not-null-terminated-result): the memset ends it
        std::memcpy(state, record.state.data(), std::min<std::size_t>(record.state.size(), 5));
    }
    if (native) *native = record.native;
    CopyOut(record.message, message, capacity, &cut);
    if (length) *length = static_cast<SQLSMALLINT>(record.message.size());
    return cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

// Hands over the first record of the handle and removes it, as SQLError does.
SQLRETURN TakeRecord(Handle* handle, SQLCHAR* state, SQLINTEGER* native, SQLCHAR* message,
                     SQLSMALLINT capacity, SQLSMALLINT* length) {
    if (!handle || handle->diag.empty()) return SQL_NO_DATA;
    const Record record = handle->diag.front();
    handle->diag.pop_front();
    return CopyRecord(record, state, native, message, capacity, length);
}

SQLRETURN Finish(Handle* handle, std::vector<Record> records, SQLRETURN onRecords) {
    handle->diag.assign(records.begin(), records.end());
    return records.empty() ? SQLRETURN{SQL_SUCCESS} : onRecords;
}

SQLRETURN Allocate(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
    if (!output) return SQL_ERROR;
    switch (type) {
        case SQL_HANDLE_ENV:
            *output = new Env;
            return SQL_SUCCESS;
        case SQL_HANDLE_DBC:
            *output = new Dbc(static_cast<Env*>(input));
            return SQL_SUCCESS;
        case SQL_HANDLE_STMT: {
            auto* dbc = static_cast<Dbc*>(input);
            if (!dbc || !dbc->connected) return SQL_ERROR;
            *output = new Stmt(dbc);
            return Finish(dbc, Records(dbc->dsn, "AllocInfo"), SQL_SUCCESS_WITH_INFO);
        }
        default:
            return SQL_ERROR;
    }
}

SQLRETURN Free(SQLHANDLE handle) {
    if (!handle) return SQL_INVALID_HANDLE;
    Handle* h = static_cast<Handle*>(handle);
    switch (h->type) {
        case SQL_HANDLE_ENV:
            delete static_cast<Env*>(h);
            break;
        case SQL_HANDLE_DBC:
            delete static_cast<Dbc*>(h);
            break;
        case SQL_HANDLE_STMT: {
            auto* stmt = static_cast<Stmt*>(h);
            if (!Setting(stmt->dbc->dsn, "JournalHandles").empty())
                JournalEvent(stmt->dbc->dsn, "free statement");
            delete stmt;
            break;
        }
        default:
            return SQL_INVALID_HANDLE;
    }
    return SQL_SUCCESS;
}

std::string Text(SQLCHAR* text, SQLINTEGER length) {
    if (!text) return {};
    const char* chars = reinterpret_cast<const char*>(text);
    return length == SQL_NTS ? std::string(chars) : std::string(chars, length);
}

}  // namespace
}  // namespace testdriver

using namespace testdriver;

extern "C" {

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
    return Allocate(type, input, output);
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT, SQLHANDLE handle) { return Free(handle); }

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option) {
    if (option == SQL_DROP) return Free(stmt);
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER) { return SQL_SUCCESS; }

SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value,
                                    SQLINTEGER) {
    auto* dbc = static_cast<Dbc*>(handle);
    if (!dbc) return SQL_INVALID_HANDLE;
    dbc->diag.clear();
    if (attribute == SQL_ATTR_LOGIN_TIMEOUT) dbc->loginTimeout = reinterpret_cast<SQLULEN>(value);
    if (attribute != SQL_ATTR_AUTOCOMMIT) return SQL_SUCCESS;
    const bool on = reinterpret_cast<SQLULEN>(value) != SQL_AUTOCOMMIT_OFF;
    if (!dbc->connected) {  // kept for the connection to come
        dbc->autocommit = on;
        return SQL_SUCCESS;
    }
    if (on) {
        if (!Setting(dbc->dsn, "AutocommitOnCommits").empty()) {
            if (dbc->transaction) {
                Publish(dbc->dsn, *dbc->transaction);
                dbc->transaction.reset();
                JournalEvent(dbc->dsn, "commit");
            }
        } else {
            RollBack(dbc);  // as the SQL Server driver on Linux does, not the commit of ODBC
        }
        dbc->autocommit = true;
        JournalEvent(dbc->dsn, "autocommit on");
        return SQL_SUCCESS;
    }
    std::vector<Record> refusal = Records(dbc->dsn, "AutocommitOffError");
    if (!refusal.empty()) return Finish(dbc, refusal, SQL_ERROR);
    dbc->autocommit = false;
    JournalEvent(dbc->dsn, "autocommit off");
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLEndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion) {
    if (type != SQL_HANDLE_DBC) return SQL_ERROR;
    auto* dbc = static_cast<Dbc*>(handle);
    if (!dbc) return SQL_INVALID_HANDLE;
    dbc->diag.clear();
    if (completion == SQL_ROLLBACK) {
        dbc->transaction.reset();
        JournalEvent(dbc->dsn, "rollback");
        return SQL_SUCCESS;
    }
    std::vector<Record> refusal = Records(dbc->dsn, "CommitError");
    if (!refusal.empty()) return Finish(dbc, refusal, SQL_ERROR);
    if (dbc->transaction && !Publish(dbc->dsn, *dbc->transaction))
        return Finish(dbc,
                      {{"HY000", 0, std::string(kMessagePrefix) + "The state could not be saved."}},
                      SQL_ERROR);
    dbc->transaction.reset();
    JournalEvent(dbc->dsn, "commit");
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetInfo(SQLHDBC, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT capacity,
                             SQLSMALLINT* length) {
    std::string text;
    switch (type) {
        case SQL_DRIVER_ODBC_VER:
            text = "03.00";
            break;
        case SQL_DRIVER_NAME:
            text = "libtalmo_test_odbc.so";
            break;
        case SQL_DBMS_NAME:
            text = "TalmoTest SQL Server";
            break;
        default:
            if (value && capacity >= 4) std::memset(value, 0, 4);
            if (length) *length = 4;
            return SQL_SUCCESS;
    }
    bool cut = false;
    CopyOut(text, static_cast<SQLCHAR*>(value), capacity, &cut);
    if (length) *length = static_cast<SQLSMALLINT>(text.size());
    return cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

SQLRETURN SQL_API SQLConnect(SQLHDBC handle, SQLCHAR* dsnText, SQLSMALLINT dsnLength,
                             SQLCHAR* userText, SQLSMALLINT userLength, SQLCHAR* passwordText,
                             SQLSMALLINT passwordLength) {
    auto* dbc = static_cast<Dbc*>(handle);
    if (!dbc) return SQL_INVALID_HANDLE;
    dbc->diag.clear();
    const std::string dsn = Text(dsnText, dsnLength);
    const std::string user = Text(userText, userLength);
    const std::string password = Text(passwordText, passwordLength);

    std::vector<Record> failure = Records(dsn, "ConnectError");
    const std::string wantedUser = Setting(dsn, "User");
    if (failure.empty() && !wantedUser.empty() &&
        (user != wantedUser || password != Setting(dsn, "Password")))
        failure = {{"28000", 18456,
                    std::string(kMessagePrefix) + "Login failed for user '" + user + "'."}};
    if (!Setting(dsn, "JournalTimeouts").empty())
        JournalEvent(dsn, ("login timeout " + std::to_string(dbc->loginTimeout)).c_str());
    if (!failure.empty()) return Finish(dbc, failure, SQL_ERROR);
    dbc->connected = true;
    dbc->dsn = dsn;
    return Finish(dbc, Records(dsn, "ConnectInfo"), SQL_SUCCESS_WITH_INFO);
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC handle) {
    auto* dbc = static_cast<Dbc*>(handle);
    if (!dbc) return SQL_INVALID_HANDLE;
    if (dbc->connected) {
        const long ms = std::atol(Setting(dbc->dsn, "DisconnectDelay").c_str());
        const std::string until = Setting(dbc->dsn, "DisconnectDelay.Until");
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        if (until.empty()) std::this_thread::sleep_until(end);
        // Held until the file exists (the test says when), the milliseconds at most.
        while (!until.empty() && std::chrono::steady_clock::now() < end &&
               access(until.c_str(), F_OK) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    RollBack(dbc);
    if (dbc->connected && !Setting(dbc->dsn, "JournalHandles").empty())
        JournalEvent(dbc->dsn, "disconnect");
    dbc->connected = false;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT handle, SQLCHAR* text, SQLINTEGER length) {
    auto* stmt = static_cast<Stmt*>(handle);
    if (!stmt) return SQL_INVALID_HANDLE;
    stmt->diag.clear();
    const std::string statement = Text(text, length);
    const std::string& dsn = stmt->dbc->dsn;
    {
        // A cancel that came before is no concern of this statement.
        const std::lock_guard<std::mutex> lock(stmt->lock);
        stmt->cancelled = false;
    }
    JournalStatement(dsn, statement);
    if (Delay(stmt, statement))
        return Finish(stmt, {{"HY008", 0, std::string(kMessagePrefix) + "Operation canceled"}},
                      SQL_ERROR);
    std::vector<Record> records;
    if (MatchRule(dsn, "Fail", statement, &records)) return Finish(stmt, records, SQL_ERROR);
    std::vector<Record> info;
    const bool informs = MatchRule(dsn, "Info", statement, &info);
    records = RunOnCatalogue(stmt->dbc, statement);
    if (!records.empty()) return Finish(stmt, records, SQL_ERROR);
    return informs ? Finish(stmt, info, SQL_SUCCESS_WITH_INFO) : SQLRETURN{SQL_SUCCESS};
}

SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value,
                                 SQLINTEGER) {
    auto* stmt = static_cast<Stmt*>(handle);
    if (!stmt) return SQL_INVALID_HANDLE;
    stmt->diag.clear();
    const std::string& dsn = stmt->dbc->dsn;
    if (attribute == SQL_ATTR_QUERY_TIMEOUT && !Setting(dsn, "JournalTimeouts").empty())
        JournalEvent(dsn,
                     ("query timeout " + std::to_string(reinterpret_cast<SQLULEN>(value))).c_str());
    return SQL_SUCCESS;
}

// Called from another thread while SQLExecDirect waits on the statement.
SQLRETURN SQL_API SQLCancel(SQLHSTMT handle) {
    auto* stmt = static_cast<Stmt*>(handle);
    if (!stmt) return SQL_INVALID_HANDLE;
    {
        const std::lock_guard<std::mutex> lock(stmt->lock);
        stmt->cancelled = true;
    }
    stmt->cancel.notify_all();
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT, SQLSMALLINT* count) {
    if (count) *count = 0;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLError(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLCHAR* state,
                           SQLINTEGER* native, SQLCHAR* message, SQLSMALLINT capacity,
                           SQLSMALLINT* length) {
    Handle* handle = stmt  ? static_cast<Handle*>(stmt)
                     : dbc ? static_cast<Handle*>(dbc)
                           : static_cast<Handle*>(env);
    return TakeRecord(handle, state, native, message, capacity, length);
}

// Records stay until the handle's next call; the driver manager asks for them by number.
SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT, SQLHANDLE handle, SQLSMALLINT number, SQLCHAR* state,
                                SQLINTEGER* native, SQLCHAR* message, SQLSMALLINT capacity,
                                SQLSMALLINT* length) {
    auto* h = static_cast<Handle*>(handle);
    if (!h) return SQL_INVALID_HANDLE;
    if (number < 1 || static_cast<std::size_t>(number) > h->diag.size()) return SQL_NO_DATA;
    return CopyRecord(h->diag[number - 1], state, native, message, capacity, length);
}

}  // extern "C"
