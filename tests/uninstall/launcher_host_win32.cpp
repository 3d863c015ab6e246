// The launcher tests' host on Windows: real resources (the test program's own and the
// store modules beside it, loaded as data), faults in the resource calls through the
// test program's import table (tests/support/test_store.h), and the started program waited for by
// its report and its file.
#include "tests/uninstall/launcher_host.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "tests/support/import_patch.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_store.h"

namespace launcher_test {

namespace {

namespace fs = std::filesystem;

// A file beside the test program, where the build puts the probe and the stores.
fs::path Beside(const char* name) {
    char self[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
    if (length == 0 || length >= sizeof self) std::abort();
    return fs::path(std::string(self, length)).parent_path() / name;
}

}  // namespace

struct TestStore::Impl {
    HMODULE module = nullptr;
    bool loaded = false;  // a store module of its own, released at the end
    std::optional<testsupport::ResourceFault> fault;
};

TestStore::TestStore(StoreKind kind) : impl_(std::make_unique<Impl>()) {
    const char* moduleFile = nullptr;
    switch (kind) {
        case StoreKind::NoBlob:
            moduleFile = "launcher_store_no_blob.exe";
            break;
        case StoreKind::EmptyBlob:
            moduleFile = "launcher_store_empty_blob.exe";
            break;
        case StoreKind::NotAProgram:
            moduleFile = "launcher_store_text_blob.exe";
            break;
        case StoreKind::Unloadable:
            impl_->fault.emplace(testsupport::BlobFault::Unloadable);
            break;
        case StoreKind::Unlockable:
            impl_->fault.emplace(testsupport::BlobFault::Unlockable);
            break;
        case StoreKind::Probe:
            break;
    }
    if (moduleFile) {
        impl_->module =
            LoadLibraryExA(Beside(moduleFile).string().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        if (!impl_->module) std::abort();
        impl_->loaded = true;
    } else {
        impl_->module = GetModuleHandleA(nullptr);
    }
}

TestStore::~TestStore() {
    if (impl_->loaded) FreeLibrary(impl_->module);
}

HINSTANCE TestStore::handle() const { return impl_->module; }

std::string ProbeBytes() { return testsupport::ReadFile(Beside("launcher_probe.exe")); }

namespace {

std::size_t g_writeLimit = 0;
BOOL(WINAPI* g_realWriteFile)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED) = nullptr;

// Writes up to the limit, then fails as a full disk does, with the count that got there.
BOOL WINAPI LimitedWriteFile(HANDLE file, LPCVOID bytes, DWORD count, LPDWORD written,
                             LPOVERLAPPED overlapped) {
    const DWORD allowed = count < g_writeLimit ? count : static_cast<DWORD>(g_writeLimit);
    DWORD done = 0;
    const BOOL ok = g_realWriteFile(file, bytes, allowed, &done, overlapped);
    g_writeLimit -= done;
    if (written) *written = done;
    if (!ok) return FALSE;
    if (done < count) {
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    return TRUE;
}

}  // namespace

void LimitFileWrites(std::size_t bytes) {
    static std::optional<testsupport::ImportPatch> patch;
    g_writeLimit = bytes;
    if (patch) return;
    patch.emplace("kernel32.dll", "WriteFile", reinterpret_cast<const void*>(&LimitedWriteFile));
    if (!patch->applied()) std::abort();
    g_realWriteFile = patch->original<decltype(g_realWriteFile)>();
}

bool WaitForStartedProgram(const fs::path& report, const fs::path& program) {
    // The launcher keeps no handle of the program for anyone to wait on: its report
    // tells that it ran, and its file can be opened for writing once it has ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    bool reported = false;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!reported) reported = fs::exists(report);
        if (reported) {
            HANDLE file = CreateFileA(program.string().c_str(), GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
            if (file != INVALID_HANDLE_VALUE) {
                CloseHandle(file);
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace launcher_test
