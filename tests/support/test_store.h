// A program store made for a test: catalogue entries and blobs of the test's own, read
// by the code under test through the same resource calls as the program's own store.
// Its blobs can be made broken on purpose. The one store of this kind for every suite
// (in the tests' support library, talmo_test_support).
//
// On Linux it is a resource store compiled into the test (platform/resource_module.h)
// whose lookups fail on demand. On Windows it is a real module: a copy of the empty
// store module built beside the test programs (store_template.c), written with the
// system's resource update calls and loaded as data; broken blobs come from the test
// program's import entries for the resource calls (tests/support/import_patch.h),
// since the system writes no resource of no bytes (Wine drops one even when the
// module had it): a blob of no bytes is one only on Linux, BlobFault::Empty on both.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/resources.h"
#include "platform/win32.h"

namespace testsupport {

// How every blob of a store fails, as FindPayload sees it: it cannot be loaded, it
// has no bytes, or its bytes cannot be reached.
enum class BlobFault { None, Unloadable, Empty, Unlockable };

struct StoreText {
    UINT id;
    std::string text;  // NULs inside a list kept
};

struct StoreBlob {
    std::string name;
    std::string bytes;
    std::string type = "CUSTOM";
};

#ifdef _WIN32
class ImportPatch;

// Windows only: makes the system's resource call behind `fault` fail for the code of
// this test program while it lives (LoadResource, SizeofResource answering no bytes,
// LockResource), whatever module the code reads. None makes nothing fail. A call that
// cannot be made to fail ends the test program: nothing would fail.
class ResourceFault {
  public:
    explicit ResourceFault(BlobFault fault);
    ~ResourceFault();
    ResourceFault(const ResourceFault&) = delete;
    ResourceFault& operator=(const ResourceFault&) = delete;

  private:
    std::unique_ptr<ImportPatch> patch_;
};
#endif

class TestStore {
  public:
    TestStore(std::vector<StoreText> texts, std::vector<StoreBlob> blobs,
              BlobFault fault = BlobFault::None);
    ~TestStore();
    TestStore(const TestStore&) = delete;
    TestStore& operator=(const TestStore&) = delete;

    // The module handle to give the code (AfxSetResourceHandle). A store that cannot
    // be made ends the test program, saying why: no test could mean anything with it.
    HINSTANCE handle() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace testsupport
