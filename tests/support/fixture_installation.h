// The folder where the programs look for Talmo, "c:\Program Files\VORNTALMO", made
// empty for a test and removed after it.
//
// On Linux drive C is that of a Wine prefix in a temporary folder of the test's own
// (WINEPREFIX is set for the scope). On Windows the location is fixed: the folder is
// the real one of the machine (under CTest the build's own Wine prefix, whose test
// programs take turns through the resource lock "talmo_installation"). There the
// folder is marked as a fixture while it exists, and a folder without the mark, a
// real installation, is never touched: Create() refuses, so the test fails.
//
// Tests that keep a Wine prefix of their own (one shared with a program they start,
// or files of their own beside drive C) find the folders in it with InstallRoot() and
// ComponentFolder().
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "installation/install_locations.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

// "<prefix>/drive_c/Program Files/VORNTALMO": the installation in the Wine prefix `prefix`.
inline fs::path InstallRoot(const fs::path& prefix) {
    return prefix / "drive_c" / "Program Files" / "VORNTALMO";
}

// A component's folder in the installation `root`: "TALMO System" or "TALMO Manager".
inline fs::path ComponentFolder(const fs::path& root, ComponentKind kind) {
    return root / (kind ? "TALMO Manager" : "TALMO System");
}

class FixtureInstallation {
  public:
    FixtureInstallation() = default;
    ~FixtureInstallation();
    FixtureInstallation(const FixtureInstallation&) = delete;
    FixtureInstallation& operator=(const FixtureInstallation&) = delete;

    // Makes the empty folder. Returns why it cannot be had, or an empty text.
    std::string Create();

    // "...\VORNTALMO" on the host.
    const fs::path& root() const { return root_; }
    // "...\VORNTALMO\TALMO System" or "...\TALMO Manager" on the host.
    fs::path component(ComponentKind kind) const { return ComponentFolder(root_, kind); }

  private:
    std::unique_ptr<TempDir> prefix_;
    std::unique_ptr<ScopedEnv> env_;
    fs::path root_;
    bool made_ = false;
};

}  // namespace testsupport
