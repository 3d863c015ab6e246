#include "database/procedure_refresh.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "database/odbc_connection.h"
#include "database/settings_reader.h"
#include "installation/file_replace.h"
#include "log/progress_log.h"
#include "log/stop_request.h"
#include "resources/catalogue_list.h"
#include "resources/store.h"

namespace {

constexpr std::size_t kStatementBufferSize = 8192;
constexpr UINT kFirstSchemaStatement = 300;
constexpr UINT kProcedureList = 104;

constexpr char kCreateProcedure[] = "create procedure";
constexpr char kCantOpen[] = "FATAL ERRORL: Can't open file for the stored procedure.... ";
constexpr char kCantWrite[] = "FATAL ERROR: Can't write the file for the stored procedure.... ";

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The name that follows "create procedure" and one more character: white space
// skipped, then up to white space, "(" or the end of the text. Any length.
std::string ProcedureName(const char* create) {
    const char* p = create + sizeof kCreateProcedure - 1;
    if (*p != '\0') ++p;  // the character after the keyword, never the terminator
    while (IsBlank(*p)) ++p;
    const char* end = p;
    while (*end != '\0' && *end != '(' && !IsBlank(*end)) ++end;
    return std::string(p, end);
}

// False when a stop was asked for (the statement it cancelled has logged its records).
bool RunSchemaStatements(const PassContext& pass, DatabaseConnection& database) {
    for (UINT id = kFirstSchemaStatement;; ++id) {
        if (pass.stop.Requested()) return false;
        static char statement[kStatementBufferSize];
        std::memset(statement, 0, sizeof statement);
        // The first missing entry leaves the statement empty: the end of the list.
        (void)LoadCatalogueString(AfxGetResourceHandle(), id, statement, sizeof statement);
        if (statement[0] == '\0') break;
        // A failed schema statement has logged its records; the pass goes on.
        (void)database.ExecuteStatement(statement);
    }
    return true;
}

// What the log says of a procedure that a driver without transactions has lost: the
// create after its drop failed, or the program ended during the two.
std::string MissingLine(const std::string& name) {
    return "MISSING: the procedure " + name +
           " was dropped and could not be created again; the next update creates it\r\n";
}
std::string MayBeMissingLine(const std::string& name) {
    return "MISSING: the procedure " + name +
           " may be missing: the update ended while it was dropped and created anew; the "
           "next update creates it\r\n";
}

constexpr char kDropFailed[] = "Weird: Unable to delete old procedure... continuing\n";

// The end of a swap: 0 when the create took effect, else -1 after reporting it.
int Ended(const PassContext& pass, bool created) {
    if (created) return 0;
    pass.log.ReportFailure("Weird: Unable to add a new procedure... STOP\n");
    return -1;
}

// The swap where the driver has no transactions: each statement takes effect as it
// runs. A stop (RequestStop) cancels neither the drop once begun nor the create that
// follows a drop that took effect: a stop alone leaves no procedure dropped, and a create
// that fails then says which procedure is missing.
int SwapOneByOne(const PassContext& pass, DatabaseConnection& database, const std::string& name,
                 const char* drop, const char* create) {
    const StopRequest& stop = pass.stop;
    if (stop.Requested()) return -1;
    // Cancelled, a drop may have taken effect on the server all the same.
    stop.SetAtStake(MayBeMissingLine(name));
    if (database.ExecuteStatementToItsEnd(drop) == 0) {
        // The procedure is gone until this create has taken effect.
        const bool created = database.ExecuteStatementToItsEnd(create) == 0;
        stop.SetAtStake("");
        if (!created) pass.log.LogPrintf("%s", MissingLine(name).c_str());
        return Ended(pass, created);
    }
    // Nothing was dropped: the procedure stays, and the create runs as any other.
    stop.SetAtStake("");
    if (stop.Requested()) return -1;
    pass.log.LogPrintf("%s", kDropFailed);
    return Ended(pass, database.ExecuteStatement(create) == 0);
}

// Drops the procedure and creates it anew. Where the driver has transactions, the two
// take effect together: a create that fails, a stop, or a connection lost between the
// two leaves the previous procedure in place, the transaction rolled back as it ends
// uncommitted. After a stop nothing else begins but the rollback. Without transactions,
// SwapOneByOne. 0 when the create took effect.
int SwapProcedure(const PassContext& pass, DatabaseConnection& database, const std::string& name,
                  const char* drop, const char* create) {
    if (pass.stop.Requested()) return -1;
    bool dropped = false;
    bool created = false;
    {
        Transaction together(database);
        if (!together.Begun()) return SwapOneByOne(pass, database, name, drop, create);
        dropped = database.ExecuteStatement(drop) == 0;
        // Nothing was dropped, or the drop is rolled back: the procedure stays.
        if (pass.stop.Requested()) return -1;
        if (dropped) {
            // A failed create is rolled back, which brings the previous procedure back;
            // a commit that fails is a create that failed.
            created = database.ExecuteStatement(create) == 0 && together.Commit();
        } else {
            // Nothing was dropped, so there is nothing to keep; and some drivers cannot
            // go on with a transaction after a failed statement: it ends here (a failed
            // rollback has written its records; the create shows what is left).
            pass.log.LogPrintf("%s", kDropFailed);
        }
    }
    // After a drop that failed the create runs on its own.
    if (!dropped) created = database.ExecuteStatement(create) == 0;
    return Ended(pass, created);
}

}  // namespace

