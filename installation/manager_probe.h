// Whether Talmo Manager is installed, asked of the installation as it stands.
#pragma once

// Whether Talmo Manager is installed: its "admin.conf" exists and is writable (the
// read-only attribute test: a read-only one counts as no Manager). The run asks it
// once for the update and for the check (run/update_run.h), and what a front end shows
// of the components found is that answer.
[[nodiscard]] bool DetectManager();
