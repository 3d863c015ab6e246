// The part of a SQL Server database that the update tool's statements touch: the
// constraints it drops and the stored procedures it drops and creates. Names
// compare without regard to case, as under SQL Server's default collation.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace testdriver {

// One diagnostic record as a driver hands it over (ODBC 3 SQLSTATE).
struct Record {
    std::string state;
    int native = 0;
    std::string message;
};

class Catalogue {
  public:
    // A fresh database: constraint asID9 on component_criticality, asID14 on
    // conn_components, and the given procedures.
    static Catalogue Fresh(const std::vector<std::string>& procedures);

    // The catalogue kept in a state file; false when the file is missing or unreadable.
    bool Load(const std::string& path);
    bool Save(const std::string& path) const;

    // Runs one statement. Returns the records of a failure, or nothing on success.
    std::vector<Record> Execute(const std::string& statement);

    bool HasProcedure(const std::string& name) const;
    bool HasConstraint(const std::string& table, const std::string& name) const;

  private:
    std::set<std::string> constraints_;  // "table.constraint", lower case
    std::set<std::string> procedures_;   // lower case
};

// The driver's message prefix, in the manner of SQL Server's drivers.
inline constexpr char kMessagePrefix[] = "[TalmoTest][SQL Server]";

}  // namespace testdriver
