// The TDS test server (tests/tds_server/tds_server.py) as a peer for tests that
// reach it through the FreeTDS ODBC driver: the server's record, its databases, and
// the ini files that point unixODBC and FreeTDS at them (ODBCSYSINI, ODBCINI and
// FREETDSCONF, never /etc or the home folder).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/odbc_peer.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

// A running server, as "tds_server.py start" describes it in its record.
struct TdsServer {
    int port = 0;
    fs::path databases;  // the folder of database files (<name>.ini)

    static TdsServer FromRecord(const fs::path& record) {
        std::map<std::string, std::string> keys;
        std::ifstream in(record);
        for (std::string line; std::getline(in, line);) {
            const std::size_t equals = line.find('=');
            if (equals != std::string::npos) keys[line.substr(0, equals)] = line.substr(equals + 1);
        }
        TdsServer server;
        server.port = std::atoi(keys["port"].c_str());
        server.databases = keys["databases"];
        return server;
    }
};

// The keys of a data source that name the connection for FreeTDS; every other key
// describes the database and goes to the server's file for it.
inline bool IsFreeTdsKey(const std::string& key) {
    for (const char* name : {"Driver", "Server", "Port", "Database", "TDS_Version", "Encryption",
                             "ClientCharset", "Description"})
        if (key == name) return true;
    return false;
}

// The data source through which FreeTDS reaches a database of the server that plays
// `peer`, a data source written for the project's test driver (User, Password,
// Journal, State, Procedures, Fail<n>, ...): its database keys become the server's
// database of the same name, made unique to this run of the program, and its
// connection keys are FreeTDS's, with the driver registered in odbcinst.ini as
// "FreeTDS" (FreeTdsIni). The source keeps the peer's name.
inline OdbcDataSource ThroughFreeTds(const OdbcDataSource& peer, const TdsServer& server,
                                     const std::string& tdsVersion) {
    // The server outlives the test programs, and a process number comes back.
    static const std::string process = [] {
        std::random_device random;
        char token[9];
        std::snprintf(token, sizeof token, "%08x", static_cast<unsigned>(random()));
        return std::to_string(getpid()) + "_" + token;
    }();
    const std::string database = peer.name + "_" + process;
    std::ofstream file(server.databases / (database + ".ini"), std::ios::trunc);
    for (const auto& [key, value] : peer.keys)
        if (!IsFreeTdsKey(key)) file << key << " = " << value << '\n';
    if (!file.flush()) throw std::runtime_error("cannot write the server's database file");

    OdbcDataSource source{peer.name, {}};
    source.Set("Driver", "FreeTDS")
        .Set("Server", "127.0.0.1")
        .Set("Port", std::to_string(server.port))
        .Set("Database", database)
        .Set("TDS_Version", tdsVersion);
    for (const auto& [key, value] : peer.keys)
        if (IsFreeTdsKey(key) && key != "Driver") source.Set(key, value);
    return source;
}

// odbcinst.ini with the FreeTDS driver, odbc.ini with the given sources and an empty
// freetds.conf, written into a folder and named to the driver manager and to FreeTDS
// while this object lives.
class FreeTdsIni {
  public:
    FreeTdsIni(const fs::path& folder, const std::vector<OdbcDataSource>& sources,
               const std::string& driverLibrary)
        : sysIni_("ODBCSYSINI", folder.string()),
          userIni_("ODBCINI", (folder / "odbc.ini").string()),
          freetdsConf_("FREETDSCONF", (folder / "freetds.conf").string()) {
        fs::create_directories(folder);
        std::ofstream(folder / "odbcinst.ini", std::ios::trunc)
            << "[FreeTDS]\nDescription = FreeTDS ODBC driver for SQL Server\nDriver = "
            << driverLibrary << "\n";
        std::ofstream(folder / "freetds.conf", std::ios::trunc).flush();
        std::ofstream ini(folder / "odbc.ini", std::ios::trunc);
        for (const OdbcDataSource& source : sources) {
            ini << '[' << source.name << "]\n";
            for (const auto& [key, value] : source.keys) ini << key << " = " << value << '\n';
            ini << '\n';
        }
    }

  private:
    ScopedEnv sysIni_;
    ScopedEnv userIni_;
    ScopedEnv freetdsConf_;
};

}  // namespace testsupport
