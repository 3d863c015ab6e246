// Wine as the Windows test programs meet it: whether they run under it, and the two
// names of one file for a program that shares its process with host libraries. Under
// Wine, Wine's odbc32 hands every call to the host's driver manager, which (with the
// drivers it loads) reads and writes files by their Unix names, while the test program
// reaches the same files by their Windows names. Wine's kernel32 converts between them
// (wine_get_unix_file_name / wine_get_dos_file_name), exactly as Wine maps its drives,
// whatever drive letters the prefix has.
//
// On Linux both names are the same; on Windows itself there is no Unix side and no
// conversion (nullopt).
#pragma once

#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

namespace testsupport {

// True when the Windows test program runs under Wine rather than on Windows.
bool RunningUnderWine();

// The Unix name of a file that the Windows program names `path`. Its folder must
// exist; the file itself need not.
std::optional<std::string> UnixPathOf(const fs::path& path);

// The Windows name of the file that the host names `unixPath` (an absolute path).
std::optional<fs::path> WindowsPathOf(const std::string& unixPath);

}  // namespace testsupport
