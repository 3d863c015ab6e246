#include "database/database_check.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/odbc_connection.h"
#include "database/procedure_refresh.h"
#include "database/settings_reader.h"
#include "installation/replacement_check.h"
#include "log/check_report.h"
#include "log/progress_log.h"
#include "log/stop_request.h"
#include "platform/file_streams.h"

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

// The width of this program's code, which is the width of the drivers it can load.
constexpr int kProgramBits = static_cast<int>(sizeof(void*) * 8);

// The width of a library, from its ELF or PE header; 0 where it cannot be told.
int LibraryBits(const std::string& path) {
    FILE* file = OpenCrtFile(path.c_str(), "rb");
    if (!file) return 0;
    unsigned char head[0x40] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    int bits = 0;
    if (got >= 5 && std::memcmp(head,
                                "\x7f"
                                "ELF",
                                4) == 0) {
        bits = head[4] == 1 ? 32 : head[4] == 2 ? 64 : 0;
    } else if (got == sizeof head && head[0] == 'M' && head[1] == 'Z') {
        const long pe = head[0x3c] | (head[0x3d] << 8) | (head[0x3e] << 16) | (head[0x3f] << 24);
        unsigned char signature[6] = {};
        if (std::fseek(file, pe, SEEK_SET) == 0 && std::fread(signature, 1, 6, file) == 6 &&
            std::memcmp(signature, "PE\0\0", 4) == 0) {
            const int machine = signature[4] | (signature[5] << 8);
            bits = machine == 0x14c ? 32 : machine == 0x8664 ? 64 : 0;
        }
    }
    std::fclose(file);
    return bits;
}

// Why the login failed, in the words of a person who must mend it, from the records of
// the failed connection: a data source that is not defined, a driver that cannot be
// loaded (one of the other width, named where its file says so), a server that was not
// reached, a login that the database refused; else what was said before.
std::string LoginFailure(const std::vector<DiagnosticRecord>& records, const char* dsn,
                         const char* user) {
    using Record = DiagnosticRecord;
    auto any = [&](auto&& match) {
        for (const Record& record : records)
            if (match(record)) return &record;
        return static_cast<const Record*>(nullptr);
    };
    const std::string bits = std::to_string(kProgramBits);
    if (any([](const Record& r) { return r.state == "IM002"; }))
        return std::string("the data source ") + dsn + " is not defined for this " + bits +
               "-bit program";
    if (any([](const Record& r) { return r.state == "IM014"; }))
        return std::string("the data source ") + dsn + "'s driver is of the other width: this " +
               bits + "-bit program needs a " + bits + "-bit driver";
    if (const Record* lib = any([](const Record& r) {
            return r.state == "IM003" || r.message.find("Can't open lib") != std::string::npos;
        })) {
        std::string why = std::string("the driver of the data source ") + dsn + " cannot be loaded";
        // unixODBC names the library: "Can't open lib '<path>' : <why>".
        const std::size_t open = lib->message.find("lib '");
        const std::size_t close =
            open == std::string::npos ? open : lib->message.find('\'', open + 5);
        const std::string library =
            close == std::string::npos ? "" : lib->message.substr(open + 5, close - open - 5);
        const int libraryBits = library.empty() ? 0 : LibraryBits(library);
        if (libraryBits != 0 && libraryBits != kProgramBits)
            return why + ": " + library + " is a " + std::to_string(libraryBits) +
                   "-bit driver, and this " + bits + "-bit program needs a " + bits + "-bit one";
        return why + " (this " + bits + "-bit program needs a " + bits + "-bit driver)";
    }
    if (any([](const Record& r) { return r.state == "28000" || r.native == 18456; }))
        return std::string("the database refused the login of ") + user;
    if (any([](const Record& r) {
            return r.state.starts_with("08") || r.state == "S1T00" || r.state == "HYT00" ||
                   r.state == "HYT01" || r.native == 20009;
        }))
        return std::string("the server of the data source ") + dsn + " was not reached";
    return "the database refused the connection";
}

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
    std::vector<DiagnosticRecord> refusal;
    {
        const StopRequest neverAsked;  // the check has no time limit
        DatabaseConnection database({log, neverAsked});
        connected = database.Connect(dsn, user, password);
        refusal = database.FailedLoginRecords();
    }  // disconnected at once: the check runs no statement
    std::memset(password, 0, sizeof password);
    if (connected) {
        report.Fact("%s login: ok", component);
    } else {
        report.Problem("%s login: FAILS: %s", component, LoginFailure(refusal, dsn, user).c_str());
    }
    logged.Report(report, (subject + " login record").c_str());

    CheckProcedureFiles(report, space, kind);
}
