// The pre-flight check's view of the database pass: the settings, a login and an
// immediate disconnect (no statement is ever run), and the procedure text files that
// the pass would write, through the pass's own reader, connection and procedure walk.
#pragma once

#include "installation/install_locations.h"

class CheckReport;
class DiskSpaceNeed;

// Settings file, data source, user (never the password), a login and an immediate
// disconnect, then the procedure text files the pass would write (each added to
// `space`). The reader's and the connection's own log lines become facts of the report.
void CheckComponentDatabase(CheckReport& report, DiskSpaceNeed& space, ComponentKind kind);
