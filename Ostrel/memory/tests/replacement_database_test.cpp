// The replacement database: its JSON file in both directions, the hash index,
// the filters and their wildcards, and the text helpers.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ostrel/memory/replacement_database.h"

namespace Ostrel {
namespace {

using nlohmann::json;

// Malformed text throws in json::parse, before from_json runs; wrong types in well-formed text
// throw in from_json.
ReplacementDatabase readDatabaseText(const std::string& text) {
    ReplacementDatabase database;
    from_json(json::parse(text), database);
    return database;
}

// The shift and the other hashes keep their defaults. The hash is kept as text, so tests can spell
// one number in several ways.
ReplacementTexture entryOf(const std::string& path, const std::string& hash, ReplacementOperation operation = ReplacementOperation::Auto) {
    ReplacementTexture texture;
    texture.path = path;
    texture.hashes.ostrel = hash;
    texture.operation = operation;
    return texture;
}

// A missing key and an unknown value are different things: a missing defaultOperation reads as
// stream, while an unknown one reads as preload, the first enumerator.
TEST(ReplacementDatabaseTest, ConfigurationDefaultsDependOnWhatTheFileHolds) {
    struct Case {
        const char* text;
        ReplacementAutoPath autoPath;
        ReplacementOperation operation;
        ReplacementShift shift;
        std::uint32_t hashVersion;
    };
    // Without configurationVersion the default shift is none; with version 3 it is half. A
    // configuration without hashVersion means version 1, though a file with no configuration at
    // all gets 5. Texts are matched by case, so "Stall" is unknown and becomes preload, and the
    // fraction of 7.9 is cut off to give 7.
    const Case cases[] = {
        // No configuration at all: a new database.
        {"{}", ReplacementAutoPath::Ostrel, ReplacementOperation::Stream, ReplacementShift::Half, 5},
        // An empty configuration reads as an old layout of hash version 1.
        {R"({"configuration": {}})", ReplacementAutoPath::Ostrel, ReplacementOperation::Stream, ReplacementShift::None, 1},
        {R"({"configuration": {"configurationVersion": 3}})", ReplacementAutoPath::Ostrel, ReplacementOperation::Stream,
            ReplacementShift::Half, 1},
        {R"({"configuration": {"autoPath": "rice", "defaultOperation": "stall", "defaultShift": "none", "hashVersion": 2}})",
            ReplacementAutoPath::Rice, ReplacementOperation::Stall, ReplacementShift::None, 2},
        // Unknown texts and numbers read as each type's first enumerator.
        {R"({"configuration": {"configurationVersion": 3, "autoPath": 1, "defaultOperation": "Stall", "defaultShift": "full"}})",
            ReplacementAutoPath::Ostrel, ReplacementOperation::Preload, ReplacementShift::None, 1},
        {R"({"configuration": {"configurationVersion": 3, "defaultOperation": null, "hashVersion": 7.9}})", ReplacementAutoPath::Ostrel,
            ReplacementOperation::Preload, ReplacementShift::Half, 7},
    };
    for (const Case& c : cases) {
        const ReplacementDatabase database = readDatabaseText(c.text);
        EXPECT_EQ(database.config.autoPath, c.autoPath) << c.text;
        EXPECT_EQ(database.config.defaultOperation, c.operation) << c.text;
        EXPECT_EQ(database.config.defaultShift, c.shift) << c.text;
        EXPECT_EQ(database.config.hashVersion, c.hashVersion) << c.text;
        // The version in memory is 3 even when the file named none, so the file's own version has
        // to be looked at for the shift default before it is replaced. The writer must also spell
        // the shift out: the empty configuration reads as none, and written as version 3 without a
        // shift it would come back as half.
        EXPECT_EQ(database.config.configurationVersion, 3u) << c.text;
        EXPECT_TRUE(database.textures.empty());
        // Written and read again, the configuration is the same: a pack of
        // hash version 2 stays version 2.
        EXPECT_EQ(readDatabaseText(writeReplacementDatabase(database)).config, database.config) << c.text;
    }
}

// Writing must still give a text the reader knows. The operation becomes preload, not the stream
// that a missing key would give.
TEST(ReplacementDatabaseTest, AValueNoTextNamesIsWrittenAsItsTypesFirstText) {
    ReplacementDatabase database;
    database.config.autoPath = static_cast<ReplacementAutoPath>(7);
    database.config.defaultOperation = static_cast<ReplacementOperation>(7);
    database.config.defaultShift = static_cast<ReplacementShift>(7);
    const json written = json::parse(writeReplacementDatabase(database));
    EXPECT_EQ(written["configuration"]["autoPath"], "ostrel");
    EXPECT_EQ(written["configuration"]["defaultOperation"], "preload");
    EXPECT_EQ(written["configuration"]["defaultShift"], "none");
}

// The three entries cover the ways a hash and a choice can be given: both hash keys, the legacy
// key alone, and neither. The current key wins, so the first entry gets ...02 and not ...01, while
// the second falls back to its ostrelv1 text.
TEST(ReplacementDatabaseTest, EntriesReadTheirKeysAndWriteBackWithoutAutoOrLegacyKeys) {
    const ReplacementDatabase database = readDatabaseText(R"({
        "textures": [
            {"path": "Tex\\A.PNG", "hashes": {"ostrelv1": "0000000000000001", "ostrel": "0000000000000002", "rice": "r#1"}},
            {"hashes": {"ostrelv1": "00000000000000aa"}, "operation": "stall", "shift": "none"},
            {"operation": "STALL", "shift": 0}
        ],
        "shiftFilters": [{"wildcard": "textures\\ui\\*"}],
        "operationFilters": [{"wildcard": "a"}],
        "extraFiles": ["readme.txt"]
    })");
    ASSERT_EQ(database.textures.size(), 3u);
    EXPECT_EQ(database.textures[0].path, "Tex\\A.PNG"); // paths are never changed when read
    EXPECT_EQ(database.textures[0].hashes.ostrel, "0000000000000002");
    EXPECT_EQ(database.textures[0].hashes.rice, "r#1");
    // A missing operation in an entry stays Auto and is left to the filters; the unknown "STALL"
    // of the third entry is a definite Preload instead.
    EXPECT_EQ(database.textures[0].operation, ReplacementOperation::Auto);
    EXPECT_EQ(database.textures[1].hashes.ostrel, "00000000000000aa");
    EXPECT_EQ(database.textures[1].operation, ReplacementOperation::Stall);
    EXPECT_EQ(database.textures[1].shift, ReplacementShift::None);
    EXPECT_EQ(database.textures[2].operation, ReplacementOperation::Preload);
    EXPECT_EQ(database.textures[2].shift, ReplacementShift::None);
    ASSERT_EQ(database.shiftFilters.size(), 1u);
    // Backslashes in a wildcard become slashes on reading, unlike those in an entry's path, which
    // stay as written.
    EXPECT_EQ(database.shiftFilters[0].wildcard, "textures/ui/*");
    // A filter has no Auto to fall back on: without a shift it means half, and without an
    // operation it means stream.
    EXPECT_EQ(database.shiftFilters[0].shift, ReplacementShift::Half);
    EXPECT_EQ(database.operationFilters[0].operation, ReplacementOperation::Stream);
    // Works without a call to buildHashMaps, so reading has to leave the hash index ready for
    // lookups.
    EXPECT_EQ(database.getReplacement(2).path, "Tex\\A.PNG");
    EXPECT_EQ(database.getReplacement(0xaa).operation, ReplacementOperation::Stall);

