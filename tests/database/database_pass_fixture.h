// The database pass's fixture and the lines it is expected to write, for the tests
// that run on both hosts (database_pass_test.cpp) and those of Linux alone
// (database_pass_posix_test.cpp). The component folders are those of a Talmo made for
// the test (tests/support/fixture_installation.h): on Windows the machine's own
// "C:\Program Files\VORNTALMO". The databases are the test driver's, reached
// through the driver manager (on Windows, Wine's odbc32 and the host's unixODBC);
// their journals and states live in a folder of the test's own.
//
// On Linux the tests that make sense for a real driver run a second time through the
// FreeTDS driver, against the TDS test server (tests/tds_server) playing the same
// databases: a parameter of those tests (PeerKind), with the records worded as each
// driver words them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "database/odbc_connection.h"
#include "database/procedure_refresh.h"
#include "log/progress_log.h"
#include "log/stop_request.h"
#include "resources/store.h"
#include "resources/updatetalmo/module.h"
#include "tests/odbc_driver/catalogue.h"
#include "tests/support/failure_block.h"
#include "tests/support/fixture_installation.h"
#include "tests/support/odbc_peer.h"
#include "tests/support/test_store.h"

#ifdef TALMO_FREETDS_DRIVER
#include "tests/tds_server/tds_peer.h"
#endif

