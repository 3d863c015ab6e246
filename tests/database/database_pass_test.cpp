// The database pass of a component against the test driver that plays SQL Server:
// the log letter for letter, the statements the database receives, the text files.
#include <gtest/gtest.h>

#include <string>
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

Statements Refresh(const char* name, UINT id) {
    return {std::string("drop procedure  ") + name, Text(id)};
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
    for (const auto& s : {Refresh("save_answered_question", 102), Refresh("save_component", 103)}) {
        systemSent.insert(systemSent.end(), s.begin(), s.end());
        managerSent.insert(managerSent.end(), s.begin(), s.end());
    }
    for (const auto& s :
         {Refresh("search_saved_assessments", 109), Refresh("get_system_sensitivity", 110)})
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
    for (const auto& s : {Refresh("save_answered_question", 102), Refresh("save_component", 103)})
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

TEST_F(DatabasePass, FailedCreateStopsAndLeavesTheProcedureDropped) {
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
    EXPECT_EQ(Journal(sys).back(), Text(103));
    EXPECT_FALSE(Database(sys).HasProcedure("save_component"));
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
    std::string Connect() {
        const std::string sys = NewName("system");
        Register({Peer(sys)});
        Install(System, sys, "secret");
        EXPECT_TRUE(ConnectDatabase(&dlg_, sys.c_str(), "talmo", "secret"));
        return sys;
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
    EXPECT_EQ(Journal(sys), (Statements{"drop procedure  " + longName, text110}));
    EXPECT_EQ(Log(), "Internal Name: " + longName + " \r\n" + MissingDrop(longName));

    // The keyword at the very end of a text: the name is empty, nothing is read past it.
    EXPECT_EQ(RefreshStoredProcedure(&dlg_, System, "sp_End.sql", 121), -1);
    EXPECT_EQ(Journal(sys).back(), atEnd);
    EXPECT_EQ(ReadFile(SqlFile(System, "sp_End.sql")), atEnd);
}

}  // namespace
