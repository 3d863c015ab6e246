// The store's answers for faults of the system's resource calls, which real resources
// never show: a blob that cannot be loaded, bytes that cannot be reached. The calls
// are made to fail through this test program's own import entries. (On Linux the
// same statuses come from hand-made stores: store_posix_test.cpp.)
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/resources.h"
#include "resources/store.h"
#include "tests/support/import_patch.h"

HINSTANCE FixtureModule();

namespace {

HGLOBAL WINAPI NoLoad(HMODULE, HRSRC) { return nullptr; }
LPVOID WINAPI NoLock(HGLOBAL) { return nullptr; }

TEST(FindPayloadOnWindows, FailuresOfTheSystemCallsInTheirOrder) {
    struct Case {
        const char* name;
        const char* failing;  // the call made to fail, or nullptr
        PayloadStatus expected;
    } cases[] = {
        {"SAMPLE", nullptr, PayloadStatus::Found},
        {"SAMPLE", "LoadResource", PayloadStatus::LoadFailed},
        {"HOLLOW", "LoadResource", PayloadStatus::LoadFailed},  // loading comes before the size
        {"HOLLOW", "LockResource", PayloadStatus::Empty},       // and the size before the lock
        {"SAMPLE", "LockResource", PayloadStatus::LockFailed},
        {"MISSING", "LoadResource", PayloadStatus::NotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + (c.failing ? c.failing : "nothing fails"));
        std::optional<testsupport::ImportPatch> fault;
        if (c.failing) {
            fault.emplace("kernel32.dll", c.failing,
                          std::string(c.failing) == "LoadResource"
                              ? reinterpret_cast<const void*>(&NoLoad)
                              : reinterpret_cast<const void*>(&NoLock));
            ASSERT_TRUE(fault->applied());
        }
        Payload payload{};
        EXPECT_EQ(FindPayload(FixtureModule(), c.name, &payload), c.expected);
        EXPECT_EQ(payload.data == nullptr, c.expected != PayloadStatus::Found);
    }
}

}  // namespace
