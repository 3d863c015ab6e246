// The update run's fixture, for the run's own suite (tests/run, the engine alone) and
// the console's (tests/updater, the run started with Start): a Talmo installation under
// a temporary WINEPREFIX, the test driver that plays SQL Server, and the log that a
// whole run writes, spelt out.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "installation/install_locations.h"
#include "resources/store.h"
#include "resources/updatetalmo/module.h"
#include "tests/odbc_driver/catalogue.h"
#include "tests/support/fixture_installation.h"
#include "tests/support/odbc_peer.h"
#include "tests/support/temp_dir.h"

namespace runtest {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;
using Statements = std::vector<std::string>;

inline std::string Blob(const char* name) {
    Payload payload;
    if (FindPayload(&UpdateTalmoResources(), name, &payload) != PayloadStatus::Found) return {};
    return std::string(reinterpret_cast<const char*>(payload.data), payload.size);
}

inline std::string Text(UINT id) { return std::string(UpdateTalmoResources().Text(id)); }

// ---- The log, written out ----------------------------------------------------------

inline const std::string kRule = "---------------------------------------------------\r\n";

inline std::string DatabaseOpening(const char* padded, const std::string& dsn) {
    return "\r\n" + kRule + "*** Updating " + padded + " Database ***\r\n" + kRule + "DSN: " + dsn +
           " UID: talmo\r\nConnecting to Database \r\n";
}

inline std::string ProcedureLine(const char* file, const char* id) {
    return std::string("Procedure: ") + file + " Location  " + id + " \r\n";
}

// A procedure refreshed on a database that already has it: the drop succeeds.
inline std::string Refreshed(const char* file, const char* id, const char* name) {
    return ProcedureLine(file, id) + "Internal Name: " + name + " \r\n";
}

// A diagnostic line: the message and its length in brackets.
inline std::string Diagnostic(const std::string& prefix, const std::string& message) {
    return prefix + message + "[" + std::to_string(message.size()) + "]\r\n";
}

// A procedure refreshed on a database that does not have it yet.
inline std::string RefreshedNew(const char* file, const char* id, const std::string& name) {
    return ProcedureLine(file, id) + "Internal Name: " + name + " \r\n" +
           Diagnostic("SQL [Failed]:S0002:3701:",
                      "[TalmoTest][SQL Server]Cannot drop the procedure '" + name +
                          "', because it does not exist or you do not have permission.") +
           "Weird: Unable to delete old procedure... continuing\n";
}

inline std::string FilesHeading(const char* name) {
    return "\r\n" + kRule + "*** Updating Talmo " + name + " files ***\r\n" + kRule;
}

inline std::string Row(const char* target, const char* payload) {
    return std::string("F  (") + target + ")(" + payload + ")\r\nU (" + target + ") (" + payload +
           ")(" + std::to_string(Blob(payload).size()) + ")\r\n";
}

inline std::string SystemFiles() {
    return FilesHeading("SYSTEM") + Row("TALMOSystem.bat", "TALMOSYSTEM") +
           Row("images\\SplashScreen.jpg", "SSPLASH") + Row("talmo.jar", "TALMO") +
           Row("..\\sfc.jar", "SFC") + Row("..\\symbeans.jar", "SYMBEANS") +
           Row("..\\xercesImpl.jar", "XERCESIMPL") + Row("..\\xmlParserAPIs.jar", "XMLAPI") +
           Row("..\\Reports\\SystemID(S)_Report_Template.xlt", "SYS_IDS") +
           Row("..\\license.txt", "LICENSE") + Row("..\\UnInstall.exe", "UNINSTALL") +
           Row("..\\DbManager.exe", "DBMANAGER");
}

inline std::string ManagerFiles() {
    return FilesHeading("MANAGER") + Row("TALMOManager.bat", "TALMOMANAGER") +
           Row("images\\SplashScreen.jpg", "MSPLASH") + Row("talmo_admin.jar", "TALMOADMIN") +
           Row("..\\calendar.jar", "CALENDAR") + Row("..\\jdom.jar", "JDOM") +
           Row("..\\Compliance_Report_Template.xls", "COMPLY") +
           Row("..\\Reports\\Effort_Report_Template.xlt", "EFFORT") +
           Row("..\\Reports\\Detail_Report_Template.xlt", "DETAIL") +
           Row("..\\Reports\\SystemSummary_Report_Template.xlt", "SYS_SUM") +
           Row("..\\Reports\\OpenItems_Report_Template.xlt", "OPENQ") +
           Row("..\\Reports\\SystemID(M)_Report_Template.xlt", "SYS_ID");
}

// Both databases having every procedure already: each drop succeeds.
inline const char kAllProcedures[] =
    "save_answered_question,save_component,search_saved_assessments,get_system_sensitivity";

// The log of a whole run on System and Manager whose databases have kAllProcedures.
inline std::string SystemAndManagerLog(const std::string& sys, const std::string& mgr) {
    return DatabaseOpening("      SYSTEM", sys) + "** Updating Stored Procedures **\r\n" +
           Refreshed("sp_SaveAnsweredQuestion.sql", "102", "save_answered_question") +
           Refreshed("sp_SaveComponent.sql", "103", "save_component") +
           ProcedureLine("sp_SearchSavedAssessments.sql", "109") +
           ProcedureLine("sp_getSummarySystemSensitivity.sql", "110") +
           DatabaseOpening("     MANAGER", mgr) + "** Updating Stored Procedures **\r\n" +
           Refreshed("sp_SaveAnsweredQuestion.sql", "102", "save_answered_question") +
           Refreshed("sp_SaveComponent.sql", "103", "save_component") +
           Refreshed("sp_SearchSavedAssessments.sql", "109", "search_saved_assessments") +
           Refreshed("sp_getSummarySystemSensitivity.sql", "110", "get_system_sensitivity") +
           SystemFiles() + ManagerFiles();
}

inline const std::string kBanner =
    "\r\n*************************************\r\n"
    "UPDATE PROCESS COMPLETED SUCCESSFULLY\r\n"
    "*************************************\r\n";

inline const Statements kSchema = {" alter table component_criticality drop constraint asID9",
                                   " alter table conn_components drop constraint asID14",
                                   " alter table components ALTER COLUMN assessment_obj TEXT"};

// ---- The installation --------------------------------------------------------------

class UpdateRunFixture : public ::testing::Test {
  public:  // the failure cases break the installation through these
    void SetUp() override { AfxSetResourceHandle(&UpdateTalmoResources()); }

