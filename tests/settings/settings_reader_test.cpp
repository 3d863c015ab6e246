#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"
#include "updater/update_console_dlg.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;

struct Settings {
    bool failed;
    std::string dsn, user, password, log;
};

class SettingsReader : public ::testing::Test {
protected:
    // Writes the component's settings file (none when content is nullopt) and reads it.
    Settings Read(ComponentKind kind, const std::optional<std::string>& content) {
        const fs::path base = prefix_.path() / "drive_c/Program Files/VORNTALMO" /
                              (kind ? "TALMO Manager" : "TALMO System");
        fs::remove_all(base);
        if (content) WriteFile(base / (kind ? "admin.conf" : "qor.conf"), *content);
        char dsn[128], user[128], password[128];
        std::memset(dsn, 'X', sizeof dsn);  // outputs must be emptied, whatever they held
        std::memset(user, 'X', sizeof user);
        std::memset(password, 'X', sizeof password);
        CUpdateConsoleDlg dlg;
        bool failed = dlg.ReadConnectionSettings(kind, dsn, user, password);
        return {failed, dsn, user, password, dlg.LogText().str()};
    }

    TempDir prefix_;
    ScopedEnv env_{"WINEPREFIX", prefix_.path().string()};
};

TEST_F(SettingsReader, ReadsKeyValueLines) {
    const std::string p109(109, 'p');
    struct Case {
        const char* name;
        ComponentKind kind;
        std::string content;
        std::string dsn, user, password;
    } cases[] = {
        {"empty file", System, "", "", "", ""},
        {"all keys", System,
         "qor.data.username=sa\nqor.data.password=secret\nqor.data.dsn=TalmoData\n", "TalmoData",
         "sa", "secret"},
        {"keys must match whole and case", System,
         " qor.data.username=a\nqor.data.username =b\nQOR.DATA.USERNAME=c\nqor.data.user=d\n", "",
         "", ""},
        {"no '=' is ignored", System, "qor.data.username\ngarbage\n", "", "", ""},
        {"last one wins", System, "qor.data.dsn=First\nqor.data.dsn=Second\n", "Second", "", ""},
        {"value from the first '='", System, "qor.data.password=a=b==c\n", "", "", "a=b==c"},
        {"empty value", System, "qor.data.username=sa\nqor.data.username=\n", "", "", ""},
        {"trailing blanks kept", System, "qor.data.password= pw  \n", "", "", " pw  "},
        {"CR LF and no last line end", System, "qor.data.username=sa\r\nqor.data.password=pw",
         "", "sa", "pw"},
        {"a CR ends the value", System, "qor.data.password=ab\rcd\n", "", "", "ab"},
        {"System connstring is not the dsn", System,
         "qor.data.dsn=Mine\nqor.data.connstring=jdbc:odbc:Other\n", "Mine", "", ""},
        {"Manager ignores dsn", Manager, "qor.data.dsn=Ignored\nqor.data.username=adm\n", "",
         "adm", ""},
        {"Manager dsn after the last ':'", Manager, "qor.data.connstring=jdbc:odbc:ManagerData\n",
         "ManagerData", "", ""},
        {"connstring without ':' changes nothing", Manager,
         "qor.data.connstring=a:First\nqor.data.connstring=NoColon\n", "First", "", ""},
        {"connstring ending in ':'", Manager, "qor.data.connstring=jdbc:odbc:\n", "", "", ""},
        // A 150-character line: the first 127 characters are one piece, the rest another,
        // which counts as a line of its own when it holds a key and "=".
        {"long line read in pieces", System,
         "qor.data.password=" + p109 + "qor.data.dsn=Tail\n", "Tail", "", p109},
        {"long line rest without '='", System, "qor.data.password=" + p109 + std::string(23, 'r'),
         "", "", p109},
    };
    for (const Case& c : cases) {
        Settings s = Read(c.kind, c.content);
        EXPECT_FALSE(s.failed) << c.name;
        EXPECT_EQ(s.dsn, c.dsn) << c.name;
        EXPECT_EQ(s.user, c.user) << c.name;
        EXPECT_EQ(s.password, c.password) << c.name;
        EXPECT_EQ(s.log, "") << c.name;
    }
}

