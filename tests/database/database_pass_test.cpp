// The database pass of a component against the test driver that plays SQL Server:
// the log letter for letter, the statements the database receives, the text files.
// The same on both hosts: on Windows through Wine's odbc32 to the host's driver
// manager, which answers an ODBC 2 program as it does on Linux. The tests on
// DatabasePassOnPeer and OwnCatalogueOnPeer run again through FreeTDS on Linux.
#include <algorithm>
#include <chrono>
#include <iterator>
#include <thread>

#include "run/update_run.h"
#include "tests/database/database_pass_fixture.h"
#include "tests/support/check_line.h"
#include "tests/support/hostile_targets.h"

namespace {

using namespace dbtest;

TEST_P(DatabasePassOnPeer, FirstUpdateOfSystemAndManager) {
    const std::string sys = NewName("system"), mgr = NewName("manager");
    Register({Peer(sys), Peer(mgr)});
    Install(System, sys, "secret");
    Install(Manager, mgr, "secret");

    ASSERT_TRUE(UpdateComponentDatabase({log_, stop_}, System)) << Log();
    const std::string systemLog =
        Opening("SYSTEM", sys) + "** Updating Stored Procedures **\r\n" +
        Line("sp_SaveAnsweredQuestion.sql", "102") + "Internal Name: save_answered_question \r\n" +
        MissingDrop("save_answered_question") + Line("sp_SaveComponent.sql", "103") +
        "Internal Name: save_component \r\n" + MissingDrop("save_component") +
        Line("sp_SearchSavedAssessments.sql", "109") +
        Line("sp_getSummarySystemSensitivity.sql", "110");
    EXPECT_EQ(Log(), systemLog);

    ASSERT_TRUE(UpdateComponentDatabase({log_, stop_}, Manager)) << Log();
    EXPECT_EQ(
        Log().substr(systemLog.size()),
        Opening("MANAGER", mgr) + "** Updating Stored Procedures **\r\n" +
            Line("sp_SaveAnsweredQuestion.sql", "102") +
            "Internal Name: save_answered_question \r\n" + MissingDrop("save_answered_question") +
            Line("sp_SaveComponent.sql", "103") + "Internal Name: save_component \r\n" +
            MissingDrop("save_component") + Line("sp_SearchSavedAssessments.sql", "109") +
            "Internal Name: search_saved_assessments \r\n" +
            MissingDrop("search_saved_assessments") +
            Line("sp_getSummarySystemSensitivity.sql", "110") +
            "Internal Name: get_system_sensitivity \r\n" + MissingDrop("get_system_sensitivity"));

    Statements systemSent = kSchema, managerSent = kSchema;
    for (const auto& s :
         {Refresh("save_answered_question", 102, false), Refresh("save_component", 103, false)}) {
        systemSent.insert(systemSent.end(), s.begin(), s.end());
        managerSent.insert(managerSent.end(), s.begin(), s.end());
    }
    for (const auto& s : {Refresh("search_saved_assessments", 109, false),
                          Refresh("get_system_sensitivity", 110, false)})
        managerSent.insert(managerSent.end(), s.begin(), s.end());
    EXPECT_EQ(Journal(sys), systemSent);
    EXPECT_EQ(Journal(mgr), managerSent);

    const struct {
        ComponentKind kind;
        const char* file;
        UINT id;
        bool written;
    } files[] = {{System, "sp_SaveAnsweredQuestion.sql", 102, true},
                 {System, "sp_SaveComponent.sql", 103, true},
                 {System, "sp_SearchSavedAssessments.sql", 109, false},
                 {System, "sp_getSummarySystemSensitivity.sql", 110, false},
                 {Manager, "sp_SaveAnsweredQuestion.sql", 102, true},
                 {Manager, "sp_SaveComponent.sql", 103, true},
                 {Manager, "sp_SearchSavedAssessments.sql", 109, true},
                 {Manager, "sp_getSummarySystemSensitivity.sql", 110, true}};
    for (const auto& f : files) {
        const fs::path path = SqlFile(f.kind, f.file);
        ASSERT_EQ(fs::exists(path), f.written) << path;
        if (f.written) {
            EXPECT_EQ(ReadFile(path), WithCrLf(Text(f.id))) << path;
        }
        EXPECT_FALSE(fs::exists(path.string() + ".bak")) << path;
    }
    EXPECT_TRUE(Database(mgr).HasProcedure("get_system_sensitivity"));
    EXPECT_FALSE(Database(mgr).HasConstraint("conn_components", "asID14"));
}

TEST_P(DatabasePassOnPeer, SecondUpdateLogsFailedDropsAndGoesOn) {
    const std::string sys = NewName("system"), mgr = NewName("manager");
    Register({Peer(sys), Peer(mgr)});
    Install(System, sys, "secret");
    Install(Manager, mgr, "secret");
    ASSERT_TRUE(UpdateComponentDatabase({log_, stop_}, System)) << Log();
    ASSERT_TRUE(UpdateComponentDatabase({log_, stop_}, Manager)) << Log();
    const std::string firstLog = Log();
    const std::size_t firstSystemJournal = Journal(sys).size();
    const std::size_t firstManagerJournal = Journal(mgr).size();

    // An old backup stays as it is; a file without one is moved to its ".bak" name.
    WriteFile(SqlFile(System, "sp_SaveAnsweredQuestion.sql.bak"), "backup of an older update");
    WriteFile(SqlFile(System, "sp_SaveComponent.sql"), "edited by hand\r\n");

    ASSERT_TRUE(UpdateComponentDatabase({log_, stop_}, System)) << Log();
    ASSERT_TRUE(UpdateComponentDatabase({log_, stop_}, Manager)) << Log();
    const std::string updated =
        FailedConstraintDrop("asID9") + FailedConstraintDrop("asID14") +
        "** Updating Stored Procedures **\r\n" + Line("sp_SaveAnsweredQuestion.sql", "102") +
        "Internal Name: save_answered_question \r\n" + Line("sp_SaveComponent.sql", "103") +
        "Internal Name: save_component \r\n" + Line("sp_SearchSavedAssessments.sql", "109");
    EXPECT_EQ(Log().substr(firstLog.size()), Opening("SYSTEM", sys) + updated +
                                                 Line("sp_getSummarySystemSensitivity.sql", "110") +
                                                 Opening("MANAGER", mgr) + updated +
                                                 "Internal Name: search_saved_assessments \r\n" +
                                                 Line("sp_getSummarySystemSensitivity.sql", "110") +
                                                 "Internal Name: get_system_sensitivity \r\n");

    // Every procedure is there now: each is swapped in a transaction of its own.
    Statements systemSent = Journal(sys), managerSent = Journal(mgr);
    systemSent.erase(systemSent.begin(),
                     systemSent.begin() + static_cast<std::ptrdiff_t>(firstSystemJournal));
    managerSent.erase(managerSent.begin(),
                      managerSent.begin() + static_cast<std::ptrdiff_t>(firstManagerJournal));
    Statements expected = kSchema;
    for (const auto& s :
         {Refresh("save_answered_question", 102, true), Refresh("save_component", 103, true)})
        expected.insert(expected.end(), s.begin(), s.end());
    EXPECT_EQ(systemSent, expected);
    for (const auto& s : {Refresh("search_saved_assessments", 109, true),
                          Refresh("get_system_sensitivity", 110, true)})
        expected.insert(expected.end(), s.begin(), s.end());
    EXPECT_EQ(managerSent, expected);

    EXPECT_EQ(ReadFile(SqlFile(System, "sp_SaveAnsweredQuestion.sql.bak")),
              "backup of an older update");
    EXPECT_EQ(ReadFile(SqlFile(System, "sp_SaveComponent.sql.bak")), "edited by hand\r\n");
    EXPECT_EQ(ReadFile(SqlFile(System, "sp_SaveAnsweredQuestion.sql")), WithCrLf(Text(102)));
    EXPECT_EQ(ReadFile(SqlFile(System, "sp_SaveComponent.sql")), WithCrLf(Text(103)));
}

TEST_F(DatabasePass, WithoutSqlFolderSchemaIsAppliedThenTheFirstProcedureFails) {
    const std::string sys = NewName("system");
    Register({Peer(sys)});
    Install(System, sys, "secret", /*sqlFolder=*/false);

    EXPECT_FALSE(UpdateComponentDatabase({log_, stop_}, System));
    EXPECT_EQ(Log(),
              Opening("SYSTEM", sys) + "** Updating Stored Procedures **\r\n" +
                  Line("sp_SaveAnsweredQuestion.sql", "102") +
                  "Internal Name: save_answered_question \r\n" +
                  FailureBlock("FATAL ERRORL: Can't open file for the stored procedure.... "));
    EXPECT_EQ(Journal(sys), kSchema);
    EXPECT_FALSE(fs::exists(Base(System) / "sql"));
}

TEST_P(DatabasePassOnPeer, SettingsAndConnectionFailuresStopThePass) {
    const std::string sys = NewName("system");
    Register({Peer(sys)});

    EXPECT_FALSE(UpdateComponentDatabase({log_, stop_}, System));
    EXPECT_EQ(Log(), Banner("SYSTEM") + FailureBlock("Error Opening password File"));

    ProgressLog progress;
    Install(System, sys, "wrong password");
    EXPECT_FALSE(UpdateComponentDatabase({progress, stop_}, System));
    EXPECT_EQ(progress.Text(), Opening("SYSTEM", sys) + FailedLogin("talmo") +
                                   FailureBlock("Error Opening Database"));
    EXPECT_TRUE(Journal(sys).empty());
}

TEST_P(DatabasePassOnPeer, FailedCreateStopsAndKeepsThePreviousProcedure) {
    const std::string sys = NewName("system");
    OdbcDataSource peer = Peer(sys);
    peer.Set("Procedures", "save_answered_question,save_component")
        .Set("Fail1", "create procedure save_component")
        .Set("Fail1.Record1", Scripted("42000", 156, "Incorrect syntax near 'as'."));
    Register({peer});
    Install(System, sys, "secret");

    EXPECT_FALSE(UpdateComponentDatabase({log_, stop_}, System));
    const std::string log = Log();
    const std::string tail = Line("sp_SaveComponent.sql", "103") +
                             "Internal Name: save_component \r\n" +
                             Failed("37000", 156, "Incorrect syntax near 'as'.") +
                             FailureBlock("Weird: Unable to add a new procedure... STOP\n");
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail) << log;
    const Statements sent = Journal(sys);
    ASSERT_GE(sent.size(), 5u);
    EXPECT_EQ(Statements(sent.end() - 5, sent.end()),
              (Statements{"-- autocommit off", "drop procedure  save_component", Text(103),
                          "-- rollback", "-- autocommit on"}));
    EXPECT_TRUE(Database(sys).HasProcedure("save_component"));
    EXPECT_TRUE(Database(sys).HasProcedure("save_answered_question"));
    EXPECT_EQ(ReadFile(SqlFile(System, "sp_SaveComponent.sql")), WithCrLf(Text(103)));
}

