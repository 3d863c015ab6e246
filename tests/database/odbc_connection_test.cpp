// The connection, the statement runner and their diagnostic lines, against the
// test driver loaded by the real driver manager. The same on both hosts: through
// Wine's odbc32, the host's unixODBC gives a Windows program the same records, its
// "[unixODBC]" prefix and its ODBC 2 SQLSTATEs included.
#include "database/odbc_connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "log/progress_log.h"
#include "log/stop_request.h"
#include "tests/support/odbc_peer.h"

namespace {

using testsupport::OdbcDataSource;
using testsupport::OdbcIni;
using testsupport::SqlServerPeer;
using testsupport::TempDir;
namespace fs = std::filesystem;

class OdbcConnection : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const std::string why = testsupport::OdbcPeerUnavailable(); !why.empty())
            GTEST_SKIP() << why;
    }
    // A peer with extra keys, under a name of its own; returns the name.
    std::string Configure(const std::vector<std::pair<std::string, std::string>>& extra) {
        const std::string name = testsupport::FreshSourceName("talmo");
        OdbcDataSource source = SqlServerPeer(name, dir_.path(), "sa", "secret");
        for (const auto& [key, value] : extra) source.Set(key, value);
        ini_.reset();
        ini_.emplace(dir_.path() / name, std::vector<OdbcDataSource>{source});
        return name;
    }

    std::string Log() const { return log_.Text(); }
    std::vector<std::string> Journal(const std::string& dsn) const {
        return testsupport::ReadJournal(dir_.path() / (dsn + ".journal"));
    }
    // Waits (20 seconds at most) until the journal holds more than `entries` entries.
    void AwaitJournal(const std::string& dsn, std::size_t entries) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Journal(dsn).size() <= entries && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    TempDir dir_;
    std::optional<OdbcIni> ini_;
    ProgressLog log_;
    const StopRequest stop_{};
    DatabaseConnection database_{{log_, stop_}};
};

TEST_F(OdbcConnection, ConnectionRecords) {
    const std::string info1 = "[TalmoTest][SQL Server]Changed database context to 'talmo'.";
    const std::string info2 = "[TalmoTest][SQL Server]Changed language setting to us_english.";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> keys;
        const char* password;
        bool connected;
        std::string log;
        bool registered = true;  // else the name is not in odbc.ini
    } cases[] = {
        {"clean connect writes nothing", {}, "secret", true, ""},
        {"two informational records",
         {{"ConnectInfo1", "01000|5701|" + info1}, {"ConnectInfo2", "01000|5703|" + info2}},
         "secret",
         true,
         "Connect Successful:01000:5701:[unixODBC]" + info1 + "[69]\r\n" +
             "Connect Successful:01000:5703:[unixODBC]" + info2 + "[72]\r\n"},
        {"wrong password",
         {},
         "wrong",
         false,
         "SQLConnect() Failed:28000:18456:[unixODBC][TalmoTest][SQL Server]Login failed for "
         "user 'sa'.[60]\r\n"},
        {"empty password passed as empty",
         {},
         "",
         false,
         "SQLConnect() Failed:28000:18456:[unixODBC][TalmoTest][SQL Server]Login failed for "
         "user 'sa'.[60]\r\n"},
        {"two records of a failed connection",
         {{"ConnectError1", "08001|17|first %s 100%"}, {"ConnectError2", "01S00|0|second"}},
         "secret",
         false,
         "SQLConnect() Failed:08001:17:[unixODBC]first %s 100%[23]\r\n"
         "SQLConnect() Failed:01S00:0:[unixODBC]second[16]\r\n"},
        // What a program sees of a data source made for the other word size, among others.
        {"data source not found",
         {},
         "secret",
         false,
         "SQLConnect() Failed:IM002:0:[unixODBC][Driver Manager]Data source name not found and "
         "no default driver specified[84]\r\n",
         false},
    };
    for (const Case& c : cases) {
        const std::string dsn = Configure(c.keys) + (c.registered ? "" : "_unknown");
        ProgressLog progress;
        DatabaseConnection database({progress, stop_});
        EXPECT_EQ(database.Connect(dsn.c_str(), "sa", c.password), c.connected) << c.name;
        EXPECT_EQ(progress.Text(), c.log) << c.name;
    }
}

TEST_F(OdbcConnection, StatementRecords) {
    const std::string longMessage(300, 'm');
    const std::string dsn = Configure({{"Fail1", "two records"},
                                       {"Fail1.Record1", "42000|50000|100% done, %s and %d kept"},
                                       {"Fail1.Record2", "HY000|7|second"},
                                       {"Fail2", "long message"},
                                       {"Fail2.Record1", "42000|1|" + longMessage},
                                       {"Info1", "informs"},
                                       {"Info1.Record1", "01000|0|just so you know"}});
    ASSERT_TRUE(database_.Connect(dsn.c_str(), "sa", "secret"));

    EXPECT_EQ(database_.ExecuteStatement("select 1 -- informs"), 0);
    EXPECT_EQ(Log(), "") << "informational records of a successful statement stay unread";

    EXPECT_EQ(database_.ExecuteStatement("select 'two records'"), -1);
    // ODBC 2 applications see ODBC 2 SQLSTATEs: 42000 arrives as 37000, HY000 as
    // S1000. The lines follow the manager's order, which puts the HY000 record first.
    const std::string twoRecords =
        "SQL [Failed]:S1000:7:second[6]\r\n"
        "SQL [Failed]:37000:50000:100% done, %s and %d kept[25]\r\n";
    EXPECT_EQ(Log(), twoRecords);

    EXPECT_EQ(database_.ExecuteStatement("select 'long message'"), -1);
    EXPECT_EQ(Log(),
              twoRecords + "SQL [Failed]:37000:1:" + longMessage.substr(0, 253) + "[300]\r\n");
}