TEST_F(SettingsReader, UpgradesTheOldSystemDataSourceName) {
    struct Case {
        ComponentKind kind;
        std::string content;
        std::string dsn;
        bool upgraded;
    } cases[] = {
        {System, "qor.data.dsn=LocalServer\nqor.data.connstring=jdbc:odbc:QOR_Client_Data\n",
         "QOR_Client_Data", true},
        {System, "qor.data.connstring=x:y:QOR_Client_Data\r\nqor.data.dsn=LocalServer\r\n",
         "QOR_Client_Data", true},
        {System, "qor.data.dsn=LocalServer \nqor.data.connstring=jdbc:odbc:QOR_Client_Data\n",
         "LocalServer ", false},
        {System, "qor.data.dsn=LocalServer\nqor.data.connstring=jdbc:odbc:QOR_Client_Dat\n",
         "LocalServer", false},
        {System, "qor.data.dsn=LocalServer\nqor.data.connstring=jdbc:odbc:QOR_Client_Data1\n",
         "LocalServer", false},
        {System, "qor.data.dsn=localserver\nqor.data.connstring=jdbc:odbc:QOR_Client_Data\n",
         "localserver", false},
        {System, "qor.data.dsn=LocalServer\nqor.data.connstring=QOR_Client_Data\n", "LocalServer",
         false},
        // Manager never upgrades: its connstring tail is the data source itself.
        {Manager, "qor.data.connstring=jdbc:odbc:LocalServer\n", "LocalServer", false},
    };
    for (const Case& c : cases) {
        Settings s = Read(c.kind, c.content);
        EXPECT_FALSE(s.failed) << c.content;
        EXPECT_EQ(s.dsn, c.dsn) << c.content;
        // No line end: the pass's DSN line continues on the same line.
        EXPECT_EQ(s.log, c.upgraded ? "Attempting to use Upgrade for Version 2.0" : "")
            << c.content;
    }
}

TEST_F(SettingsReader, UnopenableFileFailsWithEmptyOutputs) {
    const fs::path root = prefix_.path() / "drive_c/Program Files/VORNTALMO";
    for (ComponentKind kind : {System, Manager}) {
        Settings s = Read(kind, std::nullopt);
        EXPECT_TRUE(s.failed) << "missing file";
        EXPECT_EQ(s.dsn + s.user + s.password + s.log, "") << "missing file";
    }
    // A folder in the file's place cannot be opened as a file either, and a FIFO is
    // refused rather than waited on for good.
    const fs::path system = root / "TALMO System/qor.conf", manager = root / "TALMO Manager/admin.conf";
    const struct {
        const char* name;
        void (*plant)(const fs::path&);
    } cases[] = {
        {"folder", [](const fs::path& p) { fs::create_directories(p); }},
        {"fifo", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
    };
    for (const auto& c : cases) {
        for (ComponentKind kind : {System, Manager}) {
            const fs::path& file = kind ? manager : system;
            fs::remove_all(file);
            c.plant(file);
            char dsn[128] = "X", user[128] = "X", password[128] = "X";
            CUpdateConsoleDlg dlg;
            EXPECT_TRUE(dlg.ReadConnectionSettings(kind, dsn, user, password)) << c.name;
            EXPECT_EQ(std::string(dsn) + user + password + dlg.LogText().str(), "") << c.name;
        }
    }
}

TEST_F(SettingsReader, ReadsTheComponentsOwnFile) {
    const fs::path root = prefix_.path() / "drive_c/Program Files/VORNTALMO";
    WriteFile(root / "TALMO System/admin.conf", "qor.data.username=wrong\n");
    WriteFile(root / "TALMO Manager/qor.conf", "qor.data.username=wrong\n");
    char dsn[128], user[128], password[128];
    CUpdateConsoleDlg dlg;
    EXPECT_TRUE(dlg.ReadConnectionSettings(System, dsn, user, password));
    EXPECT_TRUE(dlg.ReadConnectionSettings(Manager, dsn, user, password));
}

}  // namespace
