// A component's connection settings, read from its Talmo settings file: the data
// source and the login.
#pragma once

#include "installation/install_locations.h"

class ProgressLog;

// Reads the component's settings file into `dsn`, `user` and `password` (each emptied
// first; a value longer than 127 characters is cut). Returns true on failure (no such
// file, or one that is no plain file). Settings of Talmo System before version 2.0 are
// taken as their upgrade names them, which the log says.
[[nodiscard]] bool ReadConnectionSettings(ProgressLog& log, ComponentKind kind, char (&dsn)[128],
                                          char (&user)[128], char (&password)[128]);
