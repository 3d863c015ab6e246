// The store's answers for faults of the system's resource calls, which real resources
// never show: a blob that cannot be loaded, bytes that cannot be reached. The calls
// are made to fail through this test program's own import entries. (On Linux the
// same statuses come from hand-made stores: store_posix_test.cpp.)
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/resources.h"
#include "resources/store.h"
#include "tests/support/test_store.h"

HINSTANCE FixtureModule();

namespace {

using testsupport::BlobFault;

TEST(FindPayloadOnWindows, FailuresOfTheSystemCallsInTheirOrder) {
    struct Case {
        const char* name;
        BlobFault failing;  // how the resource calls are made to fail
        const char* call;   // the call that fails
        PayloadStatus expected;
    } cases[] = {
        {"SAMPLE", BlobFault::None, "nothing fails", PayloadStatus::Found},
        {"SAMPLE", BlobFault::Unloadable, "LoadResource", PayloadStatus::LoadFailed},
        {"HOLLOW", BlobFault::Unloadable, "LoadResource",
         PayloadStatus::LoadFailed},  // loading comes before the size
        {"HOLLOW", BlobFault::Unlockable, "LockResource",
         PayloadStatus::Empty},  // and the size before the lock
        {"SAMPLE", BlobFault::Unlockable, "LockResource", PayloadStatus::LockFailed},
        {"MISSING", BlobFault::Unloadable, "LoadResource", PayloadStatus::NotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.call);
        const testsupport::ResourceFault fault(c.failing);
        Payload payload{};
        EXPECT_EQ(FindPayload(FixtureModule(), c.name, &payload), c.expected);
        EXPECT_EQ(payload.data == nullptr, c.expected != PayloadStatus::Found);
    }
}

}  // namespace
