// The console's side of the ODBC diagnostics: each record becomes one log line.
#include "database/odbc_connection.h"
#include "updater/update_console_dlg.h"

#include <cstdio>

void CUpdateConsoleDlg::DumpOdbcDiagnostics(SQLHENV hEnv, SQLHDBC hDbc, SQLHSTMT hStmt,
                                            const char* prefix) {
    OdbcErrorRecord record = {};
    while (ReadOdbcError(hEnv, hDbc, hStmt, &record)) {
        char line[1024];
        std::snprintf(line, sizeof line, "%s:%s:%d:%s[%d]\r\n", prefix, record.state,
                      static_cast<int>(record.native), record.message,
                      static_cast<int>(record.length));
        LogPrintf("%s", line);  // the driver's text is data, never a format
    }
}