TEST_F(OwnCatalogue, EmptyProcedureListEndsThePass) {
    Use({{300, " alter table components ALTER COLUMN assessment_obj TEXT"}});
    const std::string sys = NewName("system");
    Register({Peer(sys)});
    Install(System, sys, "secret");

    EXPECT_TRUE(UpdateComponentDatabase({log_, stop_}, System));
    EXPECT_EQ(Log(), Opening("SYSTEM", sys) + "** Updating Stored Procedures **\r\n");
    EXPECT_EQ(Journal(sys), Statements{" alter table components ALTER COLUMN assessment_obj TEXT"});
}

TEST_F(OwnCatalogue, TextWithoutCreateProcedureKeepsTheSavedFile) {
    Use({{120, "/*\nUpdated Stored Procedure 2.00 \n*/\nCREATE PROCEDURE shouting as select 1\n"}});
    const std::string sys = Connect();
    WriteFile(SqlFile(System, "sp_Saved.sql"), "the text in use");

    EXPECT_EQ(Refresh("sp_Saved.sql", 120), -1);
    EXPECT_EQ(Log(), FailureBlock("INTERNAL ERROR::: This is not a stored procedure\n"));
    EXPECT_EQ(ReadFile(SqlFile(System, "sp_Saved.sql")), "the text in use");
    EXPECT_FALSE(fs::exists(SqlFile(System, "sp_Saved.sql.bak")));
    EXPECT_TRUE(Journal(sys).empty());
}

