// Names as Windows has them: the read-only attribute, reparse points, devices.
#include <windows.h>

#include <gtest/gtest.h>

#include "tests/support/hostile_targets.h"

namespace testsupport {

NameState StateOf(const fs::path& path) {
    NameState state;
    const DWORD attributes = GetFileAttributesW(path.wstring().c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return {};
    state.mode = (attributes & FILE_ATTRIBUTE_READONLY) ? 1 : 0;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        state.kind = NameState::Link;
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        state.kind = NameState::Folder;
    } else if (attributes & FILE_ATTRIBUTE_DEVICE) {
        state.kind = NameState::Special;
    } else {
        state.kind = NameState::File;
        state.content = ReadFile(path);
    }
    return state;
}

void MakeReadOnly(const fs::path& path) {
    ASSERT_TRUE(SetFileAttributesA(path.string().c_str(), FILE_ATTRIBUTE_READONLY)) << path;
}

void MakeHardLink(const fs::path& link, const fs::path& to) {
    ASSERT_TRUE(CreateHardLinkA(link.string().c_str(), to.string().c_str(), nullptr)) << link;
}

bool MakeSymbolicLink(const fs::path& link, const fs::path& to) {
    CreateSymbolicLinkA(link.string().c_str(), to.string().c_str(),
                        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    return StateOf(link).kind == NameState::Link;
}

void MakeFifo(const fs::path& path) { ADD_FAILURE() << "no FIFO on this host: " << path; }

}  // namespace testsupport
