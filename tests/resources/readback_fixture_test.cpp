// The fixture module as a real resource section: every kind of character an entry
// may hold comes back from LoadStringA as the data file writes it, and blobs come
// back from the Win32 resource calls byte for byte. Windows only (runs under Wine).
#include <gtest/gtest.h>

#include "tests/resources/readback.h"

HINSTANCE FixtureModule();

namespace {

using namespace std::literals;
using readback::LoadString;
using readback::ReadFile;

TEST(FixtureReadback, EntriesKeepEveryCharacter) {
    HMODULE module = FixtureModule();
    const std::string list = "first.sql\0 102\0second.sql\0 103"s;
    ASSERT_EQ(ReadFile(FIXTURE_DIR "/list.txt"), list);
    struct Case {
        UINT id;
        std::string expected;
    } cases[] = {
        {200, list},  // a text kept as a file
        {201, ""},    // an empty file: an empty entry
        // NULs (one before a digit), CR, LF, tab, quote, backslash, control characters,
        // and 8-bit ones through code page 1252 (e-acute, the euro sign, y-diaeresis).
        {202,
         "tab\there\r\nNUL\0inside\0\0"
         "1 \"q\" back\\slash caf\xE9 \x80 \xFF\x01\x7F end"s},
        {203, list},  // a list written as pairs
        {204, ""},    // no such entry
    };
    for (const Case& c : cases) EXPECT_EQ(LoadString(module, c.id), c.expected) << c.id;
    EXPECT_EQ(readback::StringIds(module), (std::set<UINT>{200, 202, 203}));
}

TEST(FixtureReadback, LoadStringACutsAtTheBufferAndEndsWithANul) {
    HMODULE module = FixtureModule();
    struct Case {
        UINT id;
        int capacity;
        int count;
        std::string buffer;  // '#' where nothing was written
    } cases[] = {
        {202, 5, 4, "tab\t\0##"s},
        {202, 1, 0, "\0##"s},
        {200, 11, 10, "first.sql\0\0##"s},  // a NUL inside counts as a byte
    };
    for (const Case& c : cases) {
        std::string buffer(c.buffer.size(), '#');
        EXPECT_EQ(LoadStringA(module, c.id, buffer.data(), c.capacity), c.count) << c.id;
        EXPECT_EQ(buffer, c.buffer) << c.id << "/" << c.capacity;
    }
    // A missing entry gives 0 (Wine also puts a NUL into the buffer's first byte).
    char buffer[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(LoadStringA(module, 204, buffer, sizeof buffer), 0);
}

TEST(FixtureReadback, BlobsAreTheirFiles) {
    HMODULE module = FixtureModule();
    std::string bytes;
    ASSERT_TRUE(readback::Resource(module, "SAMPLE", "CUSTOM", &bytes));
    const std::string sample = ReadFile(FIXTURE_DIR "/sample.bin");
    ASSERT_FALSE(sample.empty());
    EXPECT_EQ(bytes, sample);
    // Names and types match in any case.
    ASSERT_TRUE(readback::Resource(module, "sample", "custom", &bytes));
    EXPECT_EQ(bytes, sample);
    // An empty file is a blob of size 0.
    ASSERT_TRUE(readback::Resource(module, "HOLLOW", "CUSTOM", &bytes));
    EXPECT_EQ(bytes, "");
    EXPECT_EQ(FindResourceA(module, "MISSING", "CUSTOM"), nullptr);
    EXPECT_EQ(readback::ResourceNames(module, "CUSTOM"),
              (std::set<std::string>{"HOLLOW", "SAMPLE"}));
}

}  // namespace