TEST_F(OwnCatalogue, ProcedureNamesOfAnyLengthAreKeptWhole) {
    const std::string longName(200, 'n');
    const std::string text110 = "/*\nUpdated Stored Procedure 2.00 \n*/create procedure " +
                                longName + "(@a int) as select 1\n";
    const std::string atEnd = "create procedure";
    Use({{120, text110}, {121, atEnd}});
    const std::string sys = Connect();

    EXPECT_EQ(Refresh("sp_Long.sql", 120), 0) << Log();
    EXPECT_EQ(Journal(sys), Swap(longName, text110, false));
    EXPECT_EQ(Log(), "Internal Name: " + longName + " \r\n" + MissingDrop(longName));

    // The keyword at the very end of a text: the name is empty, nothing is read past it.
    EXPECT_EQ(Refresh("sp_End.sql", 121), -1);
    const Statements sent = Journal(sys);
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(Statements(sent.end() - 3, sent.end()),
              (Statements{atEnd, "-- rollback", "-- autocommit on"}));
    EXPECT_EQ(ReadFile(SqlFile(System, "sp_End.sql")), atEnd);
}

// The drop and the create of a procedure on each answer of the database: the
// result, the log, what the database received, and whether the procedure is there.
TEST_P(OwnCatalogueOnPeer, ProcedureSwapTakesEffectWholeOrNotAtAll) {
    const std::string text = "create procedure kept as select 1\n";
    Use({{120, text}});
    const std::string drop = "drop procedure  kept";
    const Keys failCreate = {
        {"Fail1", "create procedure kept"},
        {"Fail1.Record1", Scripted("42000", 156, "Incorrect syntax near 'as'.")}};
    const Keys noManualCommit = {
        {"AutocommitOffError1",
         "HYC00|0|" + kConstraintPrefix + "Optional feature not implemented"},
        {"AutocommitOffError2", "01000|0|" + kConstraintPrefix + "Transactions are off."}};
    Keys noManualCommitFailCreate = noManualCommit;
    noManualCommitFailCreate.insert(noManualCommitFailCreate.end(), failCreate.begin(),
                                    failCreate.end());
    // ODBC 2 names HYC00 S1C00; the manager adds no prefix to these connection records.
    const std::string refused = Failed("S1C00", 0, "Optional feature not implemented") +
                                Failed("01000", 0, "Transactions are off.");
    const std::string badCreate = Failed("37000", 156, "Incorrect syntax near 'as'.");
    const std::string stop = FailureBlock("Weird: Unable to add a new procedure... STOP\n");
    // FreeTDS takes the SQLSTATE from its own table of message numbers, which gives a
    // deadlock (1205) the class's 42000, handed to an ODBC 2 program as 37000.
    const char* deadlock = peer_ == PeerKind::FreeTds ? "37000" : "40001";
    const Statements rolledBack = {"-- autocommit off", drop, text, "-- rollback",
                                   "-- autocommit on"};
    const Statements oneByOne = {drop, text};

    const struct {
        const char* name;
        Keys keys;
        bool existed;
        int result;
        std::string log;  // after "Internal Name: kept \r\n"
        Statements sent;
        bool present;
        // The test server takes every BEGIN: a driver that refuses manual commit is
        // the test driver's to play.
        bool testDriverOnly = false;
    } cases[] = {
        {"replaced and committed", {}, true, 0, "", Swap("kept", text, true), true},
        {"new: the failed drop ends the transaction",
         {},
         false,
         0,
         MissingDrop("kept"),
         Swap("kept", text, false),
         true},
        {"failed create rolled back", failCreate, true, -1, badCreate + stop, rolledBack, true},
        // Rolled back explicitly: a driver that commits when automatic commit comes
        // back on, as ODBC allows, is told to (the test server has no such key: FreeTDS
        // sends a rollback there), and must find nothing left to commit.
        {"failed commit rolled back",
         {{"CommitError1", Scripted("40001", 1205, "Deadlocked.")}, {"AutocommitOnCommits", "yes"}},
         true,
         -1,
         Failed(deadlock, 1205, "Deadlocked.") + stop,
         rolledBack,
         true},
        {"no manual commit: one by one", noManualCommit, true, 0, refused, oneByOne, true, true},
        // The log names the procedure that is now missing.
        {"no manual commit: a failed create leaves it dropped", noManualCommitFailCreate, true, -1,
         refused + badCreate +
             "MISSING: the procedure kept was dropped and could not be created again; the next "
             "update creates it\r\n" +
             stop,
         oneByOne, false, true},
        // Nothing was dropped: nothing is missing that was there.
        {"no manual commit: new, and its create fails", noManualCommitFailCreate, false, -1,
         refused + MissingDrop("kept") + badCreate + stop, oneByOne, false, true},
    };
    for (const auto& c : cases) {
        if (c.testDriverOnly && peer_ != PeerKind::TestDriver) continue;
        Keys keys = c.keys;
        if (c.existed) keys.emplace_back("Procedures", "kept");
        const std::string sys = Connect(keys);
        const std::size_t before = Log().size();
        EXPECT_EQ(Refresh("sp_Kept.sql", 120), c.result) << c.name;
        EXPECT_EQ(Log().substr(before), "Internal Name: kept \r\n" + c.log) << c.name;
        EXPECT_EQ(Journal(sys), c.sent) << c.name;
        EXPECT_EQ(Committed(sys, c.existed ? "kept" : "").HasProcedure("kept"), c.present)
            << c.name;
        database_.reset();
    }
}

