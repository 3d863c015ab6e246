// ODBC data sources for tests and the demo: odbc.ini and odbcinst.ini written into
// a folder of their own, found by the driver manager through ODBCSYSINI and ODBCINI
// (never /etc or the home folder), and the journal of the driver that plays SQL
// Server (tests/odbc_driver).
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace testsupport {

// One data source of odbc.ini: its name and its keys, written in this order.
struct OdbcDataSource {
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys;

    OdbcDataSource& Set(const std::string& key, const std::string& value) {
        keys.emplace_back(key, value);
        return *this;
    }
};

#ifdef TALMO_TEST_ODBC_DRIVER
// The data source that plays a SQL Server database: the test driver, the login it
// accepts, and its journal (<folder>/<name>.journal) and catalogue state
// (<folder>/<name>.state), so that the database outlives a connection.
inline OdbcDataSource SqlServerPeer(const std::string& name, const fs::path& folder,
                                    const std::string& user, const std::string& password) {
    OdbcDataSource source{name, {}};
    source.Set("Driver", TALMO_TEST_ODBC_DRIVER)
        .Set("User", user)
        .Set("Password", password)
        .Set("Journal", (folder / (name + ".journal")).string())
        .Set("State", (folder / (name + ".state")).string());
    return source;
}
#endif

// A data-source name not used before in this process. The driver manager caches
// what it reads of odbc.ini for the whole process, keyed by the section name, so
// each configuration a test writes needs a name of its own.
inline std::string FreshSourceName(const std::string& stem) {
    static int serial = 0;
    return stem + std::to_string(++serial);
}

inline void WriteOdbcIni(const fs::path& folder, const std::vector<OdbcDataSource>& sources) {
    fs::create_directories(folder);
    std::ofstream(folder / "odbcinst.ini", std::ios::trunc).flush();
    std::ofstream ini(folder / "odbc.ini", std::ios::trunc);
    for (const OdbcDataSource& source : sources) {
        ini << '[' << source.name << "]\n";
        for (const auto& [key, value] : source.keys) ini << key << " = " << value << '\n';
        ini << '\n';
    }
}

// Writes the ini files and points the driver manager at them while it lives.
class OdbcIni {
  public:
    OdbcIni(const fs::path& folder, const std::vector<OdbcDataSource>& sources)
        : sysIni_("ODBCSYSINI", folder.string()),
          userIni_("ODBCINI", (folder / "odbc.ini").string()) {
        WriteOdbcIni(folder, sources);
    }

  private:
    ScopedEnv sysIni_;
    ScopedEnv userIni_;
};

// What a journal holds, in the order received: each statement's text, and each
// transaction event as its line without the line end ("-- autocommit off",
// "-- commit", "-- rollback", "-- autocommit on"). A statement was written as
// "-- statement <bytes>\n", its text and "\n".
inline std::vector<std::string> ReadJournal(const fs::path& path) {
    const std::string text = ReadFile(path);
    std::vector<std::string> entries;
    std::size_t pos = 0;
    const std::string header = "-- statement ";
    while (pos < text.size() && text.compare(pos, 3, "-- ") == 0) {
        const std::size_t lineEnd = text.find('\n', pos);
        if (lineEnd == std::string::npos) break;
        if (text.compare(pos, header.size(), header) != 0) {
            entries.push_back(text.substr(pos, lineEnd - pos));
            pos = lineEnd + 1;
            continue;
        }
        const std::size_t length = std::stoul(text.substr(pos + header.size()));
        entries.push_back(text.substr(lineEnd + 1, length));
        pos = lineEnd + 1 + length + 1;
    }
    return entries;
}

}  // namespace testsupport
