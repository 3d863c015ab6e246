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

HINSTANCE FixtureModule();

namespace {

using namespace std::literals;

// The programs' stores: compiled in on Linux; on Windows the built programs, loaded as
// data (a test program carries one script only: the fixture's).
HINSTANCE UpdateTalmoStore() {
#ifdef _WIN32
    static HMODULE program = LoadLibraryExA(UPDATETALMO_PROGRAM, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    return program;
#else
    return UpdateTalmoModule();
#endif
}

HINSTANCE UninstallStore() {
#ifdef _WIN32
    static HMODULE program =
        LoadLibraryExA(UNINSTALL_PROGRAM_EXE, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    return program;
#else
    return UninstallModule();
#endif
}

TEST(FindPayload, EmbeddedBlobIsTheFileByteForByteInReadOnlyMemory) {
    Payload payload{};
    ASSERT_EQ(FindPayload(FixtureModule(), "SAMPLE", &payload), PayloadStatus::Found);
    const std::string file = testsupport::ReadFile(FIXTURE_DIR "/sample.bin");
    ASSERT_EQ(payload.size, file.size());
    EXPECT_EQ(std::memcmp(payload.data, file.data(), file.size()), 0);

    Payload again{};
    ASSERT_EQ(FindPayload(FixtureModule(), "sample", &again), PayloadStatus::Found);
    EXPECT_EQ(again.data, payload.data);  // the same bytes, never a copy; any case

    Payload none{};
    EXPECT_EQ(FindPayload(FixtureModule(), "HOLLOW", &none), PayloadStatus::Empty);
    EXPECT_EQ(FindPayload(FixtureModule(), "MISSING", &none), PayloadStatus::NotFound);
    EXPECT_EQ(FindPayload(FixtureModule(), "", &none), PayloadStatus::NotFound);
    EXPECT_EQ(none.data, nullptr);
}

// The buffer's bytes after a load: `written`, then '#' up to `size` where nothing was.
std::string Padded(const std::string& written, std::size_t size) {
    return written + std::string(size - written.size(), '#');
}

// The fixture's entries: 202 holds every kind of character, 203 a list, 201 is empty.
TEST(Catalogue, CopiesTextAndNulsAndWritesNothingAfterTheTerminator) {
    const std::string entry =
        "tab\there\r\nNUL\0inside\0\0"
        "1 \"q\" back\\slash caf\xE9 \x80 \xFF\x01\x7F end"s;
    const int whole = static_cast<int>(entry.size());
    // An entry without text: the Linux store writes nothing, Windows a NUL into the
    // first byte. A buffer of no size: 0 from the Linux store, -1 from Windows.
    const std::string nothing = testsupport::kWindowsHost ? "\0"s : ""s;
    struct Case {
        UINT id;
        int capacity;
        int expectedCount;
        std::string written;  // the bytes written, NUL included
    } cases[] = {
        {202, whole + 5, whole, entry + "\0"s},
        {202, whole + 1, whole, entry + "\0"s},
        {202, 4, 3, "tab\0"s},  // cut at capacity - 1 without notice
        {202, 14, 13, "tab\there\r\nNUL\0"s},
        {202, 1, 0, "\0"s},
        {203, 64, 30, "first.sql\0 102\0second.sql\0 103\0"s},  // NULs inside a list kept
        {201, 4, 0, nothing},                                   // empty entry
        {209, 4, 0, nothing},                                   // missing entry
        {202, 0, testsupport::kWindowsHost ? -1 : 0, ""s},
    };
    for (const Case& c : cases) {
        std::string buffer(static_cast<std::size_t>(c.capacity) + 4, '#');
        EXPECT_EQ(LoadCatalogueString(FixtureModule(), c.id, buffer.data(), c.capacity),
                  c.expectedCount)
            << c.id << "/" << c.capacity;
        EXPECT_EQ(buffer, Padded(c.written, buffer.size())) << c.id << "/" << c.capacity;
    }
}

TEST(DataFile, AListWrittenAsPairsIsItsItemsJoinedByNuls) {
    // Entry 203 is written as pairs in the data file, 200 as a file of the same bytes.
    std::string pairs(64, '#'), file(64, '#');
    ASSERT_EQ(LoadCatalogueString(FixtureModule(), 203, pairs.data(), 64), 30);
    ASSERT_EQ(LoadCatalogueString(FixtureModule(), 200, file.data(), 64), 30);
    EXPECT_EQ(pairs.substr(0, 31), "first.sql\0 102\0second.sql\0 103\0"s);
    EXPECT_EQ(pairs, file);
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

TEST(Catalogue, ListsEndAtTheirClosingEmptyString) {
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
        // The walk over the buffer is what is tested, whatever the count says.
        (void)LoadCatalogueString(FixtureModule(), 200, buffer.data(),
                                  static_cast<int>(c.capacity));
        EXPECT_EQ(Walk(buffer.data(), c.capacity), c.expected) << c.capacity;
    }
}

TEST(Catalogue, OddListPairsItsLastItemWithTheEmptyString) {
    const char even[] = "a\0b\0c\0d\0";
    EXPECT_EQ(Walk(even, sizeof even), (std::vector<std::string>{"a", "b", "c", "d"}));
    const char odd[] = "a\0b\0c\0\0";
    EXPECT_EQ(Walk(odd, sizeof odd), (std::vector<std::string>{"a", "b", "c", ""}));
    const char none[] = "\0\0";
    EXPECT_TRUE(Walk(none, sizeof none).empty());
    const char unterminated[3] = {'a', 'b', 'c'};
    EXPECT_TRUE(Walk(unterminated, sizeof unterminated).empty());
}

std::string LoadWhole(UINT id, int capacity) {
    std::string buffer(static_cast<std::size_t>(capacity), '\0');
    int count = LoadCatalogueString(UpdateTalmoStore(), id, buffer.data(), capacity);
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
    EXPECT_NE(UpdateTalmoStore(), UninstallStore());
    // Entry 303 ends UpdateTalmo's schema statements: it has no text.
    char buffer[8192] = {};
    EXPECT_EQ(LoadCatalogueString(UpdateTalmoStore(), 303, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    // Entry 104 is the procedure list in one program and the confirmation in the other.
    char confirmation[500] = {};
    EXPECT_EQ(LoadCatalogueString(UninstallStore(), 104, confirmation, sizeof confirmation), 94);
}

}  // namespace
