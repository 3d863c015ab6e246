// The store's answers for faults that only a hand-made store can show on this host:
// blobs that cannot be loaded or whose bytes cannot be reached. (On Windows the same
// statuses come from faults put into the system's calls: store_win32_test.cpp.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources/store.h"
#include "tests/support/test_store.h"

namespace {

using testsupport::BlobFault;
using testsupport::StoreBlob;
using testsupport::TestStore;

// The same blobs in a sound store and in stores whose blobs fail in the ways the
// platform can fail: they cannot be loaded, or their bytes cannot be reached.
std::vector<StoreBlob> Blobs() {
    const std::string bytes = {1, 2, 3};
    return {{"GOOD", bytes},
            {"UNLOADABLE", bytes},
            {"UNLOCKABLE", bytes},
            {"EMPTY", ""},
            {"OTHERTYPE", bytes, "RCDATA"}};
}

TEST(FindPayloadOnLinux, StatusesInTheirOrder) {
    const TestStore sound({}, Blobs());
    const TestStore unloadable({}, Blobs(), BlobFault::Unloadable);
    const TestStore unlockable({}, Blobs(), BlobFault::Unlockable);
    struct Case {
        HINSTANCE module;
        const char* name;
        PayloadStatus expected;
    } cases[] = {
        {sound.handle(), "GOOD", PayloadStatus::Found},
        {sound.handle(), "good", PayloadStatus::Found},  // names compare without case
        {sound.handle(), "MISSING", PayloadStatus::NotFound},
        {sound.handle(), "", PayloadStatus::NotFound},
        {unloadable.handle(), "OTHERTYPE", PayloadStatus::NotFound},  // not of type CUSTOM
        {unloadable.handle(), "UNLOADABLE", PayloadStatus::LoadFailed},
        {unloadable.handle(), "EMPTY",
         PayloadStatus::LoadFailed},                           // loading is checked before the size
        {unlockable.handle(), "EMPTY", PayloadStatus::Empty},  // and the size before the lock
        {unlockable.handle(), "UNLOCKABLE", PayloadStatus::LockFailed},
        {nullptr, "GOOD", PayloadStatus::NotFound},
    };
    for (const Case& c : cases) {
        Payload payload{};
        EXPECT_EQ(FindPayload(c.module, c.name, &payload), c.expected) << c.name;
        if (c.expected != PayloadStatus::Found) {
            EXPECT_EQ(payload.data, nullptr) << c.name;
        }
    }
}

}  // namespace
