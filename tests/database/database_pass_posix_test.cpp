// The database pass where only Linux can stage the fault: links, FIFOs and read-only
// files at a procedure text's names, a disk that fills up, a client killed between
// the drop and the create.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/database/database_pass_fixture.h"
#include "tests/support/private_mount.h"

namespace {

using namespace dbtest;

TEST_F(OwnCatalogue, FullDiskKeepsTheSavedTextAndTheDatabase) {
    testsupport::PrivateTmpfs mount;
    // 16 KiB hold the two saved files but not a text of 30 000 characters.
    if (const std::string why = mount.Mount(Base(System) / "sql", "size=16k"); !why.empty())
        GTEST_SKIP() << why;
    const std::string text =
        "create procedure full_disk as select '" + std::string(30000, 'x') + "'\n";
    Use({{120, text}});
    const std::string sys = Connect();
    WriteFile(SqlFile(System, "sp_Full.sql"), "the text in use");
    WriteFile(SqlFile(System, "sp_Full.sql.bak"), "kept");

    EXPECT_EQ(Refresh("sp_Full.sql", 120), -1);
    EXPECT_EQ(Log(),
              "Internal Name: full_disk \r\n" +
                  FailureBlock("FATAL ERROR: Can't write the file for the stored procedure.... "));
    EXPECT_EQ(ReadFile(SqlFile(System, "sp_Full.sql")), "the text in use");
    EXPECT_EQ(ReadFile(SqlFile(System, "sp_Full.sql.bak")), "kept");
    EXPECT_EQ(std::distance(fs::directory_iterator(Base(System) / "sql"), fs::directory_iterator()),
              2);
    EXPECT_TRUE(Journal(sys).empty());
}

// A client killed between the drop and the create: the database keeps the previous
// procedure, and the next update swaps it.
TEST_F(OwnCatalogue, ClientKilledBetweenDropAndCreateLeavesThePreviousProcedure) {
    const std::string text = "create procedure kept as select 1\n";
    Use({{120, text}});
    const std::string sys = NewName("system");
    OdbcDataSource peer = Peer(sys);
    peer.Set("Procedures", "kept");
    // The same database under a second name whose create waits until it is killed.
    OdbcDataSource slow{NewName("slow"), peer.keys};
    slow.Set("Delay1", "create procedure kept").Set("Delay1.Milliseconds", "600000");
    Register({peer, slow});
    Install(System, sys, "secret");

    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        DatabaseConnection database({log_, stop_});
        if (database.Connect(slow.name.c_str(), "talmo", "secret"))
            (void)RefreshStoredProcedure({log_, stop_}, database, System, "sp_Kept.sql", 120);
        _exit(1);  // never reached while the create waits
    }
    const Statements inFlight = {"-- autocommit off", "drop procedure  kept", text};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    while (Journal(sys) != inFlight && std::chrono::steady_clock::now() < deadline &&
           waitpid(child, &status, WNOHANG) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    ASSERT_EQ(Journal(sys), inFlight) << "the child did not reach the create";
    ASSERT_TRUE(WIFSIGNALED(status));

    EXPECT_TRUE(Committed(sys, "kept").HasProcedure("kept"));
    DatabaseConnection database({log_, stop_});
    ASSERT_TRUE(database.Connect(sys.c_str(), "talmo", "secret"));
    EXPECT_EQ(RefreshStoredProcedure({log_, stop_}, database, System, "sp_Kept.sql", 120), 0)
        << Log();
    Statements sent = inFlight;
    for (const std::string& entry : Swap("kept", text, true)) sent.push_back(entry);
    EXPECT_EQ(Journal(sys), sent);
    EXPECT_TRUE(Committed(sys, "kept").HasProcedure("kept"));
}

}  // namespace