TEST_P(OwnCatalogueOnPeer, DisconnectInsideATransactionRollsItBack) {
    const std::string sys = Connect({{"Procedures", "kept"}});
    const Transaction transaction(*database_);
    ASSERT_TRUE(transaction.Begun());
    ASSERT_EQ(database_->ExecuteStatement("drop procedure  kept"), 0);
    database_->Close();
    EXPECT_EQ(AwaitJournal(sys, 3),
              (Statements{"-- autocommit off", "drop procedure  kept", "-- rollback"}));
    EXPECT_TRUE(Committed(sys, "kept").HasProcedure("kept"));
    EXPECT_EQ(Log(), "");
}

// The saved text is the text as the runtime's text mode writes it on Windows: each LF
// becomes CR LF, a CR LF already there becomes CR CR LF, and nothing else changes.
TEST_P(OwnCatalogueOnPeer, SavedTextIsWrittenAsInTextMode) {
    const struct {
        const char* name;
        std::string text;
        std::string saved;
    } cases[] = {
        {"LF line ends", "create procedure p1 as\nselect 1\n",
         "create procedure p1 as\r\nselect 1\r\n"},
        {"CR LF already", "create procedure p2 as\r\nselect 2",
         "create procedure p2 as\r\r\nselect 2"},
        {"lone CR, Ctrl-Z and 8-bit characters", "create procedure p3 as select '\r\x1a\xe9\xff'",
         "create procedure p3 as select '\r\x1a\xe9\xff'"},
    };
    std::map<UINT, std::string> texts;
    for (UINT id = 0; id < std::size(cases); ++id) texts[120 + id] = cases[id].text;
    Use(texts);
    const std::string sys = Connect();
    for (UINT id = 0; id < std::size(cases); ++id) {
        const auto& c = cases[id];
        const std::string file = "sp_Text" + std::to_string(id) + ".sql";
        EXPECT_EQ(Refresh(file.c_str(), 120 + id), 0) << c.name;
        EXPECT_EQ(ReadFile(SqlFile(System, file.c_str())), c.saved) << c.name;
    }
    // The database receives the text as the catalogue holds it (through FreeTDS, its
    // 8-bit characters as ISO 8859-1 ones).
    const Statements sent = Journal(sys);
    for (const auto& c : cases)
        EXPECT_NE(std::find(sent.begin(), sent.end(), AsJournalled(c.text)), sent.end()) << c.name;
}

