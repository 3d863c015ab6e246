// The test store on Windows: an empty module copied to a folder of the store's own,
// given the test's texts and blobs with BeginUpdateResourceA/UpdateResourceA/
// EndUpdateResourceA and loaded as data, so that the code reads it with the system's
// own resource calls. Broken blobs through the test program's import entries.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

#include "tests/support/import_patch.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_store.h"

namespace testsupport {

namespace {

namespace fs = std::filesystem;

constexpr WORD kNeutral = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);

// A store that cannot be made leaves the test meaningless: say why and stop.
[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "test store: %s failed (error %lu)\n", what, GetLastError());
    std::abort();
}

// The module the stores are made from, built beside the test program.
fs::path Template() {
    char self[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
    if (length == 0 || length >= sizeof self) Fail("GetModuleFileNameA");
    return fs::path(std::string(self, length)).parent_path() / "test_store_module.exe";
}

// The string table keeps entries in blocks of sixteen, block n + 1 holding entries
// 16n to 16n + 15, each a count of UTF-16 units and the units.
std::map<UINT, std::vector<WORD>> StringBlocks(const std::vector<StoreText>& texts) {
    std::map<UINT, std::vector<std::wstring>> entries;
    for (const StoreText& text : texts) {
        std::vector<std::wstring>& block = entries[text.id / 16 + 1];
        block.resize(16);
        const int size = static_cast<int>(text.text.size());
        std::wstring wide(size, L'\0');
        if (size &&
            MultiByteToWideChar(CP_ACP, 0, text.text.data(), size, wide.data(), size) != size)
            Fail("MultiByteToWideChar");
        block[text.id % 16] = wide;
    }
    std::map<UINT, std::vector<WORD>> blocks;
    for (const auto& [number, strings] : entries) {
        std::vector<WORD>& block = blocks[number];
        for (const std::wstring& entry : strings) {
            block.push_back(static_cast<WORD>(entry.size()));
            block.insert(block.end(), entry.begin(), entry.end());
        }
    }
    return blocks;
}

HGLOBAL WINAPI UnloadableResource(HMODULE, HRSRC) { return nullptr; }
DWORD WINAPI EmptyResource(HMODULE, HRSRC) { return 0; }
LPVOID WINAPI UnlockableResource(HGLOBAL) { return nullptr; }

}  // namespace

ResourceFault::ResourceFault(BlobFault fault) {
    const char* call = nullptr;
    const void* replacement = nullptr;
    switch (fault) {
        case BlobFault::None:
            return;
        case BlobFault::Unloadable:
            call = "LoadResource";
            replacement = reinterpret_cast<const void*>(&UnloadableResource);
            break;
        case BlobFault::Empty:
            call = "SizeofResource";
            replacement = reinterpret_cast<const void*>(&EmptyResource);
            break;
        case BlobFault::Unlockable:
            call = "LockResource";
            replacement = reinterpret_cast<const void*>(&UnlockableResource);
            break;
    }
    patch_ = std::make_unique<ImportPatch>("kernel32.dll", call, replacement);
    if (!patch_->applied()) Fail("patching the resource call");  // nothing would fail
}

ResourceFault::~ResourceFault() = default;

struct TestStore::Impl {
    TempDir folder;  // declared first: removed after the module is released
    HMODULE module = nullptr;
    std::optional<ResourceFault> fault;

    ~Impl() {
        if (module) FreeLibrary(module);
    }
};

TestStore::TestStore(std::vector<StoreText> texts, std::vector<StoreBlob> blobs, BlobFault fault)
    : impl_(std::make_unique<Impl>()) {
    const std::string file = (impl_->folder.path() / "store.exe").string();
    if (!CopyFileA(Template().string().c_str(), file.c_str(), TRUE))
        Fail("copying the store module");
    HANDLE update = BeginUpdateResourceA(file.c_str(), TRUE);
    if (!update) Fail("BeginUpdateResourceA");
    bool written = true;
    for (auto& [number, block] : StringBlocks(texts))
        written &=
            UpdateResourceA(update, MAKEINTRESOURCEA(6), MAKEINTRESOURCEA(number), kNeutral,
                            block.data(), static_cast<DWORD>(block.size() * sizeof(WORD))) != 0;
    for (StoreBlob& blob : blobs)
        written &= UpdateResourceA(update, blob.type.c_str(), blob.name.c_str(), kNeutral,
                                   blob.bytes.data(), static_cast<DWORD>(blob.bytes.size())) != 0;
    if (!written) Fail("UpdateResourceA");
    if (!EndUpdateResourceA(update, FALSE)) Fail("EndUpdateResourceA");
    impl_->module = LoadLibraryExA(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!impl_->module) Fail("LoadLibraryExA");
    impl_->fault.emplace(fault);
}

TestStore::~TestStore() = default;

HINSTANCE TestStore::handle() const { return impl_->module; }

}  // namespace testsupport
