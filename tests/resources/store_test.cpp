#include "resources/store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "resources/catalogue_list.h"
#include "resources/uninstall/module.h"
#include "resources/updatetalmo/module.h"
#include "tests/support/temp_dir.h"

ResourceModule& FixtureResources();
HINSTANCE FixtureModule();

namespace {

using namespace std::literals;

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

TEST(FindPayload, StatusesInTheirOrder) {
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

TEST(FindPayload, EmbeddedBlobIsTheFileByteForByteInReadOnlyMemory) {
    Payload payload{};
    ASSERT_EQ(FindPayload(&FixtureResources(), "SAMPLE", &payload), PayloadStatus::Found);
    const std::string file = testsupport::ReadFile(FIXTURE_DIR "/sample.bin");
    ASSERT_EQ(payload.size, file.size());
    EXPECT_EQ(std::memcmp(payload.data, file.data(), file.size()), 0);

    Payload again{};
    ASSERT_EQ(FindPayload(&FixtureResources(), "SAMPLE", &again), PayloadStatus::Found);
    EXPECT_EQ(again.data, payload.data);  // the same bytes, never a copy

    EXPECT_EQ(FindPayload(&FixtureResources(), "HOLLOW", &payload), PayloadStatus::Empty);
}

class Catalogue : public ::testing::Test {
protected:
    ResourceModule module_{{{1, "hello"sv}, {2, ""sv}, {3, "a\0b\0c\0d"sv}}, {}};
};

TEST_F(Catalogue, CopiesTextAndNulsAndWritesNothingAfterTheTerminator) {
    struct Case {
        UINT id;
        int capacity;
        int expectedCount;
        std::string expected;  // the buffer's bytes, '#' where nothing was written
    } cases[] = {
        {1, 16, 5, "hello\0##########"s},
        {1, 6, 5, "hello\0"s},
        {1, 5, 4, "hell\0"s},  // cut at capacity - 1 without notice
        {1, 1, 0, "\0"s},
        {3, 16, 7, "a\0b\0c\0d\0########"s},  // NULs inside a list kept
        {2, 16, 0, std::string(16, '#')},     // empty entry: nothing written
        {9, 16, 0, std::string(16, '#')},     // missing entry: nothing written
        {1, 0, 0, ""s},
    };
    for (const Case& c : cases) {
        std::string buffer(static_cast<std::size_t>(c.capacity) + 4, '#');
        EXPECT_EQ(LoadCatalogueString(&module_, c.id, buffer.data(), c.capacity), c.expectedCount)
            << c.id << "/" << c.capacity;
        EXPECT_EQ(buffer, c.expected + "####") << c.id << "/" << c.capacity;
    }
}

TEST(DataFile, EntriesKeepEveryCharacter) {
    // As the data file writes them: NULs, CR, LF, tab, quote, backslash, control and
    // code page 1252 characters (e-acute, the euro sign, y-diaeresis).
    const std::string expected =
        "tab\there\r\nNUL\0inside\0\0" "1 \"q\" back\\slash caf\xE9 \x80 \xFF\x01\x7F end"s;
    std::string buffer(256, '#');
    ASSERT_EQ(LoadCatalogueString(FixtureModule(), 202, buffer.data(), 256),
              static_cast<int>(expected.size()));
    EXPECT_EQ(buffer.substr(0, expected.size() + 2), expected + "\0#"s);

    // A list written as pairs: items joined by one NUL, none after the last.
    EXPECT_EQ(FixtureResources().Text(203), "first.sql\0 102\0second.sql\0 103"sv);
    EXPECT_EQ(FixtureResources().Text(203), FixtureResources().Text(200));
}

std::vector<std::string> Walk(const char* buffer, std::size_t capacity) {
    std::vector<std::string> items;
    CatalogueListReader list(buffer, capacity);
    const char *first, *second;
    while (list.Next(&first, &second)) {
        items.push_back(first);
        items.push_back(second);
    }
    return items;
}

TEST_F(Catalogue, ListsEndAtTheirClosingEmptyString) {
    const std::vector<std::string> pairs = {"first.sql", " 102", "second.sql", " 103"};
    const std::size_t length = 30;  // "first.sql\0 102\0second.sql\0 103"
    struct Case {
        std::size_t capacity;
        std::vector<std::string> expected;
    } cases[] = {
        {8192, pairs},
        {length + 2, pairs},  // the longest list that fits: both ending NULs inside
        // One byte short: the cut leaves no room for the closing empty string, and
        // the walk stops at the buffer's end rather than reading past it.
        {length + 1, pairs},
        {length, {"first.sql", " 102", "second.sql", " 10"}},
        {12, {"first.sql", " "}},
        {11, {"first.sql", ""}},
    };
    for (const Case& c : cases) {
        // Exactly `capacity` bytes on the heap, so that a read past them is caught.
        std::vector<char> buffer(c.capacity, '\0');
        LoadCatalogueString(&FixtureResources(), 200, buffer.data(), static_cast<int>(c.capacity));
        EXPECT_EQ(Walk(buffer.data(), c.capacity), c.expected) << c.capacity;
    }
}

TEST_F(Catalogue, OddListPairsItsLastItemWithTheEmptyString) {
    std::vector<char> buffer(64, '\0');
    LoadCatalogueString(&module_, 3, buffer.data(), 64);  // "a\0b\0c\0d"
    EXPECT_EQ(Walk(buffer.data(), 64), (std::vector<std::string>{"a", "b", "c", "d"}));
    const char odd[] = "a\0b\0c\0\0";
    EXPECT_EQ(Walk(odd, sizeof odd), (std::vector<std::string>{"a", "b", "c", ""}));
    const char none[] = "\0\0";
    EXPECT_TRUE(Walk(none, sizeof none).empty());
    const char unterminated[3] = {'a', 'b', 'c'};
    EXPECT_TRUE(Walk(unterminated, sizeof unterminated).empty());
}

std::string LoadWhole(UINT id, int capacity) {
    std::string buffer(static_cast<std::size_t>(capacity), '\0');
    int count = LoadCatalogueString(UpdateTalmoModule(), id, buffer.data(), capacity);
    buffer.resize(static_cast<std::size_t>(count));
    return buffer;
}

TEST(ProgramStores, UpdateTalmoDatabaseEntries) {
    EXPECT_EQ(LoadWhole(104, 8192),
              "sp_SaveAnsweredQuestion.sql\0 102\0sp_SaveComponent.sql\0 103\0"
              "sp_SearchSavedAssessments.sql\0 109\0sp_getSummarySystemSensitivity.sql\0 110"s);
    EXPECT_EQ(LoadWhole(300, 8192), " alter table component_criticality drop constraint asID9");
    EXPECT_EQ(LoadWhole(301, 8192), " alter table conn_components drop constraint asID14");
    EXPECT_EQ(LoadWhole(302, 8192), " alter table components ALTER COLUMN assessment_obj TEXT");

    const std::string header = "/*\nUpdated Stored Procedure 2.00 \n*/";
    struct Case {
        UINT id;
        const char* name;
    } procedures[] = {{102, "\ncreate procedure save_answered_question\n"},
                      {103, "\ncreate procedure save_component\n"},
                      {109, "\ncreate procedure search_saved_assessments "},
                      {110, "create procedure get_system_sensitivity\n"}};
    for (const Case& c : procedures) {
        const std::string text = LoadWhole(c.id, 32000);
        EXPECT_EQ(text.rfind(header + c.name, 0), 0u) << c.id;
        EXPECT_EQ(text.find('\r'), std::string::npos) << c.id;  // LF line ends, as embedded
        EXPECT_EQ(text.back(), '\n') << c.id;
    }
}

TEST(ProgramStores, EachProgramHasItsOwnStore) {
    EXPECT_NE(UpdateTalmoModule(), UninstallModule());
    // Entry 303 ends UpdateTalmo's schema statements: it has no text.
    char buffer[8192] = {};
    EXPECT_EQ(LoadCatalogueString(UpdateTalmoModule(), 303, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
}

}  // namespace
