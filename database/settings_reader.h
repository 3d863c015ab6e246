// A component's connection settings, read from its Talmo settings file: the data
// source and the login.
#pragma once

#include "installation/install_locations.h"

class ProgressLog;

// Reads the component's settings file into `dsn`, `user` and `password` (each emptied
// first; a value longer than 127 characters is cut). Returns true when the file was
// read, false when it could not be (no such file, or one that is no plain file), as
// DatabaseConnection::Connect answers. Settings of Talmo System before version 2.0 are taken as
// their upgrade names them, which the log says.
[[nodiscard]] bool ReadConnectionSettings(ProgressLog& log, ComponentKind kind, char (&dsn)[128],
                                          char (&user)[128], char (&password)[128]);