    const std::string written = writeReplacementDatabase(database);
    ASSERT_EQ(written.back(), '\n');
    EXPECT_EQ(written.find("ostrelv1"), std::string::npos);
    // Pins the layout as text, with four spaces a level and autoPath as the first key, since
    // parsing would lose the spacing.
    EXPECT_NE(written.find("\n    \"configuration\": {\n        \"autoPath\""), std::string::npos) << written;
    const json back = json::parse(written);
    std::vector<std::string> keys;
    for (const auto& item : back.items()) {
        keys.push_back(item.key());
    }
    // The parsed object sorts its keys, so this shows which keys exist, not their order in the
    // text.
    EXPECT_EQ(keys, (std::vector<std::string> {"configuration", "extraFiles", "operationFilters", "shiftFilters", "textures"}));
    EXPECT_EQ(back["configuration"]["configurationVersion"], 3);
    // Auto is written by leaving the key out; written as a text, it would have to be one the
    // reader knows.
    EXPECT_FALSE(back["textures"][0].contains("operation"));
    EXPECT_FALSE(back["textures"][0].contains("shift"));
    EXPECT_EQ(back["textures"][1]["operation"], "stall");
    // The legacy hash comes back under the current key, and an empty rice hash is still written.
    EXPECT_EQ(back["textures"][1]["hashes"], (json {{"ostrel", "00000000000000aa"}, {"rice", ""}}));
    EXPECT_EQ(back["shiftFilters"][0], (json {{"wildcard", "textures/ui/*"}, {"shift", "half"}}));