namespace dbtest {

namespace fs = std::filesystem;
using testsupport::FailureBlock;
using testsupport::OdbcDataSource;
using testsupport::OdbcIni;
using testsupport::ReadFile;
using testsupport::ReadJournal;
using testsupport::SqlServerPeer;
using testsupport::TempDir;
using testsupport::WithCrLf;
using testsupport::WriteFile;
using Statements = std::vector<std::string>;
using Keys = std::vector<std::pair<std::string, std::string>>;

inline const std::string kRule = "---------------------------------------------------\r\n";
inline const std::string kConstraintPrefix = "[TalmoTest][SQL Server]";

// The driver between the update and the database: the project's test driver, or the
// FreeTDS driver talking TDS to the test server.
enum class PeerKind { TestDriver, FreeTds };

// The peers of this host: FreeTDS where the build found it (Linux).
inline std::vector<PeerKind> PeerKinds() {
#ifdef TALMO_FREETDS_DRIVER
    return {PeerKind::TestDriver, PeerKind::FreeTds};
#else
    return {PeerKind::TestDriver};
#endif
}

inline std::string PeerKindName(PeerKind peer) {
    return peer == PeerKind::FreeTds ? "FreeTds" : "TestDriver";
}
inline std::string PeerTestName(const ::testing::TestParamInfo<PeerKind>& info) {
    return PeerKindName(info.param);
}
inline void PrintTo(PeerKind peer, std::ostream* out) { *out << PeerKindName(peer); }

// The driver's mark before a statement's message.
inline std::string StatementPrefix(PeerKind peer) {
    return peer == PeerKind::FreeTds ? "[FreeTDS][SQL Server]" : kConstraintPrefix;
}

inline std::string Banner(const char* name) {
    char line[64];
    std::snprintf(line, sizeof line, "*** Updating %12s Database ***\r\n", name);
    return "\r\n" + kRule + line + kRule;
}

// The pass's opening lines up to the connection attempt.
inline std::string Opening(const char* name, const std::string& dsn) {
    return Banner(name) + "DSN: " + dsn + " UID: talmo\r\nConnecting to Database \r\n";
}

// One diagnostic line as the pass writes it: at most 253 characters of the message,
// then its full length.
inline std::string DiagnosticLine(const char* prefix, const char* state, int native,
                                  const std::string& text) {
    return std::string(prefix) + ":" + state + ":" + std::to_string(native) + ":" +
           text.substr(0, 253) + "[" + std::to_string(text.size()) + "]\r\n";
}

// One diagnostic line of a statement as the driver words it.
inline std::string Failed(const char* state, int native, const std::string& message,
                          PeerKind peer) {
    return DiagnosticLine("SQL [Failed]", state, native, StatementPrefix(peer) + message);
}

// A failed constraint drop: two records, as SQL Server gives them.
inline std::string FailedConstraintDrop(const std::string& name, PeerKind peer) {
    return Failed("37000", 3728, "'" + name + "' is not a constraint.", peer) +
           Failed("37000", 3727, "Could not drop constraint. See previous errors.", peer);
}

// A login that the database refuses: the test driver's one record; FreeTDS's own
// "Unable to connect" before the server's.
inline std::string FailedLogin(const std::string& user, PeerKind peer) {
    const std::string login = "Login failed for user '" + user + "'.";
    if (peer == PeerKind::FreeTds) {
        const std::string prefix = "[unixODBC][FreeTDS][SQL Server]";
        return DiagnosticLine("SQLConnect() Failed", "S1000", 0,
                              prefix + "Unable to connect to data source") +
               DiagnosticLine("SQLConnect() Failed", "37000", 18456, prefix + login);
    }
    return DiagnosticLine("SQLConnect() Failed", "28000", 18456,
                          "[unixODBC]" + kConstraintPrefix + login);
}

inline std::string Line(const char* file, const char* id) {
    return std::string("Procedure: ") + file + " Location  " + id + " \r\n";
}

// A drop of a procedure that the database does not have, and the pass going on.
inline std::string MissingDrop(const std::string& name, PeerKind peer) {
    return Failed("S0002", 3701,
                  "Cannot drop the procedure '" + name +
                      "', because it does not exist or you do not have permission.",
                  peer) +
           "Weird: Unable to delete old procedure... continuing\n";
}

inline const Statements kSchema = {" alter table component_criticality drop constraint asID9",
                                   " alter table conn_components drop constraint asID14",
                                   " alter table components ALTER COLUMN assessment_obj TEXT"};

class DatabasePass : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const std::string why = testsupport::OdbcPeerUnavailable(); !why.empty())
            GTEST_SKIP() << why;
        ASSERT_EQ(installation_.Create(), "");
        AfxSetResourceHandle(UpdateTalmoModule());
    }

    fs::path Base(ComponentKind kind) const { return installation_.component(kind); }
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
    // Registers the data sources, each a database described with the test driver's
    // keys (Peer): as they stand, or reached through FreeTDS at TDS 7.4 on a database
    // of the test server that has those keys. FreeTDS is named by its library, as the
    // test driver is: the driver manager keeps the drivers of the first odbcinst.ini
    // it reads in a process, whatever ODBCSYSINI says later, and the tests of a
    // program run by hand share one process.
    void Register(const std::vector<OdbcDataSource>& sources) {
        ini_.reset();
#ifdef TALMO_FREETDS_DRIVER
        freetdsIni_.reset();
        if (peer_ == PeerKind::FreeTds) {
            std::vector<OdbcDataSource> throughFreeTds;
            for (const OdbcDataSource& source : sources)
                throughFreeTds.push_back(testsupport::ThroughFreeTds(
                    source, testsupport::SharedTdsServer(), "7.4", TALMO_FREETDS_DRIVER));
            freetdsIni_.emplace(data_.path() / "odbc", throughFreeTds, TALMO_FREETDS_DRIVER);
            return;
        }
#endif
        ini_.emplace(data_.path() / "odbc", sources);
    }
    OdbcDataSource Peer(const std::string& name) {
        return SqlServerPeer(name, data_.path(), "talmo", "secret");
    }
    // A record that a database is told to fail with (Fail<n>.Record<m>, CommitError<n>):
    // the test driver hands the message over as it stands, so it carries the driver's
    // mark; the server sends the number and the text, and FreeTDS adds its mark and
    // picks the SQLSTATE from the number.
    std::string Scripted(const char* state, int native, const std::string& message) const {
        const std::string mark = peer_ == PeerKind::TestDriver ? kConstraintPrefix : "";
        return std::string(state) + "|" + std::to_string(native) + "|" + mark + message;
    }
    // A statement's text as the journal holds it: the bytes sent by the update for the
    // test driver; for the test server, which journals in UTF-8 what it received, the
    // text as FreeTDS converts it by default, each byte an ISO 8859-1 character.
    std::string AsJournalled(const std::string& text) const {
        if (peer_ == PeerKind::TestDriver) return text;
        std::string utf8;
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x80) {
                utf8 += c;
            } else {
                utf8 += static_cast<char>(0xc0 | (byte >> 6));
                utf8 += static_cast<char>(0x80 | (byte & 0x3f));
            }
        }
        return utf8;
    }
    Statements Journal(const std::string& dsn) const {
        return ReadJournal(data_.path() / (dsn + ".journal"));
    }
    // The journal once it holds `entries` entries, or as it is after 20 seconds: the
    // test server sees a connection end on a thread of its own, after the client has
    // gone on.
    Statements AwaitJournal(const std::string& dsn, std::size_t entries) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        Statements journal = Journal(dsn);
        while (journal.size() < entries && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            journal = Journal(dsn);
        }
        return journal;
    }
    testdriver::Catalogue Database(const std::string& dsn) const {
        testdriver::Catalogue catalogue;
        EXPECT_TRUE(catalogue.Load((data_.path() / (dsn + ".state")).string()));
        return catalogue;
    }

    std::string Log() const { return log_.Text(); }

    // The lines above, worded by this test's driver.
    std::string Failed(const char* state, int native, const std::string& message) const {
        return dbtest::Failed(state, native, message, peer_);
    }
    std::string FailedConstraintDrop(const std::string& name) const {
        return dbtest::FailedConstraintDrop(name, peer_);
    }
    std::string MissingDrop(const std::string& name) const {
        return dbtest::MissingDrop(name, peer_);
    }
    std::string FailedLogin(const std::string& user) const {
        return dbtest::FailedLogin(user, peer_);
    }

    PeerKind peer_ = PeerKind::TestDriver;
    testsupport::FixtureInstallation installation_;
    TempDir data_;  // journals, states, ini files, files outside the installation
    std::optional<OdbcIni> ini_;
