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
std::string PeerPath(const fs::path& path);

// The folder of the ini files that the driver manager of a Windows test program
// reads: the one it was started with. Empty when none was given.
fs::path StartedIniFolder();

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
int ElfWidthOf(const fs::path& file);

// Why a driver of the host (`driver`, its host path) cannot be reached from this
// program, or an empty text; `remedy` says what to do when the file is missing or of
// another width than the program. On Linux the build makes or finds the drivers, so
// nothing is checked. Every reason starts with the same words, by which the test
// command counts a suite as skipped rather than passed.
std::string HostDriverUnavailable(const std::string& driver, const std::string& remedy);

// The data source that plays a SQL Server database with the test driver `driver`:
// the login it accepts, and its journal (<folder>/<name>.journal) and catalogue state
// (<folder>/<name>.state), so that the database outlives a connection.
OdbcDataSource SqlServerPeerOf(const std::string& driver, const std::string& name,
                               const fs::path& folder, const std::string& user,
                               const std::string& password);

// Why the test driver `driver` cannot be reached from this program, or an empty text.
std::string TestDriverUnavailable(const std::string& driver);

#ifdef TALMO_TEST_ODBC_DRIVER
// The same for the test driver of the suite's build (TALMO_TEST_ODBC_DRIVER, a compile
// definition of the suites that reach it).
inline OdbcDataSource SqlServerPeer(const std::string& name, const fs::path& folder,
                                    const std::string& user, const std::string& password) {
    return SqlServerPeerOf(TALMO_TEST_ODBC_DRIVER, name, folder, user, password);
}
inline std::string OdbcPeerUnavailable() { return TestDriverUnavailable(TALMO_TEST_ODBC_DRIVER); }
#endif

// A data-source name not used before in this process. The driver manager caches
// what it reads of odbc.ini for the whole process, keyed by the section name, so
// each configuration a test writes needs a name of its own.
std::string FreshSourceName(const std::string& stem);

// The files are read by the host's driver manager: line ends are LF on every host.
void WriteOdbcIni(const fs::path& folder, const std::vector<OdbcDataSource>& sources);

// Writes the ini files and points the driver manager at them while it lives. On
// Windows they go to the folder that the program was started with, whatever `folder`
// says, as only that one reaches the driver manager; each configuration still needs
// data-source names of its own.
class OdbcIni {
  public:
    OdbcIni(const fs::path& folder, const std::vector<OdbcDataSource>& sources);

  private:
    std::optional<ScopedEnv> sysIni_;
    std::optional<ScopedEnv> userIni_;
};

// What a journal holds, in the order received: each statement's text, and each
// transaction event as its line without the line end ("-- autocommit off",
// "-- commit", "-- rollback", "-- autocommit on"). A statement was written as
// "-- statement <bytes>\n", its text and "\n".
std::vector<std::string> ReadJournal(const fs::path& path);

}  // namespace testsupport