UINT ProcedureTextId(const char* idText) {
    return static_cast<UINT>(std::strtoul(idText, nullptr, 10));
}

bool ProcedureRefreshedFor(ComponentKind kind, UINT textId) {
    return !(kind == System && (textId == 109 || textId == 110));
}

void LoadProcedureList(char (&list)[kProcedureListSize]) {
    std::memset(list, 0, sizeof list);
    // A missing list leaves the cleared buffer empty: no procedure to refresh.
    (void)LoadCatalogueString(AfxGetResourceHandle(), kProcedureList, list, sizeof list);
}

bool WalkProcedureList(ComponentKind kind,
                       const std::function<bool(const ProcedureEntry&)>& visit) {
    static char list[kProcedureListSize];
    LoadProcedureList(list);
    CatalogueListReader entries(list, sizeof list);
    const char* fileName = nullptr;
    const char* idText = nullptr;
    while (entries.Next(&fileName, &idText)) {
        const UINT textId = ProcedureTextId(idText);
        if (!visit({fileName, idText, textId, ProcedureRefreshedFor(kind, textId)})) return false;
    }
    return true;
}

void LoadProcedureText(UINT textId, char (&text)[kProcedureTextSize]) {
    std::memset(text, 0, sizeof text);
    // A missing text stays empty.
    (void)LoadCatalogueString(AfxGetResourceHandle(), textId, text, sizeof text);
}

std::string SavedProcedureText(const char* text) {
    std::string out;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '\n') out += '\r';
        out += *c;
    }
    return out;
}

int RefreshStoredProcedure(const PassContext& pass, DatabaseConnection& database,
                           ComponentKind kind, const char* fileName, UINT textId) {
    ProgressLog& log = pass.log;
    char path[kPathBufferSize];
    char backup[kPathBufferSize];
    if (!ComposeWithBackupName(kind, "sql\\", fileName, path, backup)) {
        // A cut path would name some other file.
        log.ReportFailure(kCantOpen);
        return -1;
    }

    static char text[kProcedureTextSize];
    // A missing text stays empty and fails the check below like a bad one.
    LoadProcedureText(textId, text);
    // Checked before the saved file is touched, so a bad text loses nothing.
    const char* create = std::strstr(text, kCreateProcedure);
    if (!create) {
        log.ReportFailure("INTERNAL ERROR::: This is not a stored procedure\n");
        return -1;
    }
    const std::string name = ProcedureName(create);
    log.LogPrintf("Internal Name: %s \r\n", name.c_str());

    // The saved text is replaced whole; the first update to reach it keeps the
    // previous one as the backup, later ones leave that backup as it is.
    const std::string saved = SavedProcedureText(text);
    switch (ReplaceInstalledFile(path, backup, saved.data(), saved.size())) {
        case ReplaceResult::Replaced:
            break;
        case ReplaceResult::CannotOpen:
            log.ReportFailure(kCantOpen);
            return -1;
        case ReplaceResult::CannotWrite:
            log.ReportFailure(kCantWrite);
            return -1;
    }

    const std::string drop = "drop procedure  " + name;
    return SwapProcedure(pass, database, name, drop.c_str(), text);
}

bool UpdateComponentDatabase(const PassContext& pass, ComponentKind kind) {
    ProgressLog& log = pass.log;
    log.LogPrintf("\r\n---------------------------------------------------\r\n");
    log.LogPrintf("*** Updating %12s Database ***\r\n", ComponentName(kind));
    log.LogPrintf("---------------------------------------------------\r\n");

    char dsn[128] = {};
    char user[128] = {};
    char password[128] = {};
    if (!ReadConnectionSettings(log, kind, dsn, user, password)) {
        log.ReportFailure("Error Opening password File");
        return false;
    }
    log.LogPrintf("DSN: %s UID: %s\r\n", dsn, user);  // never the password
    log.LogPrintf("Connecting to Database \r\n");
    // Disconnected however the pass ends.
    DatabaseConnection database(pass);
    if (!database.Connect(dsn, user, password)) {
        log.ReportFailure("Error Opening Database");
        return false;
    }

    if (!RunSchemaStatements(pass, database)) return false;

    log.LogPrintf("** Updating Stored Procedures **\r\n");
    return WalkProcedureList(kind, [&](const ProcedureEntry& entry) {
        if (pass.stop.Requested()) return false;
        log.LogPrintf("Procedure: %s Location %s \r\n", entry.fileName, entry.idText);
        if (!entry.refreshed) return true;
        return RefreshStoredProcedure(pass, database, kind, entry.fileName, entry.textId) == 0;
    });
}
