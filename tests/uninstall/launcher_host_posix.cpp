// The launcher tests' host on Linux: stores of the test's own (tests/support/
// test_store.h), whose blobs can be made to fail to load or to lock, a file size limit, and the
// started program as a child.
#include "tests/uninstall/launcher_host.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/test_store.h"

namespace launcher_test {

struct TestStore::Impl {
    std::unique_ptr<testsupport::TestStore> store;
};

TestStore::TestStore(StoreKind kind) : impl_(std::make_unique<Impl>()) {
    using testsupport::BlobFault;
    std::vector<testsupport::StoreBlob> blobs;
    BlobFault fault = BlobFault::None;
    switch (kind) {
        case StoreKind::NoBlob:
            break;
        case StoreKind::EmptyBlob:
            blobs.push_back({"UNINSTALL", ""});
            break;
        case StoreKind::NotAProgram:
            blobs.push_back({"UNINSTALL", "plain text, not a program\n"});
            break;
        case StoreKind::Probe:
            blobs.push_back({"UNINSTALL", ProbeBytes()});
            break;
        case StoreKind::Unloadable:
            blobs.push_back({"UNINSTALL", ProbeBytes()});
            fault = BlobFault::Unloadable;
            break;
        case StoreKind::Unlockable:
            blobs.push_back({"UNINSTALL", ProbeBytes()});
            fault = BlobFault::Unlockable;
            break;
    }
    impl_->store = std::make_unique<testsupport::TestStore>(
        std::vector<testsupport::StoreText>{{104, "Uninstall?"}}, std::move(blobs), fault);
}

TestStore::~TestStore() = default;

HINSTANCE TestStore::handle() const { return impl_->store->handle(); }

std::string ProbeBytes() { return testsupport::ReadFile(PROBE_PROGRAM); }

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
