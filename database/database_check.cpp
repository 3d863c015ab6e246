#include "database/database_check.h"

#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "database/odbc_connection.h"
#include "database/procedure_refresh.h"
#include "database/settings_reader.h"
#include "installation/replacement_check.h"
#include "log/check_report.h"
#include "log/progress_log.h"
#include "log/stop_request.h"

namespace {

// What the reader and the connection log, kept until the check reports it.
class LoggedLines : public LogSink {
  public:
    void Write(std::string_view message) override { text_ += message; }

    // Each line logged since the last call, as a fact of its own.
    void Report(CheckReport& report, const char* subject) {
        const std::string text = std::move(text_);
        text_.clear();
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

  private:
    std::string text_;
};

// Each procedure text that the pass would save, with the size of its file, through the
// pass's own walk of the list and its own rule for the saved bytes.
void CheckProcedureFiles(CheckReport& report, DiskSpaceNeed& space, ComponentKind kind) {
    (void)WalkProcedureList(kind, [&](const ProcedureEntry& entry) {
        if (!entry.refreshed) return true;
        static char text[kProcedureTextSize];
        LoadProcedureText(entry.textId, text);
        const std::string subject =
            std::string(ComponentName(kind)) + " procedure file sql\\" + entry.fileName;
        CheckReplacement(report, space, subject.c_str(), kind, "sql\\", entry.fileName,
                         SavedProcedureText(text).size());
        return true;
    });
}

}  // namespace

void CheckComponentDatabase(CheckReport& report, DiskSpaceNeed& space, ComponentKind kind) {
    const char* component = ComponentName(kind);
    const std::string subject = component;
    char path[kPathBufferSize];
    // A fixed base folder and a fixed file name: the path always fits.
    (void)ComposeComponentPath(kind, path, "", SettingsFileName(kind));

    char dsn[128] = {};
    char user[128] = {};
    char password[128] = {};
    LoggedLines logged;
    ProgressLog log;
    log.AddSink(&logged);
    if (!ReadConnectionSettings(log, kind, dsn, user, password)) {
        report.Problem("%s settings: %s: FAILS: cannot be opened", component, path);
        return;
    }
    report.Fact("%s settings: %s", component, path);
    logged.Report(report, (subject + " settings note").c_str());
    report.Fact("%s data source: %s", component, dsn);
    report.Fact("%s user: %s", component, user);  // never the password

    bool connected;
    {
        const StopRequest neverAsked;  // the check has no time limit
        DatabaseConnection database({log, neverAsked});
        connected = database.Connect(dsn, user, password);
    }  // disconnected at once: the check runs no statement
    std::memset(password, 0, sizeof password);
    if (connected) {
        report.Fact("%s login: ok", component);
    } else {
        report.Problem("%s login: FAILS: the database refused the connection", component);
    }
    logged.Report(report, (subject + " login record").c_str());

    CheckProcedureFiles(report, space, kind);
}