// Each hostile text file, saved or refused as the pre-flight check says just before.
TEST_F(OwnCatalogue, HostileTextFilesLoseNothing) {
    const std::string text = "create procedure saved as select 1\n";
    Use({{120, text}});
    const std::string sys = Connect();
    const fs::path file = SqlFile(System, "sp_Saved.sql");
    const fs::path backup = file.string() + ".bak";
    const fs::path outside = data_.path() / "elsewhere" / "outside.txt";
    for (const testsupport::HostileTarget& c : testsupport::HostileTargets()) {
        SCOPED_TRACE(c.name);
        testsupport::RemoveTree(file.parent_path());
        const auto before = testsupport::Plant(c, file, backup, outside);
        for (int run = 1; run <= c.runs; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            const std::size_t received = Journal(sys).size();
            const std::string foreseen = testsupport::CheckLineFor(System, "sql\\", "sp_Saved.sql");
            const auto target = testsupport::StateOf(file), kept = testsupport::StateOf(backup);
            ProgressLog progress;
            DatabaseConnection database({progress, stop_});
            ASSERT_TRUE(database.Connect(sys.c_str(), "talmo", "secret"));
            EXPECT_EQ(
                RefreshStoredProcedure({progress, stop_}, database, System, "sp_Saved.sql", 120),
                c.replaced ? 0 : -1);
            testsupport::ExpectAsTheCheckSaid(foreseen, c.replaced, target, kept, backup);
            // A file that cannot be saved leaves the database untouched.
            if (!c.replaced) {
                EXPECT_EQ(progress.Text(),
                          "Internal Name: saved \r\n" +
                              FailureBlock(
                                  "FATAL ERRORL: Can't open file for the stored procedure.... "));
                EXPECT_EQ(Journal(sys).size(), received);
            }
        }
        testsupport::ExpectAfter(c, before, file, backup, outside, WithCrLf(text));
    }
}

