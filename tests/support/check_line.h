// What the pre-flight check says about one file that a pass replaces, for the tests
// that hold the run to it: the same decision asked of the same names just before the
// run meets them.
#pragma once

#include <string>

#include "installation/install_locations.h"
#include "tests/support/hostile_targets.h"

namespace testsupport {

// The check's line for the file `prefix` + `name` of the component, without its line
// end: "row: target exists|missing, .bak made|kept|no .bak, <size> bytes, ok|FAILS: ...".
std::string CheckLineFor(ComponentKind kind, const char* prefix, const char* name);

// The check foresaw what the replacement did: ok when it replaced the file, FAILS when
// it refused; the .bak made of the version in place when the check said ".bak made",
// and otherwise left as it was.
void ExpectAsTheCheckSaid(const std::string& line, bool replaced, const NameState& targetBefore,
                          const NameState& backupBefore, const fs::path& backup);

}  // namespace testsupport