#ifdef TALMO_FREETDS_DRIVER
    std::optional<testsupport::FreeTdsIni> freetdsIni_;
#endif
    ProgressLog log_;
    const StopRequest stop_{};
};

// A fixture run through each driver of PeerKinds(): the peer is the test's parameter.
template <class Fixture>
class OnPeer : public Fixture, public ::testing::WithParamInterface<PeerKind> {
  protected:
    void SetUp() override {
        this->peer_ = GetParam();
#ifdef TALMO_FREETDS_DRIVER
        if (this->peer_ == PeerKind::FreeTds) {
            ASSERT_GT(testsupport::SharedTdsServer().port, 0)
                << "the TDS test server did not start";
        }
#endif
        Fixture::SetUp();
    }
};

using DatabasePassOnPeer = OnPeer<DatabasePass>;

// A text of the shipped catalogue.
inline std::string Text(UINT id) {
    static char text[32000];
    text[0] = '\0';
    const int length = LoadCatalogueString(UpdateTalmoModule(), id, text, sizeof text);
    return std::string(text, length);
}

// What the database receives for one procedure. A drop that takes effect is one
// transaction with the create; a drop that fails (the procedure is new) ends its
// transaction, and the create runs with automatic commit.
inline Statements Swap(const std::string& name, const std::string& text, bool existed) {
    const std::string drop = "drop procedure  " + name;
    if (existed) return {"-- autocommit off", drop, text, "-- commit", "-- autocommit on"};
    return {"-- autocommit off", drop, "-- rollback", "-- autocommit on", text};
}

inline Statements Refresh(const char* name, UINT id, bool existed) {
    return Swap(name, Text(id), existed);
}

// Catalogues of this test's own for the cases that the shipped one cannot show.
class OwnCatalogue : public DatabasePass {
  protected:
    void Use(const std::map<UINT, std::string>& texts) {
        std::vector<testsupport::StoreText> entries;
        for (const auto& [id, text] : texts) entries.push_back({id, text});
        module_.emplace(std::move(entries), std::vector<testsupport::StoreBlob>{});
        AfxSetResourceHandle(module_->handle());
    }
    void TearDown() override { database_.reset(); }

    // Connects database_ to a new database with the driver keys given; returns the
    // database's name.
    std::string Connect(const Keys& keys = {}) {
        const std::string sys = NewName("system");
        OdbcDataSource peer = Peer(sys);
        for (const auto& [key, value] : keys) peer.Set(key, value);
        Register({peer});
        Install(System, sys, "secret");
        database_.emplace(PassContext{log_, stop_});
        EXPECT_TRUE(database_->Connect(sys.c_str(), "talmo", "secret"));
        return sys;
    }
    // Refreshes the procedure on database_, as System's pass does.
    int Refresh(const char* fileName, UINT textId) {
        return RefreshStoredProcedure({log_, stop_}, *database_, System, fileName, textId);
    }
    // The database as last committed: before any commit, as its Procedures key made it.
    testdriver::Catalogue Committed(const std::string& dsn, const std::string& procedure) const {
        testdriver::Catalogue catalogue;
        if (!catalogue.Load((data_.path() / (dsn + ".state")).string()))
            catalogue = testdriver::Catalogue::Fresh(procedure.empty() ? std::vector<std::string>{}
                                                                       : std::vector{procedure});
        return catalogue;
    }

    std::optional<testsupport::TestStore> module_;
    std::optional<DatabaseConnection> database_;
};

using OwnCatalogueOnPeer = OnPeer<OwnCatalogue>;

}  // namespace dbtest
