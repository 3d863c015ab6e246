// Linux: no Wine in between, one name per file.
#include "tests/support/wine_paths.h"

namespace testsupport {

bool RunningUnderWine() { return false; }

std::optional<std::string> UnixPathOf(const fs::path& path) { return path.string(); }

std::optional<fs::path> WindowsPathOf(const std::string& unixPath) { return fs::path(unixPath); }

}  // namespace testsupport