// A statement handle handed over with a note is a handle all the same.
TEST_F(OdbcConnection, StatementHandleWithInformationIsUsed) {
    const std::string dsn = Configure({{"AllocInfo1", "01000|0|statement handle noted"}});
    ASSERT_TRUE(database_.Connect(dsn.c_str(), "sa", "secret"));
    EXPECT_EQ(database_.ExecuteStatement("select 1"), 0);
    EXPECT_EQ(database_.ExecuteStatement("drop procedure  missing"), -1);
    EXPECT_EQ(Log(),
              "SQL [Failed]:S0002:3701:[TalmoTest][SQL Server]Cannot drop the procedure 'missing', "
              "because it does not exist or you do not have permission.[116]\r\n");
    EXPECT_EQ(testsupport::ReadJournal(dir_.path() / (dsn + ".journal")),
              (std::vector<std::string>{"select 1", "drop procedure  missing"}));
}

TEST_F(OdbcConnection, SecondConnectionShowsOnlyItsOwnRecords) {
    const std::string dsn = Configure({{"ConnectInfo1", "01000|5701|context"}});
    ASSERT_TRUE(database_.Connect(dsn.c_str(), "sa", "secret"));
    EXPECT_EQ(database_.ExecuteStatement("drop procedure  missing"), -1);
    const std::string first = Log();
    ASSERT_NE(first.find("SQL [Failed]:S0002:3701:"), std::string::npos) << first;

    ASSERT_TRUE(database_.Connect(dsn.c_str(), "sa", "secret"));
    EXPECT_EQ(Log().substr(first.size()),
              "Connect Successful:01000:5701:[unixODBC]context[17]\r\n");
}

// The connection owns its handles: a statement's handle goes as the next statement
// begins or the connection ends, never kept until the disconnect, and however the
// connection ends (closed, or its object gone) it disconnects.
TEST_F(OdbcConnection, EachStatementHandleIsFreedAndEveryConnectionEndsWithADisconnect) {
    struct Case {
        const char* name;
        std::function<void(DatabaseConnection&)> use;  // on the connected connection
        bool closeByHand;
        std::vector<std::string> journal;
    } cases[] = {
        {"two statements, then closed",
         [](DatabaseConnection& database) {
             EXPECT_EQ(database.ExecuteStatement("select 1"), 0);
             EXPECT_EQ(database.ExecuteStatement("drop procedure  missing"), -1);
         },
         true,
         {"select 1", "-- free statement", "drop procedure  missing", "-- free statement",
          "-- disconnect"}},
        {"a statement, then the connection's end",
         [](DatabaseConnection& database) { EXPECT_EQ(database.ExecuteStatement("select 1"), 0); },
         false,
         {"select 1", "-- free statement", "-- disconnect"}},
        {"no statement", [](DatabaseConnection&) {}, false, {"-- disconnect"}},
    };
    for (const Case& c : cases) {
        const std::string dsn = Configure({{"JournalHandles", "yes"}});
        {
            DatabaseConnection database({log_, stop_});
            ASSERT_TRUE(database.Connect(dsn.c_str(), "sa", "secret")) << c.name;
            c.use(database);
            if (c.closeByHand) {
                database.Close();
                EXPECT_EQ(Journal(dsn), c.journal) << c.name << ": closed";
            }
        }
        EXPECT_EQ(Journal(dsn), c.journal) << c.name;
    }
    // A login that failed leaves no connection to end.
    const std::string dsn = Configure({{"JournalHandles", "yes"}});
    {
        DatabaseConnection database({log_, stop_});
        EXPECT_FALSE(database.Connect(dsn.c_str(), "sa", "wrong"));
    }
    EXPECT_TRUE(Journal(dsn).empty());
}

// A stop reaches the statement of the connection that its own pass has open, never that
// of another: the statement that another stop request's cancel comes to runs on.
TEST_F(OdbcConnection, AStopCancelsTheStatementOfItsOwnConnectionOnly) {
    const fs::path letGo = dir_.path() / "let-go";
    const std::string dsn = Configure({{"Delay1", "select 'slow'"},
                                       {"Delay1.Milliseconds", "60000"},
                                       {"Delay1.Until", testsupport::PeerPath(letGo)}});
    ASSERT_TRUE(database_.Connect(dsn.c_str(), "sa", "secret"));
    ProgressLog otherLog;
    const StopRequest otherStop;
    DatabaseConnection other({otherLog, otherStop});
    ASSERT_TRUE(other.Connect(dsn.c_str(), "sa", "secret"));
    struct Case {
        const char* name;
        const StopRequest& stop;  // whose cancel comes while the statement waits
        int result;
    } cases[] = {
        {"another pass's stop", otherStop, 0},
        {"its own pass's stop", stop_, -1},
    };
    for (const Case& c : cases) {
        std::error_code ignored;
        fs::remove(letGo, ignored);
        const std::size_t received = Journal(dsn).size();
        std::thread stopper([&] {
            AwaitJournal(dsn, received);  // the statement waits in the database now
            c.stop.CancelStatement();
            testsupport::WriteFile(letGo, "");  // a statement not cancelled ends now
        });
        const int result = database_.ExecuteStatement("select 'slow'");
        stopper.join();
        EXPECT_EQ(result, c.result) << c.name;
    }
    EXPECT_EQ(Log(), "SQL [Failed]:S1008:0:[TalmoTest][SQL Server]Operation canceled[41]\r\n");
    EXPECT_EQ(otherLog.Text(), "");
}

}  // namespace
