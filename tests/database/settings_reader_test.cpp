// The settings reader on both hosts: on Windows the files are read by the runtime's
// own text mode (CR LF as LF, Ctrl-Z as the end), on Linux by the layer's.
#include <gtest/gtest.h>

#include <string>

#include "tests/database/settings_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Settings;
using testsupport::SettingsReader;
using testsupport::WriteFile;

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
        {"CR LF and no last line end", System, "qor.data.username=sa\r\nqor.data.password=pw", "",
         "sa", "pw"},
        {"a CR ends the value", System, "qor.data.password=ab\rcd\n", "", "", "ab"},
        {"Ctrl-Z ends the text", System, "qor.data.username=sa\r\n\x1aqor.data.password=pw\r\n", "",
         "sa", ""},
        {"System connstring is not the dsn", System,
         "qor.data.dsn=Mine\nqor.data.connstring=jdbc:odbc:Other\n", "Mine", "", ""},
        {"Manager ignores dsn", Manager, "qor.data.dsn=Ignored\nqor.data.username=adm\n", "", "adm",
         ""},
        {"Manager dsn after the last ':'", Manager, "qor.data.connstring=jdbc:odbc:ManagerData\n",
         "ManagerData", "", ""},
        {"connstring without ':' changes nothing", Manager,
         "qor.data.connstring=a:First\nqor.data.connstring=NoColon\n", "First", "", ""},
        {"connstring ending in ':'", Manager, "qor.data.connstring=jdbc:odbc:\n", "", "", ""},
        // A 150-character line: the first 127 characters are one piece, the rest another,
        // which counts as a line of its own when it holds a key and "=".
        {"long line read in pieces", System, "qor.data.password=" + p109 + "qor.data.dsn=Tail\n",
         "Tail", "", p109},
        {"long line rest without '='", System, "qor.data.password=" + p109 + std::string(23, 'r'),
         "", "", p109},
        // CR LF counts as one character of a piece: a 127-character line ends its piece,
        // and its line end is read as a piece of its own.
        {"line of a whole piece", System,
         "qor.data.password=" + p109 + "\r\nqor.data.username=u\r\n", "", "u", p109},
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
    for (ComponentKind kind : {System, Manager}) {
        Settings s = Read(kind, std::nullopt);
        EXPECT_TRUE(s.failed) << "missing file";
        EXPECT_EQ(s.dsn + s.user + s.password + s.log, "") << "missing file";
    }
    // A folder in the file's place cannot be opened as a file either.
    for (ComponentKind kind : {System, Manager}) {
        fs::create_directories(SettingsFile(kind));
        Settings s = ReadAsItStands(kind);
        EXPECT_TRUE(s.failed) << "folder";
        EXPECT_EQ(s.dsn + s.user + s.password + s.log, "") << "folder";
    }
}

TEST_F(SettingsReader, ReadsTheComponentsOwnFile) {
    WriteFile(ComponentFolder(System) / "admin.conf", "qor.data.username=wrong\n");
    WriteFile(ComponentFolder(Manager) / "qor.conf", "qor.data.username=wrong\n");
    EXPECT_TRUE(ReadAsItStands(System).failed);
    EXPECT_TRUE(ReadAsItStands(Manager).failed);
}

}  // namespace
