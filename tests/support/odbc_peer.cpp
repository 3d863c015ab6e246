// The ini files, the journal and the reachability of the host's drivers.
#include "tests/support/odbc_peer.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace testsupport {

std::string PeerPath(const fs::path& path) { return UnixPathOf(path).value_or(path.string()); }

fs::path StartedIniFolder() {
    const char* folder = std::getenv("ODBCSYSINI");
    if (!folder || !*folder) return {};
    return WindowsPathOf(folder).value_or(fs::path());
}

int ElfWidthOf(const fs::path& file) {
    static constexpr char kMagic[] = {'\x7f', 'E', 'L', 'F'};
    char header[5] = {};
    std::ifstream(file, std::ios::binary).read(header, sizeof header);
    if (std::memcmp(header, kMagic, sizeof kMagic) != 0) return 0;
    return header[4] == 1 ? 32 : header[4] == 2 ? 64 : 0;
}

std::string HostDriverUnavailable(const std::string& driver, const std::string& remedy) {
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

OdbcDataSource SqlServerPeerOf(const std::string& driver, const std::string& name,
                               const fs::path& folder, const std::string& user,
                               const std::string& password) {
    OdbcDataSource source{name, {}};
    source.Set("Driver", driver)
        .Set("User", user)
        .Set("Password", password)
        .Set("Journal", PeerPath(folder / (name + ".journal")))
        .Set("State", PeerPath(folder / (name + ".state")));
    return source;
}

std::string TestDriverUnavailable(const std::string& driver) {
    return HostDriverUnavailable(
        driver,
        kProgramIs32Bit
            ? "the Linux build makes the i386 one (tests/i386/libtalmo_test_odbc.so) where "
              "gcc-multilib and unixodbc-dev:i386 are installed (tools/setup installs them "
              "where 32-bit code runs), or name one with -DTALMO_HOST_TEST_ODBC_DRIVER=<path>"
            : "build the Linux one first (cmake --preset debug && cmake --build --preset "
              "debug), or name it with -DTALMO_HOST_TEST_ODBC_DRIVER=<path>");
}

std::string FreshSourceName(const std::string& stem) {
    static int serial = 0;
    return stem + std::to_string(++serial);
}

void WriteOdbcIni(const fs::path& folder, const std::vector<OdbcDataSource>& sources) {
    fs::create_directories(folder);
    std::ofstream(folder / "odbcinst.ini", std::ios::binary | std::ios::trunc).flush();
    std::ofstream ini(folder / "odbc.ini", std::ios::binary | std::ios::trunc);
    for (const OdbcDataSource& source : sources) {
        ini << '[' << source.name << "]\n";
        for (const auto& [key, value] : source.keys) ini << key << " = " << value << '\n';
        ini << '\n';
    }
}

OdbcIni::OdbcIni(const fs::path& folder, const std::vector<OdbcDataSource>& sources) {
    if (kWindowsHost) {
        const fs::path started = StartedIniFolder();
        WriteOdbcIni(started.empty() ? folder : started, sources);
        return;
    }
    sysIni_.emplace("ODBCSYSINI", folder.string());
    userIni_.emplace("ODBCINI", (folder / "odbc.ini").string());
    WriteOdbcIni(folder, sources);
}

std::vector<std::string> ReadJournal(const fs::path& path) {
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