    // Equality holds although the text changed: the third entry's unknown values are now written
    // as preload and none, which read back the same.
    const ReplacementDatabase again = readDatabaseText(written);
    EXPECT_EQ(again.config, database.config);
    EXPECT_EQ(again.textures, database.textures);
    EXPECT_EQ(again.operationFilters, database.operationFilters);
    EXPECT_EQ(again.shiftFilters, database.shiftFilters);
    EXPECT_EQ(again.extraFiles, database.extraFiles);
}

// Each text must be valid JSON, because a parse_error is not a type_error and would fail the
// expectation. The wrong type sits at a different depth from case to case: the root, a section, a
// list element or a single field.
TEST(ReplacementDatabaseTest, ValuesOfTheWrongTypeAreTheLibrarysTypeErrors) {
    // Nesting this deep would exhaust the stack if the reader descended into it. Both uses are
    // refused near the top: as the root it is an array where an object is needed, and under
    // "textures" its first element is an array, not an entry.
    std::string deep(100000, '[');
    deep += std::string(100000, ']');
    const std::string cases[] = {
        "[]",
        "\"ostrel\"",
        "null",
        R"({"configuration": []})",
        R"({"configuration": {"hashVersion": "5"}})",
        R"({"textures": {}})",
        R"({"textures": [1]})",
        R"({"textures": [{"path": 7}]})",
        R"({"textures": [{"hashes": {"ostrel": 12}}]})",
        R"({"textures": [{"hashes": []}]})",
        R"({"shiftFilters": [{"wildcard": false}]})",
        R"({"extraFiles": [1]})",
        R"({"textures": )" + deep + "}",
        deep,
    };
    for (const std::string& text : cases) {
        ReplacementDatabase database;
        // Gives the database something to lose, so a reader that cleared or filled it before it
        // had checked the whole file would be noticed.
        database.textures.push_back(entryOf("kept", "1"));
        // The message is cut to 60 characters because the nested texts are 200000 long.
        EXPECT_THROW(from_json(json::parse(text), database), json::type_error) << text.substr(0, 60);
        // A refused file changes nothing of the database it was read into.
        ASSERT_EQ(database.textures.size(), 1u);
        EXPECT_EQ(database.textures[0].path, "kept");
    }
}

// The returned number is the entry's index in textures. Replacing in place keeps the other indices
// valid: "0xA" and "000000000000000a" are both 10, so the third call returns 0 and "b" stays at 1.
TEST(ReplacementDatabaseTest, AddReplacementReplacesAnEntryOfTheSameHashInPlace) {
    ReplacementDatabase database;
    EXPECT_EQ(database.addReplacement(entryOf("a", "000000000000000a")), 0u);
    EXPECT_EQ(database.addReplacement(entryOf("b", "000000000000000b")), 1u);
    // The same number written otherwise is the same hash.
    EXPECT_EQ(database.addReplacement(entryOf("a2", "0xA", ReplacementOperation::Stall)), 0u);
    ASSERT_EQ(database.textures.size(), 2u);
    EXPECT_EQ(database.textures[0].path, "a2");
    EXPECT_EQ(database.getReplacement(0xa).operation, ReplacementOperation::Stall);
    EXPECT_EQ(database.getReplacement(0xb).path, "b");
    // A hash that is not found yields an entry with empty hash text, and that is how a caller can
    // tell.
    EXPECT_TRUE(database.getReplacement(0xc).hashes.ostrel.empty());

    // Rebuilt from a list with a repeated hash, the last entry wins; entries
    // without hash text are not indexed.
    database.textures = {entryOf("first", "5"), entryOf("none", ""), entryOf("last", "05")};
    // Assigning textures directly leaves the index pointing into the old list, so it must be
    // rebuilt before the next lookup. "5" and "05" are one number and "none" has no hash, which
    // leaves a single key for three entries.
    database.buildHashMaps();
    EXPECT_EQ(database.hashIndex.size(), 1u);
    EXPECT_EQ(database.getReplacement(5).path, "last");
}

// Filters are asked just for Auto; an operation or shift given by the entry itself passes through
// unchanged. When no filter matches, the configured default applies.
TEST(ReplacementDatabaseTest, FiltersChooseAutoOperationsAndShiftsByTheWholePath) {
    ReplacementDatabase database;
    database.config.defaultOperation = ReplacementOperation::Stream;
    EXPECT_EQ(database.resolveOperation("ui/a.png", ReplacementOperation::Auto), ReplacementOperation::Stream);
    // The last matching filter wins, so general patterns belong before special ones. "ui/a.png"
    // matches both and gets Preload from the second; "b.png" matches "*" alone and gets Stall.
    database.operationFilters = {{"*", ReplacementOperation::Stall}, {"ui/*", ReplacementOperation::Preload}};
    EXPECT_EQ(database.resolveOperation("ui/a.png", ReplacementOperation::Auto), ReplacementOperation::Preload);
    EXPECT_EQ(database.resolveOperation("b.png", ReplacementOperation::Auto), ReplacementOperation::Stall);
    EXPECT_EQ(database.resolveOperation("ui/a.png", ReplacementOperation::Stream), ReplacementOperation::Stream);
    database.shiftFilters = {{"*.dds", ReplacementShift::None}};
    EXPECT_EQ(database.resolveShift("x/a.dds", ReplacementShift::Auto), ReplacementShift::None);
    // No filter matches a .png, so this is the default shift of a new database.
    EXPECT_EQ(database.resolveShift("x/a.png", ReplacementShift::Auto), ReplacementShift::Half);
    EXPECT_EQ(database.resolveShift("x/a.dds", ReplacementShift::Half), ReplacementShift::Half);
}

// A star takes any run of characters, slashes and the empty run included; a question mark takes
// exactly one. Letters are compared by case.
TEST(ReplacementDatabaseTest, WildcardsMatchTheWholePath) {
    struct Case {
        const char* pattern;
        const char* path;
        bool matches;
    };
    // In "axxbyc" the star takes "xx" and the question mark "y", while "abc" has nothing left
    // between b and c. A matcher that stops at the first fit fails on "*a*b" with "xaybab": the
    // first b leaves "ab" over, so the second star has to grow to "yba" and let the last b match.
    const Case cases[] = {
        {"a*b?c", "axxbyc", true},
        {"a*b?c", "abc", false},
        {"*", "", true},
        {"", "", true},
        {"**", "", true},
        {"?", "", false},
        {"a?", "a", false},
        {"*", "a/b/c", true},
        {"a*", "A", false},
        {"*.png", "x.png.dds", false},
        {"*a*b", "xaybab", true},
        {"a*a*a", "aaaa", true},
        {"abc", "abcd", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wildcardMatch(c.pattern, c.path), c.matches) << c.pattern << " / " << c.path;
    }
}

// Hashes are written as 16 lowercase digits with leading zeros. An extension is recognised in any
// case, but the rest of the path keeps its own, and an unknown one such as .bmp stays on.
TEST(ReplacementDatabaseTest, TextHelpers) {
    EXPECT_EQ(hashToString(255), "00000000000000ff");
    EXPECT_EQ(hashToString(0xfedcba9876543210ull), "fedcba9876543210");
    EXPECT_EQ(removeKnownExtension("Textures/ABC.PNG"), "Textures/ABC");
    EXPECT_EQ(removeKnownExtension("a.DdS"), "a");
    EXPECT_EQ(removeKnownExtension("a.bmp"), "a.bmp");
    EXPECT_EQ(removeKnownExtension(".png"), "");
    struct Case {
        const char* text;
        std::uint64_t value;
    };
    // Leading blanks and a 0x prefix are skipped, and reading ends at the first character that is
    // no hex digit, so "12zz34" gives 0x12 and text without digits gives 0. A minus sign also ends
    // it and does not wrap to a huge value. Too large a number becomes the highest one, judged by
    // value and not by length: both 17-digit texts are long, but the one with a leading zero still
    // fits.
    const Case cases[] = {
        {"00000000deadbeef", 0xdeadbeef},
        {"  \t0XdeadBEEF", 0xdeadbeef},
        {"12zz34", 0x12},
        {"zz", 0},
        {"", 0},
        {"0x", 0},
        {"-1", 0},
        {"fedcba98765432100", ~0ull},
        {"ffffffffffffffff", ~0ull},
        {"fffffffffffffff0", 0xfffffffffffffff0ull}, // one digit below the overflow edge
        {"0fffffffffffffff0", 0xfffffffffffffff0ull},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hashFromString(c.text), c.value) << c.text;
    }
}

} // namespace
} // namespace Ostrel
