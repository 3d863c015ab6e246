// The record of the last complete update, kept at the top of the installation folder
// (c:\Program Files\VORNTALMO\last-update.txt): which kit made it (the program's
// version and its payload's identity), when (UTC) and as which account. A file rather
// than a registry value: the same on every host, readable by an inventory tool as any
// file is, and it goes with the installation it speaks of.
//
// The file is Talmo's settings files' kind, "key=value" lines with CR LF:
//   kit=1.0.0.1
//   payload=sha256:<64 hex digits>
//   completed=2027-01-04 02:00:00 UTC
//   account=talmo
#pragma once

#include <string>

class CheckReport;

// The record's place: beside the components, in their shared parent folder.
[[nodiscard]] std::string UpdateRecordPath();

struct UpdateRecord {
    std::string kit;        // the program's version
    std::string payload;    // the identity of the payload it installed
    std::string completed;  // "YYYY-MM-DD HH:MM:SS UTC"
    std::string account;
};

// Writes the record of a complete update by this program, as the installed files are
// written (whole, flushed, replacing a link at its name, never writing through one).
// False when it could not be written; the update is complete all the same.
bool RecordCompleteUpdate();

enum class RecordFound {
    None,      // no record
    NotAFile,  // something other than a plain file at its name: not read
    Damaged,   // a file without the four keys
    Read,
};
[[nodiscard]] RecordFound ReadUpdateRecord(UpdateRecord* record);

// For the check: says what the record holds ("last update: ..."), and answers whether
// the installation is already this kit's: the record names this program's version and
// payload, and every file the passes write (each manifest's target, each procedure
// text) holds this kit's bytes. `managerInstalled` as the run would update.
[[nodiscard]] bool ReportLastUpdate(CheckReport& report, bool managerInstalled);
