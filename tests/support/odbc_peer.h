// ODBC data sources for tests and the demo: odbc.ini and odbcinst.ini written into
// a folder of their own, found by the driver manager through ODBCSYSINI and ODBCINI
// (never /etc or the home folder), and the journal of the driver that plays SQL
// Server (tests/odbc_driver).
//
// The Windows test programs reach that driver under Wine only: Wine's odbc32 loads
// the host's unixODBC into the program's process, and the driver is a library of
// the Linux build (TALMO_TEST_ODBC_DRIVER names it by its Unix path). That unixODBC
// reads ODBCSYSINI and ODBCINI from the Unix environment that the process was
// started with; a variable set inside the program does not reach it. So there the
// test command gives the folder (tests/database/CMakeLists.txt), OdbcIni writes the
// ini files into it, and the paths inside them are Unix names (wine_paths.h), while
// the tests read journals and states by their Windows names.
#pragma once

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/per_host.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wine_paths.h"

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

// A file of a test's folder as the driver manager and its drivers name it.
inline std::string PeerPath(const fs::path& path) {
    return UnixPathOf(path).value_or(path.string());
}

// The folder of the ini files that the driver manager of a Windows test program
// reads: the one it was started with. Empty when none was given.
inline fs::path StartedIniFolder() {
    const char* folder = std::getenv("ODBCSYSINI");
    if (!folder || !*folder) return {};
    return WindowsPathOf(folder).value_or(fs::path());
}

// The width of the program, as the host's libraries must match it: Wine's odbc32 of a
// 32-bit program loads the i386 unixODBC, which loads i386 drivers only.
inline constexpr bool kProgramIs32Bit = sizeof(void*) == 4;
inline const char* ProgramWidth() { return kProgramIs32Bit ? "32-bit" : "64-bit"; }
// The host's driver manager that Wine's odbc32 of this program loads.
inline const char* HostDriverManager() {
    return kProgramIs32Bit ? "/usr/lib/i386-linux-gnu/libodbc.so.2"
                           : "/usr/lib/x86_64-linux-gnu/libodbc.so.2";
}

// The width of an ELF library: 32 or 64, or 0 when the file is none.
inline int ElfWidthOf(const fs::path& file) {
    static constexpr char kMagic[] = {'\x7f', 'E', 'L', 'F'};
    char header[5] = {};
    std::ifstream(file, std::ios::binary).read(header, sizeof header);
    if (std::memcmp(header, kMagic, sizeof kMagic) != 0) return 0;
    return header[4] == 1 ? 32 : header[4] == 2 ? 64 : 0;
}

// Why a driver of the host (`driver`, its host path) cannot be reached from this
// program, or an empty text; `remedy` says what to do when the file is missing or of
// another width than the program. On Linux the build makes or finds the drivers, so
// nothing is checked. Every reason starts with the same words, by which the test
// command counts a suite as skipped rather than passed.
inline std::string HostDriverUnavailable(const std::string& driver, const std::string& remedy) {
    if (!kWindowsHost) return {};
    const std::string why = "host ODBC driver unreachable: ";
    if (!RunningUnderWine())
        return why + "the host's drivers are reached through Wine's odbc32 only";
    const char* sysIni = std::getenv("ODBCSYSINI");
    const char* userIni = std::getenv("ODBCINI");
    if (!sysIni || !userIni || std::string(userIni) != std::string(sysIni) + "/odbc.ini")
        return why +
               "the program must be started with ODBCSYSINI=<folder> and "
               "ODBCINI=<folder>/odbc.ini (ctest gives them)";
    std::error_code error;
    const fs::path folder = StartedIniFolder();
    if (!folder.empty()) fs::create_directories(folder, error);
    if (folder.empty() || error) return why + "the folder " + sysIni + " cannot be made";
    const std::optional<fs::path> manager = WindowsPathOf(HostDriverManager());
    if (!manager || !fs::exists(*manager, error))
        return why + "no " + ProgramWidth() + " driver manager for Wine's odbc32 (" +
               HostDriverManager() + ", package " +
               (kProgramIs32Bit ? "libodbc2:i386" : "libodbc2") + ")";
    const std::optional<fs::path> file = WindowsPathOf(driver);
    if (!file || !fs::exists(*file, error)) return why + driver + " does not exist: " + remedy;
    const int width = ElfWidthOf(*file);
    if (width != (kProgramIs32Bit ? 32 : 64))
        return why + driver + " is " + (width ? std::to_string(width) + "-bit" : "no library") +
               ", this program needs a " + ProgramWidth() + " one: " + remedy;
    return {};
}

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
        .Set("Journal", PeerPath(folder / (name + ".journal")))
        .Set("State", PeerPath(folder / (name + ".state")));
    return source;
}

// Why the test driver cannot be reached from this program, or an empty text.
inline std::string OdbcPeerUnavailable() {
    return HostDriverUnavailable(
        TALMO_TEST_ODBC_DRIVER,
        kProgramIs32Bit
            ? "the Linux build makes the i386 one (tests/i386/libtalmo_test_odbc.so) where "
              "gcc-multilib and unixodbc-dev:i386 are installed (tools/setup installs them "
              "where 32-bit code runs), or name one with -DTALMO_HOST_TEST_ODBC_DRIVER=<path>"
            : "build the Linux one first (cmake --preset debug && cmake --build --preset "
              "debug), or name it with -DTALMO_HOST_TEST_ODBC_DRIVER=<path>");
}
#endif

// A data-source name not used before in this process. The driver manager caches
// what it reads of odbc.ini for the whole process, keyed by the section name, so
// each configuration a test writes needs a name of its own.
inline std::string FreshSourceName(const std::string& stem) {
    static int serial = 0;
    return stem + std::to_string(++serial);
}

// The files are read by the host's driver manager: line ends are LF on every host.
inline void WriteOdbcIni(const fs::path& folder, const std::vector<OdbcDataSource>& sources) {
    fs::create_directories(folder);
    std::ofstream(folder / "odbcinst.ini", std::ios::binary | std::ios::trunc).flush();
    std::ofstream ini(folder / "odbc.ini", std::ios::binary | std::ios::trunc);
    for (const OdbcDataSource& source : sources) {
        ini << '[' << source.name << "]\n";
        for (const auto& [key, value] : source.keys) ini << key << " = " << value << '\n';
        ini << '\n';
    }
}

// Writes the ini files and points the driver manager at them while it lives. On
// Windows they go to the folder that the program was started with, whatever `folder`
// says, as only that one reaches the driver manager; each configuration still needs
// data-source names of its own.
class OdbcIni {
  public:
    OdbcIni(const fs::path& folder, const std::vector<OdbcDataSource>& sources) {
        if (kWindowsHost) {
            const fs::path started = StartedIniFolder();
            WriteOdbcIni(started.empty() ? folder : started, sources);
            return;
        }
        sysIni_.emplace("ODBCSYSINI", folder.string());
        userIni_.emplace("ODBCINI", (folder / "odbc.ini").string());
        WriteOdbcIni(folder, sources);
    }

  private:
    std::optional<ScopedEnv> sysIni_;
    std::optional<ScopedEnv> userIni_;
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
