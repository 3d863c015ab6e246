// The database pass of a component against the test driver that plays SQL Server:
// the log letter for letter, the statements the database receives, the text files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "database/odbc_connection.h"
#include "database/procedure_refresh.h"
#include "resources/updatetalmo/module.h"
#include "tests/odbc_driver/catalogue.h"
#include "tests/support/hostile_targets.h"
#include "tests/support/odbc_peer.h"
#include "tests/support/private_mount.h"
#include "updater/update_console_dlg.h"

namespace {

namespace fs = std::filesystem;
using testsupport::OdbcDataSource;
using testsupport::OdbcIni;
using testsupport::ReadFile;
using testsupport::ReadJournal;
using testsupport::ScopedEnv;
using testsupport::SqlServerPeer;
using testsupport::TempDir;
using testsupport::WithCrLf;
using testsupport::WriteFile;
using Statements = std::vector<std::string>;
using Keys = std::vector<std::pair<std::string, std::string>>;

const std::string kRule = "---------------------------------------------------\r\n";
const std::string kConstraintPrefix = "[TalmoTest][SQL Server]";

std::string Banner(const char* name) {
    char line[64];
    std::snprintf(line, sizeof line, "*** Updating %12s Database ***\r\n", name);
    return "\r\n" + kRule + line + kRule;
}

// The pass's opening lines up to the connection attempt.
std::string Opening(const char* name, const std::string& dsn) {
    return Banner(name) + "DSN: " + dsn + " UID: talmo\r\nConnecting to Database \r\n";
}

// One diagnostic line of a statement as the test driver words it: at most 253
// characters of the message, then its full length.
std::string Failed(const char* state, int native, const std::string& message) {
    const std::string text = kConstraintPrefix + message;
    return "SQL [Failed]:" + std::string(state) + ":" + std::to_string(native) + ":" +
           text.substr(0, 253) + "[" + std::to_string(text.size()) + "]\r\n";
}

// A failed constraint drop: two records, as SQL Server gives them.
std::string FailedConstraintDrop(const std::string& name) {
    return Failed("37000", 3728, "'" + name + "' is not a constraint.") +
           Failed("37000", 3727, "Could not drop constraint. See previous errors.");
}

std::string Line(const char* file, const char* id) {
    return std::string("Procedure: ") + file + " Location  " + id + " \r\n";
}

// A drop of a procedure that the database does not have, and the pass going on.
std::string MissingDrop(const std::string& name) {
    return Failed("S0002", 3701,
                  "Cannot drop the procedure '" + name +
                      "', because it does not exist or you do not have permission.") +
           "Weird: Unable to delete old procedure... continuing\n";
}

std::string Report(const std::string& message) {
    return "\r\n\r\n" + message + "\r\n";
}

const Statements kSchema = {" alter table component_criticality drop constraint asID9",
                            " alter table conn_components drop constraint asID14",
                            " alter table components ALTER COLUMN assessment_obj TEXT"};

class DatabasePass : public ::testing::Test {
  protected:
    void SetUp() override { AfxSetResourceHandle(&UpdateTalmoResources()); }
    void TearDown() override { CloseDatabase(); }

    fs::path Base(ComponentKind kind) const {
        return prefix_.path() / "drive_c/Program Files/VORNTALMO" /
               (kind ? "TALMO Manager" : "TALMO System");
    }
    fs::path SqlFile(ComponentKind kind, const char* name) const {
        return Base(kind) / "sql" / name;
    }

    // Installs the component with settings that name `dsn`, and its "sql" folder.
    void Install(ComponentKind kind, const std::string& dsn, const std::string& password,
                 bool sqlFolder = true) {
        const std::string login = "qor.data.username=talmo\nqor.data.password=" + password + "\n";
        if (kind == System) {
            WriteFile(Base(kind) / "qor.conf", "qor.data.dsn=" + dsn + "\n" + login);
        } else {
            WriteFile(Base(kind) / "admin.conf",
                      "qor.data.connstring=jdbc:odbc:" + dsn + "\n" + login);
        }
        if (sqlFolder) fs::create_directories(Base(kind) / "sql");
    }