// A statement that takes its time (a big table's column alteration) runs to its end:
// the update sets no timeout, and neither driver brings one of its own to a statement.
TEST_P(DatabasePassOnPeer, SlowStatementRunsToItsEnd) {
    const std::string sys = NewName("system");
    OdbcDataSource peer = Peer(sys);
    peer.Set("Procedures", "save_answered_question,save_component")
        .Set("Delay1", "ALTER COLUMN")
        .Set("Delay1.Milliseconds", "1500");
    Register({peer});
    Install(System, sys, "secret");

    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(UpdateComponentDatabase({log_, stop_}, System)) << Log();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_EQ(Log(), Opening("SYSTEM", sys) + "** Updating Stored Procedures **\r\n" +
                         Line("sp_SaveAnsweredQuestion.sql", "102") +
                         "Internal Name: save_answered_question \r\n" +
                         Line("sp_SaveComponent.sql", "103") +
                         "Internal Name: save_component \r\n" +
                         Line("sp_SearchSavedAssessments.sql", "109") +
                         Line("sp_getSummarySystemSensitivity.sql", "110"));
    Statements sent = kSchema;
    for (const auto& s :
         {Refresh("save_answered_question", 102, true), Refresh("save_component", 103, true)})
        sent.insert(sent.end(), s.begin(), s.end());
    EXPECT_EQ(Journal(sys), sent);
}

