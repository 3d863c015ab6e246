// The store's answers for faults that only a hand-made store can show on this host:
// blobs that cannot be loaded or whose bytes cannot be reached. (On Windows the same
// statuses come from faults put into the system's calls: store_win32_test.cpp.)
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "resources/store.h"

namespace {

const BYTE kBytes[] = {1, 2, 3};

// A store whose blobs fail in the ways the platform can fail: the named blobs
// cannot be loaded, or their bytes cannot be reached.
class FaultyModule : public ResourceModule {
public:
    FaultyModule(std::set<std::string> unloadable, std::set<std::string> unlockable)
        : ResourceModule({}, {{"GOOD", "CUSTOM", kBytes, 3},
                              {"UNLOADABLE", "CUSTOM", kBytes, 3},
                              {"UNLOCKABLE", "CUSTOM", kBytes, 3},
                              {"EMPTY", "CUSTOM", kBytes, 0},
                              {"OTHERTYPE", "RCDATA", kBytes, 3}}),
          unloadable_(std::move(unloadable)),
          unlockable_(std::move(unlockable)) {}

    HGLOBAL Load(HRSRC r) const override {
        return unloadable_.count(r->name) ? nullptr : ResourceModule::Load(r);
    }
    LPCVOID Lock(HGLOBAL h) const override {
        return unlockable_.count(h->blob->name) ? nullptr : ResourceModule::Lock(h);
    }

private:
    std::set<std::string> unloadable_, unlockable_;
};

TEST(FindPayloadOnLinux, StatusesInTheirOrder) {
    FaultyModule module({"UNLOADABLE", "EMPTY"}, {"UNLOCKABLE", "EMPTY"});
    FaultyModule sound({}, {"EMPTY"});
    struct Case {
        ResourceModule* module;
        const char* name;
        PayloadStatus expected;
    } cases[] = {
        {&module, "GOOD", PayloadStatus::Found},
        {&module, "good", PayloadStatus::Found},  // names compare without case
        {&module, "MISSING", PayloadStatus::NotFound},
        {&module, "", PayloadStatus::NotFound},
        {&module, "OTHERTYPE", PayloadStatus::NotFound},  // not of type CUSTOM
        {&module, "UNLOADABLE", PayloadStatus::LoadFailed},
        {&module, "EMPTY", PayloadStatus::LoadFailed},  // loading is checked before the size
        {&sound, "EMPTY", PayloadStatus::Empty},        // and the size before the lock
        {&module, "UNLOCKABLE", PayloadStatus::LockFailed},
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
