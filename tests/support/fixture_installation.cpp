// The fixture installation, marked while it exists so that only a fixture is ever
// taken over or removed.
#include "tests/support/fixture_installation.h"

namespace testsupport {

namespace {

constexpr const char* kMark = ".talmo-test-fixture";

}  // namespace

FixtureInstallation::~FixtureInstallation() {
    if (made_) RemoveTree(root_);
}

std::string FixtureInstallation::Create() {
    if (kWindowsHost) {
        root_ = fs::path("C:\\Program Files\\VORNTALMO");
    } else {
        prefix_ = std::make_unique<TempDir>();
        env_ = std::make_unique<ScopedEnv>("WINEPREFIX", prefix_->path().string());
        root_ = InstallRoot(prefix_->path());
    }
    std::error_code error;
    if (fs::exists(fs::symlink_status(root_, error))) {
        // Left by a fixture whose program was killed: taken over.
        if (!fs::exists(root_ / kMark, error))
            return root_.string() + " exists and is not a test fixture: left as it is";
        RemoveTree(root_);
    }
    fs::create_directories(root_, error);
    if (error) return root_.string() + ": " + error.message();
    made_ = true;
    WriteFile(root_ / kMark, "");
    return {};
}

}  // namespace testsupport
