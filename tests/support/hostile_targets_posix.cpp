// Names as Linux has them: permission bits, links of both kinds, FIFOs.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/hostile_targets.h"

namespace testsupport {

NameState StateOf(const fs::path& path) {
    NameState state;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return {};
    state.mode = st.st_mode & 07777;
    if (S_ISLNK(st.st_mode)) {
        state.kind = NameState::Link;
        state.content = fs::read_symlink(path).string();
    } else if (S_ISDIR(st.st_mode)) {
        state.kind = NameState::Folder;
    } else if (S_ISREG(st.st_mode)) {
        state.kind = NameState::File;
        state.content = ReadFile(path);
    } else {
        state.kind = NameState::Special;
    }
    return state;
}

void MakeReadOnly(const fs::path& path) { fs::permissions(path, fs::perms(0444)); }

void MakeHardLink(const fs::path& link, const fs::path& to) { fs::create_hard_link(to, link); }

bool MakeSymbolicLink(const fs::path& link, const fs::path& to) {
    std::error_code error;
    fs::create_symlink(to, link, error);
    return !error;
}

void MakeFifo(const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path; }

}  // namespace testsupport
