// A program store made for a test: catalogue entries and "CUSTOM" blobs of the test's
// own, read by the code under test through the same resource calls as the program's
// own store. Its blobs can be made broken on purpose.
//
// On Linux it is a resource store compiled into the test (platform/resource_module.h)
// whose lookups fail on demand. On Windows it is a real module: a copy of the empty
// store module built beside the test program (store_template.c), written with the
// system's resource update calls and loaded as data; broken blobs come from the test
// program's import entries for the resource calls (tests/support/import_patch.h),
// since the system writes no resource of no bytes (Wine drops one even when the
// module had it).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/resources.h"
#include "platform/win32.h"

namespace payload_test {

// How every blob of a store fails, as FindPayload sees it.
enum class BlobFault { None, Unloadable, Empty, Unlockable };

struct StoreText {
    UINT id;
    std::string text;  // NULs inside a list kept
};

struct StoreBlob {
    std::string name;
    std::string bytes;
};

class TestStore {
  public:
    TestStore(std::vector<StoreText> texts, std::vector<StoreBlob> blobs,
              BlobFault fault = BlobFault::None);
    ~TestStore();
    TestStore(const TestStore&) = delete;
    TestStore& operator=(const TestStore&) = delete;

    // The module handle to give the code (AfxSetResourceHandle).
    HINSTANCE handle() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace payload_test