// A stop asked for from another thread while a statement waits (as a schema change
// blocked by another session's lock does): the statement is cancelled, its transaction
// rolled back, and the pass ends there without beginning anything more. What was
// done before stays done; the procedure being swapped stays as it was.
TEST_P(DatabasePassOnPeer, StopCancelsTheWaitingStatementAndBeginsNothingMore) {
    const std::string cancelled = Failed(
        "S1008", 0, peer_ == PeerKind::FreeTds ? "Operation was cancelled" : "Operation canceled");
    const std::string procedures =
        "** Updating Stored Procedures **\r\n" + Line("sp_SaveAnsweredQuestion.sql", "102") +
        "Internal Name: save_answered_question \r\n" + Line("sp_SaveComponent.sql", "103") +
        "Internal Name: save_component \r\n";
    Statements firstSwapped = kSchema;
    for (const std::string& s : Refresh("save_answered_question", 102, true))
        firstSwapped.push_back(s);
    auto plus = [](Statements statements, const Statements& more) {
        statements.insert(statements.end(), more.begin(), more.end());
        return statements;
    };
    const std::string drop = "drop procedure  save_component";
    const struct {
        const char* name;
        const char* slow;  // the statement that waits
        std::string log;   // after the pass's opening lines
        Statements sent;
        bool textSaved;  // sql\sp_SaveComponent.sql written anew
    } cases[] = {
        {"schema statement", "ALTER COLUMN", cancelled, kSchema, false},
        {"drop in the swap's transaction", "drop procedure  save_component", procedures + cancelled,
         plus(firstSwapped, {"-- autocommit off", drop, "-- rollback", "-- autocommit on"}), true},
        {"create in the swap's transaction", "create procedure save_component",
         procedures + cancelled + FailureBlock("Weird: Unable to add a new procedure... STOP\n"),
         plus(firstSwapped,
              {"-- autocommit off", drop, Text(103), "-- rollback", "-- autocommit on"}),
         true},
    };
    for (const auto& c : cases) {
        testsupport::RemoveTree(Base(System) / "sql");
        const std::string sys = NewName("system");
        OdbcDataSource peer = Peer(sys);
        peer.Set("Procedures", "save_answered_question,save_component")
            .Set("Delay1", c.slow)
            .Set("Delay1.Milliseconds", "60000");
        Register({peer});
        Install(System, sys, "secret");

        ProgressLog progress;
        StopRequest stop;
        std::thread stopper([&] {
            // Once the database has the slow statement, which then waits.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            for (bool seen = false; !seen && std::chrono::steady_clock::now() < deadline;) {
                for (const std::string& entry : Journal(sys))
                    seen |= entry.find(c.slow) != std::string::npos;
                if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            RequestStop(stop, "stopped by the test");
        });
        const bool completed = UpdateComponentDatabase({progress, stop}, System);
        stopper.join();
        EXPECT_FALSE(completed) << c.name;
        EXPECT_EQ(progress.Text(), Opening("SYSTEM", sys) + c.log) << c.name;
        EXPECT_EQ(AwaitJournal(sys, c.sent.size()), c.sent) << c.name;
        EXPECT_TRUE(Database(sys).HasProcedure("save_component")) << c.name;
        EXPECT_TRUE(Database(sys).HasProcedure("save_answered_question")) << c.name;
        EXPECT_FALSE(Database(sys).HasConstraint("conn_components", "asID14")) << c.name;
        EXPECT_EQ(fs::exists(SqlFile(System, "sp_SaveComponent.sql")), c.textSaved) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Peers, DatabasePassOnPeer, ::testing::ValuesIn(PeerKinds()), PeerTestName);
INSTANTIATE_TEST_SUITE_P(Peers, OwnCatalogueOnPeer, ::testing::ValuesIn(PeerKinds()), PeerTestName);

}  // namespace