    static std::string NewName(const char* stem) { return testsupport::FreshSourceName(stem); }
    void Register(const std::vector<OdbcDataSource>& sources) {
        ini_.reset();
        ini_.emplace(prefix_.path() / "odbc", sources);
    }
    OdbcDataSource Peer(const std::string& name) {
        return SqlServerPeer(name, prefix_.path(), "talmo", "secret");
    }
    Statements Journal(const std::string& dsn) const {
        return ReadJournal(prefix_.path() / (dsn + ".journal"));
    }
    testdriver::Catalogue Database(const std::string& dsn) const {
        testdriver::Catalogue catalogue;
        EXPECT_TRUE(catalogue.Load((prefix_.path() / (dsn + ".state")).string()));
        return catalogue;
    }

    std::string Log() const { return dlg_.LogText().str(); }

    TempDir prefix_;
    ScopedEnv wine_{"WINEPREFIX", prefix_.path().string()};
    std::optional<OdbcIni> ini_;
    CUpdateConsoleDlg dlg_;
};

std::string Text(UINT id) {
    return std::string(UpdateTalmoResources().Text(id));
}

// What the database receives for one procedure. A drop that takes effect is one
// transaction with the create; a drop that fails (the procedure is new) ends its
// transaction, and the create runs with automatic commit.
Statements Swap(const std::string& name, const std::string& text, bool existed) {
    const std::string drop = "drop procedure  " + name;
    if (existed) return {"-- autocommit off", drop, text, "-- commit", "-- autocommit on"};
    return {"-- autocommit off", drop, "-- rollback", "-- autocommit on", text};
}

Statements Refresh(const char* name, UINT id, bool existed) {
    return Swap(name, Text(id), existed);
}

TEST_F(DatabasePass, FirstUpdateOfSystemAndManager) {
    const std::string sys = NewName("system"), mgr = NewName("manager");
    Register({Peer(sys), Peer(mgr)});
    Install(System, sys, "secret");
    Install(Manager, mgr, "secret");

    ASSERT_TRUE(dlg_.UpdateComponentDatabase(System)) << Log();
    const std::string systemLog =
        Opening("SYSTEM", sys) + "** Updating Stored Procedures **\r\n" +
        Line("sp_SaveAnsweredQuestion.sql", "102") + "Internal Name: save_answered_question \r\n" +
        MissingDrop("save_answered_question") + Line("sp_SaveComponent.sql", "103") +
        "Internal Name: save_component \r\n" + MissingDrop("save_component") +
        Line("sp_SearchSavedAssessments.sql", "109") +
        Line("sp_getSummarySystemSensitivity.sql", "110");
    EXPECT_EQ(Log(), systemLog);

    ASSERT_TRUE(dlg_.UpdateComponentDatabase(Manager)) << Log();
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

TEST_F(DatabasePass, SecondUpdateLogsFailedDropsAndGoesOn) {
    const std::string sys = NewName("system");
    Register({Peer(sys)});
    Install(System, sys, "secret");
    ASSERT_TRUE(dlg_.UpdateComponentDatabase(System)) << Log();
    const std::string firstLog = Log();
    const std::string firstJournalEnd = std::to_string(Journal(sys).size());

    // An old backup stays as it is; a file without one is moved to its ".bak" name.
    WriteFile(SqlFile(System, "sp_SaveAnsweredQuestion.sql.bak"), "backup of an older update");
    WriteFile(SqlFile(System, "sp_SaveComponent.sql"), "edited by hand\r\n");

    ASSERT_TRUE(dlg_.UpdateComponentDatabase(System)) << Log();
    EXPECT_EQ(
        Log().substr(firstLog.size()),
        Opening("SYSTEM", sys) + FailedConstraintDrop("asID9") + FailedConstraintDrop("asID14") +
            "** Updating Stored Procedures **\r\n" + Line("sp_SaveAnsweredQuestion.sql", "102") +
            "Internal Name: save_answered_question \r\n" + Line("sp_SaveComponent.sql", "103") +
            "Internal Name: save_component \r\n" + Line("sp_SearchSavedAssessments.sql", "109") +
            Line("sp_getSummarySystemSensitivity.sql", "110"));

    Statements second = Journal(sys);
    second.erase(second.begin(), second.begin() + std::stoi(firstJournalEnd));
    Statements expected = kSchema;
    for (const auto& s :
         {Refresh("save_answered_question", 102, true), Refresh("save_component", 103, true)})
        expected.insert(expected.end(), s.begin(), s.end());
    EXPECT_EQ(second, expected);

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

    EXPECT_FALSE(dlg_.UpdateComponentDatabase(System));
    EXPECT_EQ(Log(), Opening("SYSTEM", sys) + "** Updating Stored Procedures **\r\n" +
                         Line("sp_SaveAnsweredQuestion.sql", "102") +
                         "Internal Name: save_answered_question \r\n" +
                         Report("FATAL ERRORL: Can't open file for the stored procedure.... "));
    EXPECT_EQ(Journal(sys), kSchema);
    EXPECT_FALSE(fs::exists(Base(System) / "sql"));
}

TEST_F(DatabasePass, SettingsAndConnectionFailuresStopThePass) {
    const std::string sys = NewName("system");
    Register({Peer(sys)});

    EXPECT_FALSE(dlg_.UpdateComponentDatabase(System));
    EXPECT_EQ(Log(), Banner("SYSTEM") + Report("Error Opening password File"));

    CUpdateConsoleDlg dlg;
    Install(System, sys, "wrong password");
    EXPECT_FALSE(dlg.UpdateComponentDatabase(System));
    EXPECT_EQ(dlg.LogText().str(),
              Opening("SYSTEM", sys) +
                  "SQLConnect() Failed:28000:18456:[unixODBC][TalmoTest][SQL Server]Login "
                  "failed for user 'talmo'.[63]\r\n" +
                  Report("Error Opening Database"));
    EXPECT_TRUE(Journal(sys).empty());
}

TEST_F(DatabasePass, FailedCreateStopsAndKeepsThePreviousProcedure) {
    const std::string sys = NewName("system");
    OdbcDataSource peer = Peer(sys);
    peer.Set("Procedures", "save_answered_question,save_component")
        .Set("Fail1", "create procedure save_component")
        .Set("Fail1.Record1", "42000|156|" + kConstraintPrefix + "Incorrect syntax near 'as'.");
    Register({peer});
    Install(System, sys, "secret");

    EXPECT_FALSE(dlg_.UpdateComponentDatabase(System));
    const std::string log = Log();
    const std::string tail = Line("sp_SaveComponent.sql", "103") +
                             "Internal Name: save_component \r\n" +
                             Failed("37000", 156, "Incorrect syntax near 'as'.") +
                             Report("Weird: Unable to add a new procedure... STOP\n");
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

// Catalogues of this test's own for the cases that the shipped one cannot show.
class OwnCatalogue : public DatabasePass {
  protected:
    void Use(std::vector<CatalogueText> texts) {
        module_.emplace(std::move(texts), std::vector<ResourceBlob>{});
        AfxSetResourceHandle(&*module_);
    }
    // Connects to a new database with the driver keys given; returns its name.
    std::string Connect(const Keys& keys = {}) {
        const std::string sys = NewName("system");
        OdbcDataSource peer = Peer(sys);
        for (const auto& [key, value] : keys) peer.Set(key, value);
        Register({peer});
        Install(System, sys, "secret");
        EXPECT_TRUE(ConnectDatabase(&dlg_, sys.c_str(), "talmo", "secret"));
        return sys;
    }
    // The database as last committed: before any commit, as its Procedures key made it.
    testdriver::Catalogue Committed(const std::string& dsn, const std::string& procedure) const {
        testdriver::Catalogue catalogue;
        if (!catalogue.Load((prefix_.path() / (dsn + ".state")).string()))
            catalogue = testdriver::Catalogue::Fresh(procedure.empty() ? std::vector<std::string>{}
                                                                       : std::vector{procedure});
        return catalogue;
    }

    std::optional<ResourceModule> module_;
};

TEST_F(OwnCatalogue, EmptyProcedureListEndsThePass) {
    Use({{300, " alter table components ALTER COLUMN assessment_obj TEXT"}});
    const std::string sys = NewName("system");
    Register({Peer(sys)});
    Install(System, sys, "secret");

    EXPECT_TRUE(dlg_.UpdateComponentDatabase(System));
    EXPECT_EQ(Log(), Opening("SYSTEM", sys) + "** Updating Stored Procedures **\r\n");
    EXPECT_EQ(Journal(sys), Statements{" alter table components ALTER COLUMN assessment_obj TEXT"});
}

TEST_F(OwnCatalogue, TextWithoutCreateProcedureKeepsTheSavedFile) {
    Use({{120, "/*\nUpdated Stored Procedure 2.00 \n*/\nCREATE PROCEDURE shouting as select 1\n"}});
    const std::string sys = Connect();
    WriteFile(SqlFile(System, "sp_Saved.sql"), "the text in use");

    EXPECT_EQ(RefreshStoredProcedure(&dlg_, System, "sp_Saved.sql", 120), -1);
    EXPECT_EQ(Log(), Report("INTERNAL ERROR::: This is not a stored procedure\n"));
    EXPECT_EQ(ReadFile(SqlFile(System, "sp_Saved.sql")), "the text in use");
    EXPECT_FALSE(fs::exists(SqlFile(System, "sp_Saved.sql.bak")));
    EXPECT_TRUE(Journal(sys).empty());
}

TEST_F(OwnCatalogue, HostileTextFilesLoseNothing) {
    const std::string text = "create procedure saved as select 1\n";
    Use({{120, text}});
    const std::string sys = Connect();
    const fs::path file = SqlFile(System, "sp_Saved.sql");
    const fs::path backup = file.string() + ".bak";
    const fs::path outside = prefix_.path() / "elsewhere" / "outside.txt";
    for (const testsupport::HostileTarget& c : testsupport::HostileTargets()) {
        SCOPED_TRACE(c.name);
        fs::remove_all(file.parent_path());
        const auto before = testsupport::Plant(c, file, backup, outside);
        const std::size_t received = Journal(sys).size();
        CUpdateConsoleDlg dlg;
        EXPECT_EQ(RefreshStoredProcedure(&dlg, System, "sp_Saved.sql", 120), c.replaced ? 0 : -1);
        testsupport::ExpectAfter(c, before, file, backup, outside, WithCrLf(text));
        // A file that cannot be saved leaves the database untouched.
        if (!c.replaced) {
            EXPECT_EQ(dlg.LogText().str(),
                      "Internal Name: saved \r\n" +
                          Report("FATAL ERRORL: Can't open file for the stored procedure.... "));
            EXPECT_EQ(Journal(sys).size(), received);
        }
    }
}

TEST_F(OwnCatalogue, FullDiskKeepsTheSavedTextAndTheDatabase) {
    testsupport::PrivateTmpfs mount;
    // 16 KiB hold the two saved files but not a text of 30 000 characters.
    if (const std::string why = mount.Mount(Base(System) / "sql", "size=16k"); !why.empty())
        GTEST_SKIP() << why;
    const std::string text = "create procedure full_disk as select '" + std::string(30000, 'x') + "'\n";
    Use({{120, text}});
    const std::string sys = Connect();
    WriteFile(SqlFile(System, "sp_Full.sql"), "the text in use");
    WriteFile(SqlFile(System, "sp_Full.sql.bak"), "kept");

    EXPECT_EQ(RefreshStoredProcedure(&dlg_, System, "sp_Full.sql", 120), -1);
    EXPECT_EQ(Log(), "Internal Name: full_disk \r\n" +
                         Report("FATAL ERROR: Can't write the file for the stored procedure.... "));
    EXPECT_EQ(ReadFile(SqlFile(System, "sp_Full.sql")), "the text in use");
    EXPECT_EQ(ReadFile(SqlFile(System, "sp_Full.sql.bak")), "kept");
    EXPECT_EQ(std::distance(fs::directory_iterator(Base(System) / "sql"), fs::directory_iterator()), 2);
    EXPECT_TRUE(Journal(sys).empty());
}

TEST_F(OwnCatalogue, ProcedureNamesOfAnyLengthAreKeptWhole) {
    const std::string longName(200, 'n');
    const std::string text110 = "/*\nUpdated Stored Procedure 2.00 \n*/create procedure " +
                                longName + "(@a int) as select 1\n";
    const std::string atEnd = "create procedure";
    Use({{120, text110}, {121, atEnd}});
    const std::string sys = Connect();

    EXPECT_EQ(RefreshStoredProcedure(&dlg_, System, "sp_Long.sql", 120), 0) << Log();
    EXPECT_EQ(Journal(sys), Swap(longName, text110, false));
    EXPECT_EQ(Log(), "Internal Name: " + longName + " \r\n" + MissingDrop(longName));

    // The keyword at the very end of a text: the name is empty, nothing is read past it.
    EXPECT_EQ(RefreshStoredProcedure(&dlg_, System, "sp_End.sql", 121), -1);
    const Statements sent = Journal(sys);
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(Statements(sent.end() - 3, sent.end()),
              (Statements{atEnd, "-- rollback", "-- autocommit on"}));
    EXPECT_EQ(ReadFile(SqlFile(System, "sp_End.sql")), atEnd);
}

// The drop and the create of a procedure on each answer of the database: the
// result, the log, what the database received, and whether the procedure is there.
TEST_F(OwnCatalogue, ProcedureSwapTakesEffectWholeOrNotAtAll) {
    const std::string text = "create procedure kept as select 1\n";
    Use({{120, text}});
    const std::string drop = "drop procedure  kept";
    const Keys failCreate = {
        {"Fail1", "create procedure kept"},
        {"Fail1.Record1", "42000|156|" + kConstraintPrefix + "Incorrect syntax near 'as'."}};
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
    const std::string stop = Report("Weird: Unable to add a new procedure... STOP\n");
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
        {"failed commit rolled back",
         {{"CommitError1", "40001|1205|" + kConstraintPrefix + "Deadlocked."}},
         true,
         -1,
         Failed("40001", 1205, "Deadlocked.") + stop,
         rolledBack,
         true},
        {"no manual commit: one by one", noManualCommit, true, 0, refused, oneByOne, true},
        {"no manual commit: a failed create leaves it dropped", noManualCommitFailCreate, true, -1,
         refused + badCreate + stop, oneByOne, false},
    };
    for (const auto& c : cases) {
        Keys keys = c.keys;
        if (c.existed) keys.emplace_back("Procedures", "kept");
        const std::string sys = Connect(keys);
        const std::size_t before = Log().size();
        EXPECT_EQ(RefreshStoredProcedure(&dlg_, System, "sp_Kept.sql", 120), c.result) << c.name;
        EXPECT_EQ(Log().substr(before), "Internal Name: kept \r\n" + c.log) << c.name;
        EXPECT_EQ(Journal(sys), c.sent) << c.name;
        EXPECT_EQ(Committed(sys, c.existed ? "kept" : "").HasProcedure("kept"), c.present)
            << c.name;
        CloseDatabase();
    }
}

TEST_F(OwnCatalogue, DisconnectInsideATransactionRollsItBack) {
    const std::string sys = Connect({{"Procedures", "kept"}});
    ASSERT_TRUE(BeginTransaction(&dlg_));
    ASSERT_EQ(ExecuteStatement(&dlg_, "drop procedure  kept"), 0);
    CloseDatabase();
    EXPECT_EQ(Journal(sys),
              (Statements{"-- autocommit off", "drop procedure  kept", "-- rollback"}));
    EXPECT_TRUE(Committed(sys, "kept").HasProcedure("kept"));
    EXPECT_EQ(Log(), "");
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
        if (ConnectDatabase(&dlg_, slow.name.c_str(), "talmo", "secret"))
            (void)RefreshStoredProcedure(&dlg_, System, "sp_Kept.sql", 120);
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
    ASSERT_TRUE(ConnectDatabase(&dlg_, sys.c_str(), "talmo", "secret"));
    EXPECT_EQ(RefreshStoredProcedure(&dlg_, System, "sp_Kept.sql", 120), 0) << Log();
    Statements sent = inFlight;
    for (const std::string& entry : Swap("kept", text, true)) sent.push_back(entry);
    EXPECT_EQ(Journal(sys), sent);
    EXPECT_TRUE(Committed(sys, "kept").HasProcedure("kept"));
}

}  // namespace
