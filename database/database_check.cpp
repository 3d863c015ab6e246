// The pre-flight check's view of the database pass: settings, a login, and the
// procedure text files that the pass would write.
#include <cstring>
#include <string>

#include "database/odbc_connection.h"
#include "database/procedure_refresh.h"
#include "resources/catalogue_list.h"
#include "resources/store.h"
#include "updater/preflight_check.h"
#include "updater/update_console_dlg.h"

namespace {

constexpr std::size_t kProcedureTextSize = 32000;

// Each line that the scratch console logged since `mark`, as a fact of its own.
void ReportLogged(CUpdateConsoleDlg& scratch, std::size_t& mark, CheckReport& report,
                  const char* subject) {
    const std::string& log = scratch.LogText().str();
    std::string text = log.substr(mark);
    mark = log.size();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) report.Fact("%s: %s", subject, line.c_str());
        start = end + 1;
    }
}

// The size of the procedure's text file: the text with each LF written as CR LF.
std::uint64_t SavedTextSize(UINT textId) {
    static char text[kProcedureTextSize];
    text[0] = '\0';
    // A missing entry leaves the text empty, which is what is measured.
    (void)LoadCatalogueString(AfxGetResourceHandle(), textId, text, sizeof text);
    std::uint64_t size = 0;
    for (const char* c = text; *c != '\0'; ++c) size += *c == '\n' ? 2 : 1;
    return size;
}

void CheckProcedureFiles(CheckReport& report, ComponentKind kind) {
    static char list[kProcedureListSize];
    LoadProcedureList(list);
    CatalogueListReader entries(list, sizeof list);
    const char* fileName = nullptr;
    const char* idText = nullptr;
    while (entries.Next(&fileName, &idText)) {
        const UINT textId = ProcedureTextId(idText);
        if (!ProcedureRefreshedFor(kind, textId)) continue;
        const std::string subject =
            std::string(ComponentName(kind)) + " procedure file sql\\" + fileName;
        CheckReplacement(report, subject.c_str(), kind, "sql\\", fileName, SavedTextSize(textId));
    }
}

}  // namespace

void CheckComponentDatabase(CUpdateConsoleDlg& scratch, CheckReport& report, ComponentKind kind) {
    const char* component = ComponentName(kind);
    const std::string subject = component;
    char path[kPathBufferSize];
    // A fixed base folder and a fixed file name: the path always fits.
    (void)ComposeComponentPath(kind, path, "", SettingsFileName(kind));

    char dsn[128] = {};
    char user[128] = {};
    char password[128] = {};
    std::size_t mark = scratch.LogText().str().size();
    if (scratch.ReadConnectionSettings(kind, dsn, user, password)) {
        report.Problem("%s settings: %s: FAILS: cannot be opened", component, path);
        return;
    }
    report.Fact("%s settings: %s", component, path);
    ReportLogged(scratch, mark, report, (subject + " settings note").c_str());
    report.Fact("%s data source: %s", component, dsn);
    report.Fact("%s user: %s", component, user);  // never the password

    const bool connected = ConnectDatabase(&scratch, dsn, user, password);
    CloseDatabase();  // at once: the check runs no statement
    std::memset(password, 0, sizeof password);
    if (connected) {
        report.Fact("%s login: ok", component);
    } else {
        report.Problem("%s login: FAILS: the database refused the connection", component);
    }
    ReportLogged(scratch, mark, report, (subject + " login record").c_str());

    CheckProcedureFiles(report, kind);
}
