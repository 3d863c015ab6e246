// The launcher tests' host on Linux: stores of the test's own, whose blobs can be made
// to fail to load or to lock, a file size limit, and the started program as a child.
#include "tests/uninstall/launcher_host.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <vector>

#include "platform/resources.h"
#include "tests/support/temp_dir.h"

namespace launcher_test {

namespace {

ResourceBlob Uninstaller(const std::string& bytes) {
    return {"UNINSTALL", "CUSTOM", reinterpret_cast<const BYTE*>(bytes.data()),
            static_cast<DWORD>(bytes.size())};
}

class LauncherStore : public ResourceModule {
  public:
    LauncherStore(std::vector<ResourceBlob> blobs, StoreKind kind)
        : ResourceModule({{104, "Uninstall?"}}, std::move(blobs)), kind_(kind) {}
    HGLOBAL Load(HRSRC r) const override {
        return kind_ == StoreKind::Unloadable ? nullptr : ResourceModule::Load(r);
    }
    LPCVOID Lock(HGLOBAL h) const override {
        return kind_ == StoreKind::Unlockable ? nullptr : ResourceModule::Lock(h);
    }

  private:
    StoreKind kind_;
};

}  // namespace

struct TestStore::Impl {
    std::string bytes;  // the blob's, kept for the store's lifetime
    std::unique_ptr<LauncherStore> store;
};

TestStore::TestStore(StoreKind kind) : impl_(std::make_unique<Impl>()) {
    std::vector<ResourceBlob> blobs;
    switch (kind) {
        case StoreKind::NoBlob:
            break;
        case StoreKind::EmptyBlob:
            blobs.push_back(Uninstaller(impl_->bytes));
            break;
        case StoreKind::NotAProgram:
            impl_->bytes = "plain text, not a program\n";
            blobs.push_back(Uninstaller(impl_->bytes));
            break;
        case StoreKind::Probe:
        case StoreKind::Unloadable:
        case StoreKind::Unlockable:
            impl_->bytes = ProbeBytes();
            blobs.push_back(Uninstaller(impl_->bytes));
            break;
    }
    impl_->store = std::make_unique<LauncherStore>(std::move(blobs), kind);
}

TestStore::~TestStore() = default;

HINSTANCE TestStore::handle() const {
    return impl_->store.get();
}

std::string ProbeBytes() {
    return testsupport::ReadFile(PROBE_PROGRAM);
}

void LimitFileWrites(std::size_t bytes) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

bool WaitForStartedProgram(const std::filesystem::path& report, const std::filesystem::path&) {
    int status = 0;
    if (waitpid(-1, &status, 0) <= 0) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && std::filesystem::exists(report);
}

}  // namespace launcher_test
