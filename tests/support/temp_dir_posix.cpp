// Temporary folders and environment variables on Linux.
#include <stdlib.h>

#include <cstdlib>

#include "tests/support/temp_dir.h"

namespace testsupport {

void RemoveTree(const fs::path& folder) {
    std::error_code ignored;
    // Read-only files left by a test must not keep the folder from going.
    for (auto it = fs::recursive_directory_iterator(folder, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(folder, ignored);
}

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "talmo-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
}

void ScopedEnv::Set(const std::optional<std::string>& value) const {
    if (value)
        setenv(name_.c_str(), value->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

}  // namespace testsupport
