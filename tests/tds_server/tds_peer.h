// The TDS test server (tests/tds_server/tds_server.py) as a peer for tests that
// reach it through the FreeTDS ODBC driver: the server's record, its databases, and
// the ini files that point unixODBC and FreeTDS at them (ODBCSYSINI, ODBCINI and
// FREETDSCONF, never /etc or the home folder).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

    // True when something accepts connections at the port: a record left by a server
    // that has gone names a dead one.
    bool Listening() const {
        if (port <= 0 || port > 65535) return false;
        const int sock = socket(AF_INET, SOCK_STREAM, 0);
        if (sock < 0) return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool connected =
            connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        close(sock);
        return connected;
    }
};

#ifdef TALMO_TDS_SERVER_SCRIPT
// The server of this test program: the one that CTest started for the run, named by
// the record in TALMO_TDS_SERVER_RECORD or else by the build's record
// (TALMO_TDS_SERVER_RECORD at compile time); when that names no running server (the
// program run by hand), one started for this process and stopped when it ends. A port
// of 0 when none could be had.
inline const TdsServer& SharedTdsServer() {
    struct Own {
        TempDir folder;
        fs::path record;
        TdsServer server;
        Own() {
            std::string given;
            if (const char* named = std::getenv("TALMO_TDS_SERVER_RECORD")) given = named;
#ifdef TALMO_TDS_SERVER_RECORD
            if (given.empty()) given = TALMO_TDS_SERVER_RECORD;
#endif
            if (!given.empty() && fs::exists(given)) {
                server = TdsServer::FromRecord(given);
                if (server.Listening()) return;
            }
            record = folder.path() / "record";
            if (Run("start") == 0) server = TdsServer::FromRecord(record);
        }
        ~Own() {
            if (!record.empty()) Run("stop");
        }
        int Run(const char* action) const {
            const std::string command = std::string("python3 -B '") + TALMO_TDS_SERVER_SCRIPT +
                                        "' " + action + " '" + record.string() + "'";
            return std::system(command.c_str());
        }
    };
    static const Own own;
    return own.server;
}
#endif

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
// connection keys are FreeTDS's. `driver` names the driver: by default "FreeTDS", as
// odbcinst.ini registers it (FreeTdsIni), or the library itself. The source keeps the
// peer's name.
inline OdbcDataSource ThroughFreeTds(const OdbcDataSource& peer, const TdsServer& server,
                                     const std::string& tdsVersion,
                                     const std::string& driver = "FreeTDS") {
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
    source.Set("Driver", driver)
        .Set("Server", "127.0.0.1")
        .Set("Port", std::to_string(server.port))
        .Set("Database", database)
        .Set("TDS_Version", tdsVersion);
    for (const auto& [key, value] : peer.keys)
        if (IsFreeTdsKey(key) && key != "Driver") source.Set(key, value);
    return source;
}

// odbcinst.ini with the FreeTDS driver, odbc.ini with the given sources and a
// freetds.conf (empty unless given), written into a folder and named to the driver
// manager and to FreeTDS while this object lives.
class FreeTdsIni {
  public:
    FreeTdsIni(const fs::path& folder, const std::vector<OdbcDataSource>& sources,
               const std::string& driverLibrary, const std::string& freetdsConf = "")
        : sysIni_("ODBCSYSINI", folder.string()),
          userIni_("ODBCINI", (folder / "odbc.ini").string()),
          freetdsConf_("FREETDSCONF", (folder / "freetds.conf").string()) {
        fs::create_directories(folder);
        std::ofstream(folder / "odbcinst.ini", std::ios::trunc)
            << "[FreeTDS]\nDescription = FreeTDS ODBC driver for SQL Server\nDriver = "
            << driverLibrary << "\n";
        std::ofstream(folder / "freetds.conf", std::ios::trunc) << freetdsConf;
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