    fs::path Talmo() const { return testsupport::InstallRoot(prefix_.path()); }
    fs::path Base(ComponentKind kind) const { return testsupport::ComponentFolder(Talmo(), kind); }

    // A component as Talmo installs it, with an older copy of its first file.
    void Install(ComponentKind kind, const std::string& dsn) {
        const std::string login = "qor.data.username=talmo\r\nqor.data.password=secret\r\n";
        if (kind == System) {
            WriteFile(Base(kind) / "qor.conf", "qor.data.dsn=" + dsn + "\r\n" + login);
            WriteFile(Base(kind) / "TALMOSystem.bat", "old system batch\r\n");
        } else {
            WriteFile(Base(kind) / "admin.conf",
                      "qor.data.connstring=jdbc:odbc:" + dsn + "\r\n" + login);
            WriteFile(Base(kind) / "TALMOManager.bat", "old manager batch\r\n");
        }
        fs::create_directories(Base(kind) / "sql");
        fs::create_directories(Base(kind) / "images");
    }

    static std::string NewName(const char* stem) { return testsupport::FreshSourceName(stem); }
    void Register(const std::vector<testsupport::OdbcDataSource>& sources) {
        ini_.emplace(prefix_.path() / "odbc", sources);
    }
    testsupport::OdbcDataSource Peer(const std::string& name, const char* procedures = nullptr) {
        auto source = testsupport::SqlServerPeer(name, prefix_.path(), "talmo", "secret");
        if (procedures) source.Set("Procedures", procedures);
        return source;
    }
    Statements Journal(const std::string& dsn) const {
        return testsupport::ReadJournal(prefix_.path() / (dsn + ".journal"));
    }
    // The database as last committed; as its Procedures key made it before any commit.
    testdriver::Catalogue Database(const std::string& dsn,
                                   const std::vector<std::string>& fresh = {
                                       "save_answered_question", "save_component"}) const {
        testdriver::Catalogue catalogue;
        if (!catalogue.Load((prefix_.path() / (dsn + ".state")).string()))
            catalogue = testdriver::Catalogue::Fresh(fresh);
        return catalogue;
    }

    testsupport::TempDir prefix_;
    testsupport::ScopedEnv wine_{"WINEPREFIX", prefix_.path().string()};
    std::optional<testsupport::OdbcIni> ini_;
};

}  // namespace runtest
