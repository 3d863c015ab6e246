// The test store on Linux: the compiled-in store's own class with texts and blobs of
// the test, its load and lock answering nothing on demand.
#include "platform/resource_module.h"
#include "tests/support/test_store.h"

namespace testsupport {

namespace {

class FaultyModule : public ResourceModule {
  public:
    FaultyModule(std::vector<CatalogueText> texts, std::vector<ResourceBlob> blobs, BlobFault fault)
        : ResourceModule(std::move(texts), std::move(blobs)), fault_(fault) {}

    const LoadedResource* Load(const ResourceBlob* resource) const override {
        return fault_ == BlobFault::Unloadable ? nullptr : ResourceModule::Load(resource);
    }
    LPCVOID Lock(const LoadedResource* loaded) const override {
        return fault_ == BlobFault::Unlockable ? nullptr : ResourceModule::Lock(loaded);
    }

  private:
    BlobFault fault_;
};

}  // namespace

struct TestStore::Impl {
    std::vector<StoreText> texts;
    std::vector<StoreBlob> blobs;
    std::unique_ptr<FaultyModule> module;
};

TestStore::TestStore(std::vector<StoreText> texts, std::vector<StoreBlob> blobs, BlobFault fault)
    : impl_(std::make_unique<Impl>()) {
    impl_->texts = std::move(texts);
    impl_->blobs = std::move(blobs);
    std::vector<CatalogueText> catalogue;
    for (const StoreText& text : impl_->texts) catalogue.push_back({text.id, text.text});
    std::vector<ResourceBlob> resources;
    for (const StoreBlob& blob : impl_->blobs) {
        // An empty blob is a real one of no bytes here.
        const DWORD size = fault == BlobFault::Empty ? 0 : static_cast<DWORD>(blob.bytes.size());
        resources.push_back({blob.name.c_str(), blob.type.c_str(),
                             reinterpret_cast<const BYTE*>(blob.bytes.data()), size});
    }
    impl_->module =
        std::make_unique<FaultyModule>(std::move(catalogue), std::move(resources), fault);
}

TestStore::~TestStore() = default;

HINSTANCE TestStore::handle() const { return impl_->module.get(); }

}  // namespace testsupport
