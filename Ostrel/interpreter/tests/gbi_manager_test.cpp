// Microcode detection against rows the tests inject for synthetic segments,
// the diagnostics of an unrecognised microcode, and the database's content.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "microcode_fixture.h"
#include "ostrel/gbi/opcodes.h"
#include "ostrel/interpreter/gbi_manager.h"
#include "rdram_fixture.h"

namespace Ostrel::test {
namespace {

// Injects digest rows for synthetic segments into the GBI database and checks which version,
// record and messages GBIManager gives for a pair of text and data addresses. Detection looks up a
// prefix digest for each segment, picks a version that both rows name and returns the record of
// its family, which later detections reuse. Further tests hold the database's content, the opcode
// name tables and the command tables against one another. Injected rows live outside the manager,
// so the fixture puts the database back when a test ends.
constexpr std::uint32_t text = 0x100000;
constexpr std::uint32_t data = 0x110000;

class DetectionTest : public ::testing::Test {
protected:
    // 0x2000 text bytes cover the longest prefix the tests inject for this address (5168), and
    // 0x1000 data bytes cover the 2048 used there. The seeds differ so that the two segments do
    // too.
    DetectionTest() {
        writeSegmentBytes(memory, text, 0x2000, 3);
        writeSegmentBytes(memory, data, 0x1000, 4);
    }
    // The rows belong to the shared database, not to `manager`; left in place, they would take
    // part in the detection of later tests.
    ~DetectionTest() override { test_hooks::restoreGBIDatabase(); }

    GBI* detect(std::uint32_t textAddress = text, std::uint32_t dataAddress = data) {
        return manager.getGBIForUCode(memory.data(), RDRAMFixture::size, textAddress, dataAddress);
    }
    // Empty when nothing is selected, so a comparison with an expected name fails plainly instead
    // of reading through a null pointer.
    std::string selected() const { return manager.selectedDescription != nullptr ? std::string(manager.selectedDescription->name) : ""; }
    // The digest a row must carry to match these bytes; a test passes it to the hooks together
    // with the same size.
    std::uint64_t digest(std::uint32_t address, std::uint32_t size) const { return segmentDigest(memory, address, size); }

    RDRAMFixture memory;
    GBIManager manager;
};

TEST_F(DetectionTest, TheLongestMatchingPrefixWins) {
    // The rows of 64 and 4096 bytes both match this text, and the longer one must win. The
    // 5000-byte row is longer still, but its digest starts 8 bytes further on, so it must not
    // count.
    test_hooks::addTextSegment(64, digest(text, 64), {"F3DEX 1.21"});
    test_hooks::addTextSegment(4096, digest(text, 4096), {"F3DEX 1.23"});
    test_hooks::addTextSegment(5000, digest(text + 8, 5000), {"F3DLX 1.22"}); // another prefix: no match
    // Names both candidates, which leaves the choice to the text row.
    test_hooks::addDataSegment(2048, digest(data, 2048), {"F3DEX 1.21", "F3DEX 1.23"});
    GBI* gbi = detect();
    ASSERT_NE(gbi, nullptr);
    EXPECT_EQ(selected(), "F3DEX 1.23");
    EXPECT_EQ(gbi->ucode, GBIUCode::F3DEX);
    // A family's record sits in the manager at the index of its ucode.
    EXPECT_EQ(gbi, &manager.gbis[static_cast<std::size_t>(GBIUCode::F3DEX)]);
    EXPECT_EQ(gbi->map[0xB1] != nullptr, true) << "the family's table is built";
    EXPECT_EQ(gbi->constant(GBIConstant::CullBothBits), 0x3000u);
}

TEST_F(DetectionTest, TheLastVersionTheTwoRowsShareIsChosen) {
    // F3DEX 1.21 stands in both rows; the second name of each row is missing from the other, so it
    // cannot be selected.
    test_hooks::addTextSegment(5168, digest(text, 5168), {"F3DEX 1.21", "F3DEX 1.23 (Variant)"});
    test_hooks::addDataSegment(2048, digest(data, 2048), {"F3DEX 1.21", "F3DEX 1.21 (Variant)"});
    ASSERT_NE(detect(), nullptr);
    EXPECT_EQ(selected(), "F3DEX 1.21");
}

TEST_F(DetectionTest, RowsThatShareNoVersionSelectNothing) {
    // Each segment matches its own row, but the rows have no version in common. This failure has
    // its own message, different from the one for a segment without a matching row.
    test_hooks::addTextSegment(5168, digest(text, 5168), {"F3DEX 1.23"});
    test_hooks::addDataSegment(2048, digest(data, 2048), {"F3DEX 1.21"});
    testing::internal::CaptureStderr();
    EXPECT_EQ(detect(), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "Unable to find a GBI that is shared between the text and data segment. Is the GBI database configured incorrectly?\n");
}

TEST_F(DetectionTest, AnotherVersionOfTheFamilyReusesTheRecordWithItsFlags) {
    SyntheticMicrocode plain(memory, 0x200000, 0x210000, "F3DEX 1.23", 5);
    SyntheticMicrocode noN(memory, 0x220000, 0x230000, "F3DEX.NoN 1.23", 6);
    GBI* first = detect(plain.text, plain.data);
    ASSERT_NE(first, nullptr);
    // Has to be read before the second detection: `first` and `second` point to one record, and
    // its flags are rewritten for the version found last.
    EXPECT_EQ(first->flags & GBI::noNFlag, 0u);
    first->map[0x02] = first->map[0x01]; // a mark: the record is not built again
    GBI* second = detect(noN.text, noN.data);
    EXPECT_EQ(second, first);
    EXPECT_EQ(second->flags & GBI::noNFlag, GBI::noNFlag);
    EXPECT_EQ(second->map[0x02], second->map[0x01]);
    // Going back to the plain version clears the flag again, so flags do not pile up in the reused
    // record.
    EXPECT_EQ(detect(plain.text, plain.data)->flags, 0u);
}

TEST_F(DetectionTest, AnUnsupportedVersionIsFoundSilently) {
    SyntheticMicrocode zsort(memory, 0x200000, 0x210000, "ZSortp 0.33", 5);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    GBI* gbi = detect(zsort.text, zsort.data);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // A known but unsupported version still yields a record, unlike an unknown one, which yields
    // null. A caller has to ask familyWalkable() before it walks a list with it.
    ASSERT_NE(gbi, nullptr);
    EXPECT_EQ(gbi->ucode, GBIUCode::None);
    EXPECT_FALSE(GBIManager::familyWalkable(gbi->ucode));
    EXPECT_NE(gbi->map[0xF6], nullptr) << "the RDP commands";
    EXPECT_EQ(gbi->map[0xB8], nullptr) << "nothing ends a walk";
}

TEST_F(DetectionTest, AnUnknownDataSegmentWithoutANamePrintsOnlyTheFirstMessage) {
    testing::internal::CaptureStderr();
    // No row is injected here, so the fixture's bytes match nothing, and its data holds no name
    // that could be described.
    EXPECT_EQ(detect(), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "Unable to find a matching GBI in the current database. This game is not supported in HLE.\n");
}

// The data segment's text in console byte order, with the values the
// diagnostics read at their console offsets.
void writeConsoleText(RDRAMFixture& memory, std::uint32_t address, const std::string& textBytes) {
    for (std::size_t i = 0; i < textBytes.size(); i++) {
        memory.writeU8(address + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(textBytes[i]));
    }
}

TEST_F(DetectionTest, AnUnknownMicrocodeNamedInItsDataIsDescribed) {
    struct Case {
        const char* name;
        const char* expected;
    };
    // The name decides what follows it. For F3DEX2 the text size is start + stored length + 1,
    // 0x1000 + 0x38F + 1 = 0x1390, and a data size is printed too. For S2DEX2 it is 0x1400 + 0x4C0
    // + 1 = 0x18C1, with no data size. The last two names are printed alone.
    for (const Case& c : {
             Case {"RSP SW Version: F3DEX2.fifo 2.08  ",
                 "Detected name in data: RSP SW Version: F3DEX2.fifo 2.08  \n"
                 "Detected text size is 0x1390\nEstimated data size is 0x420\n"},
             Case {"RSP Gfx ucode S2DEX2  fifo 2.05",
                 "Detected name in data: RSP Gfx ucode S2DEX2  fifo 2.05\n"
                 "Detected text size is 0x18C1\n"},
             Case {"RSP F3DEX 1.23", "Detected name in data: RSP F3DEX 1.23\n"},
             Case {"RSP", "Detected name in data: RSP\n"},
         }) {
        SCOPED_TRACE(c.name);
        writeSegmentBytes(memory, data, 2048, 9);
        // Refilled in every pass, because the names share one address and the end of a longer name
        // would otherwise follow a shorter one.
        for (std::uint32_t offset = 0; offset < 2048; offset += 4) {
            memory.writeU32(data + offset, 0x41414141); // no byte of 10 or less
        }
        writeConsoleText(memory, data + 0x100, c.name);
        // Ends the name: the bytes behind it are filler letters that would otherwise count as part
        // of it.
        memory.writeU8(data + 0x100 + static_cast<std::uint32_t>(std::string(c.name).size()), 10);
        // These values are present in every case, so a case that prints no size shows that the
        // name, not missing data, kept it out.
        memory.writeU32(data + 0x410, 0x1000); // text start
        memory.writeU16(data + 0x414, 0x38F);  // text length - 1
        memory.writeU16(data + 0x380, 0x420);
        memory.writeU32(data + 0x31C, 0x1400);
        memory.writeU16(data + 0x320, 0x4C0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(detect(), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string("Unable to find a matching GBI in the current database. This game is not supported in HLE.\n") + c.expected);
    }
}

TEST_F(DetectionTest, ARowOfAllOnesPrintsTheDigestItSaw) {
    // With printHash in place of a digest, the row asks for the digest of its prefix to be
    // printed; the row's size, 0x40, sets how many bytes are hashed.
    test_hooks::addTextSegment(0x40, GBIManager::printHash, {"F3DEX 1.23"});
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    detect();
    // Ends the capture and drops the text; this test is about standard output.
    testing::internal::GetCapturedStderr();
    char expected[64];
    std::snprintf(expected, sizeof expected, "HASH: 0x%016llXULL SIZE: 0x40\n", static_cast<unsigned long long>(digest(text, 0x40)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
}

TEST_F(DetectionTest, SegmentsAtTheEndOfRDRAMAreReadOnlyUpToIt) {
    // Rows longer than what is left never match; the guard page after the
    // test RDRAM stops the test if detection reads past it.
    const std::uint32_t nearEnd = RDRAMFixture::size - 1024;
    writeSegmentBytes(memory, nearEnd, 1024, 11);
    test_hooks::addTextSegment(1024, digest(nearEnd, 1024), {"F3DEX 1.23"});
    test_hooks::addDataSegment(1024, digest(nearEnd, 1024), {"F3DEX 1.23"});
    // Exactly 1024 bytes are left at this address, so rows of 1024 still match. Text and data may
    // share an address, since each is looked up in its own rows.
    EXPECT_NE(detect(nearEnd, nearEnd), nullptr);
    testing::internal::CaptureStderr();
    // An RDRAM 8 bytes shorter leaves 1016 bytes, less than the rows need, so the same bytes no
    // longer match.
    EXPECT_EQ(manager.getGBIForUCode(memory.data(), RDRAMFixture::size - 8, nearEnd, nearEnd), nullptr);
    // 8 bytes below the top of the 24-bit address range.
    EXPECT_EQ(detect(0xFFFFF8, 0xFFFFF8), nullptr);
    testing::internal::GetCapturedStderr();
}

TEST(GBIDatabase, HoldsEveryVersionAndRowSortedWithOnlyTheTellingDigests) {
    const GBIManager manager;
    // Fixed counts: adding or removing a version or a row means changing them here.
    EXPECT_EQ(GBIManager::descriptions().size(), 110u);
    EXPECT_EQ(GBIManager::textSegments().size(), 94u);
    EXPECT_EQ(GBIManager::dataSegments().size(), 105u);
    std::set<std::pair<std::string, std::uint64_t>> digests;
    for (const auto* rows : {&GBIManager::textSegments(), &GBIManager::dataSegments()}) {
        // Starts again for each table, because text and data rows are sorted separately. Rows of
        // equal size may follow one another.
        std::uint32_t size = 0;
        for (const GBISegment& row : *rows) {
            EXPECT_GE(row.size, size) << "sorted by prefix size";
            size = row.size;
            EXPECT_NE(row.gbis[0], nullptr);
            // The digest is optional. Rows without one count towards the totals above but add
            // nothing to the set compared below.
            if (row.hash.has_value()) {
                EXPECT_NE(*row.hash, GBIManager::printHash);
                digests.emplace(std::string(row.gbis[0]->name), *row.hash);
            }
        }
    }
    // Pairs of a row's first version and its digest. The sets must be equal, so both a new digest
    // and a lost one fail; a pair that occurs twice counts once.
    const std::set<std::pair<std::string, std::uint64_t>> telling = {{"F3DEX 1.23", 0xAC03DE5B7B1E710F}, {"F3DEX 1.23", 0x3828B4F75B0A0E6A},
        {"F3DEX 1.21", 0x9A7772037D709388}, {"F3DEX 1.21", 0x4B5FDED20C137EC1}, {"F3DEX2.fifo 2.08", 0xCF55FAE288BFE48D},
        {"S2DEX 1.07", 0x2018F33CBC3E2818}};
    EXPECT_EQ(digests, telling);
    const GBIDescription* noN = test_hooks::findGBIDescription("F3DEX2.NoN.fifo 2.08H");
    ASSERT_NE(noN, nullptr);
    EXPECT_EQ(noN->flags, GBIDescription::noNFlag | GBIDescription::special1Flag);
    EXPECT_TRUE(test_hooks::findGBIDescription("F3DZEX2.NoN.fifo 2.08J")->pointLighting);
    EXPECT_EQ(test_hooks::findGBIDescription("F3DEX2.fifo 2.08 (Cruis'n Exotica)")->ucode, GBIUCode::None);
}

TEST(GBIRecords, TheRawRDPTableUsesRawOpcodesAndDisplayListsTheUpperRange) {
    GBIManager manager;
    GBI* raw = manager.getGBIForRDP();
    // A second request returns the same record, not another copy.
    EXPECT_EQ(raw, manager.getGBIForRDP());
    EXPECT_EQ(raw->ucode, GBIUCode::RDPCommands);
    // Set up without any family, so the handlers it holds come from setupRDP() alone.
    GBI displayList;
    displayList.setupRDP(true);
    // Raw opcode 0x24 becomes 0xE4 in a display list and 0x3F becomes 0xFF. Number 0x31 has no
    // handler in either table, and a display list leaves the raw numbers themselves empty.
    for (std::uint32_t opcode = 0x24; opcode <= 0x3F; opcode++) {
        SCOPED_TRACE(opcode);
        const bool installed = opcode != 0x31;
        EXPECT_EQ(raw->map[opcode] != nullptr, installed);
        EXPECT_EQ(displayList.map[opcode + 0xC0] != nullptr, installed);
        EXPECT_EQ(displayList.map[opcode], nullptr);
    }
    // The raw triangles: a display list has no handler at 0xC8 to 0xCF, their numbers after the
    // shift by 0xC0.
    for (std::uint32_t opcode = 0x08; opcode <= 0x0F; opcode++) {
        EXPECT_NE(raw->map[opcode], nullptr);
        EXPECT_EQ(displayList.map[opcode + 0xC0], nullptr);
    }
    EXPECT_NE(raw->map[0x00], nullptr);
    EXPECT_NE(displayList.map[0x00], nullptr);
    // A constant the raw table does not have reads as 0; F3DEX gives 0x3000 for the same one.
    EXPECT_EQ(raw->constant(GBIConstant::CullBothBits), 0u);
}

// Opcode → name, for the opcodes of name tables as a command table numbers
// them (`number`: as written, or the RDP's raw opcode).
using OpcodeNames = std::map<std::uint32_t, std::string>;
template <std::size_t N>
void addNames(OpcodeNames& into, const GBIOpcodeName (&names)[N], std::uint8_t (*number)(std::uint8_t)) {
    for (const GBIOpcodeName& entry : names) {
        // emplace() never overwrites: on a shared opcode the first name stays and `second` is
        // false, which fails the check below.
        const bool added = into.emplace(number(entry.opcode), std::string(entry.name)).second;
        EXPECT_TRUE(added) << entry.name << " shares its opcode with another named command";
    }
}
// Leaves the opcode as it is; a function so that it can be passed to addNames() where raw lists
// pass Rdp::rawOpcode.
std::uint8_t asWritten(std::uint8_t opcode) {
    return opcode;
}

// The commands a table holds a handler for: by name, or "0xNN" where the
// opcode has no name.
std::set<std::string> handledCommands(const GBI& table, const OpcodeNames& names) {
    std::set<std::string> handled;
    for (std::uint32_t opcode = 0; opcode < table.map.size(); opcode++) {
        if (table.map[opcode] == nullptr) {
            continue;
        }
        const auto name = names.find(opcode);
        char number[8];
        std::snprintf(number, sizeof number, "0x%02X", opcode);
        // A handler without a name enters as its number, so a stray one shows up in the comparison
        // instead of being dropped.
        handled.insert(name != names.end() ? name->second : std::string(number));
    }
    return handled;
}

// The members of `a` that `b` lacks.
std::set<std::string> without(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::set<std::string> rest;
    // set_difference needs both ranges sorted, which std::set guarantees. The result arrives in
    // order too, so inserting at the end suits it.
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(rest, rest.end()));
    return rest;
}

bool rawTriangle(std::uint8_t opcode) {
    // Both ends belong to the range. The tests use this to leave the triangles out of what a
    // display list is expected to handle.
    return opcode >= Rdp::G_TRI_FILL && opcode <= Rdp::G_TRI_SHADE_TXTR_ZBUFF;
}

// Every name is given once, and a family's display lists, which mix its
// table with the RDP's, give no opcode two names.
TEST(GBIOpcodeNames, EachNameAndOpcodeIsGivenOnce) {
    // One set serves both loops, so a name used by the family and again by the RDP is caught as
    // well.
    std::set<std::string_view> names;
    for (const GBIOpcodeName& entry : F3dex::names) {
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name << " twice";
    }
    for (const GBIOpcodeName& entry : Rdp::names) {
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name << " twice";
    }
    OpcodeNames displayList;
    addNames(displayList, F3dex::names, asWritten);
    addNames(displayList, Rdp::names, asWritten);
    // Checked apart from the display list, because rawOpcode() renumbers: two commands with
    // different written opcodes could meet at one raw number.
    OpcodeNames raw;
    addNames(raw, Rdp::names, Rdp::rawOpcode);
}

// Each table holds a handler at every named command it runs and nowhere
// else: F3DEX display lists run the family's commands and the RDP's but the
// triangles; raw RDP lists run every RDP command.
TEST_F(DetectionTest, HandlersSitExactlyAtTheNamedCommands) {
    SyntheticMicrocode f3dex(memory, 0x200000, 0x210000, "F3DEX 1.23", 5);
    const GBI* displayList = detect(f3dex.text, f3dex.data);
    ASSERT_NE(displayList, nullptr);
    ASSERT_EQ(displayList->ucode, GBIUCode::F3DEX);
    OpcodeNames displayListNames;
    addNames(displayListNames, F3dex::names, asWritten);
    // The triangles get names here although they are not expected, so a handler at one of them
    // would be reported by name.
    addNames(displayListNames, Rdp::names, asWritten);
    std::set<std::string> displayListExpected;
    for (const GBIOpcodeName& entry : F3dex::names) {
        displayListExpected.insert(std::string(entry.name));
    }
    std::set<std::string> rawExpected;
    for (const GBIOpcodeName& entry : Rdp::names) {
        rawExpected.insert(std::string(entry.name));
        if (!rawTriangle(entry.opcode)) {
            displayListExpected.insert(std::string(entry.name));
        }
    }
    const std::set<std::string> none;
    const std::set<std::string> displayListHandled = handledCommands(*displayList, displayListNames);
    // The comparison runs both ways: this direction finds handlers nobody expects, the next finds
    // expected commands with no handler. Each failure prints the names themselves.
    EXPECT_EQ(without(displayListHandled, displayListExpected), none) << "display lists: handlers at commands not run";
    EXPECT_EQ(without(displayListExpected, displayListHandled), none) << "display lists: commands without a handler";

    OpcodeNames rawNames;
    addNames(rawNames, Rdp::names, Rdp::rawOpcode);
    const std::set<std::string> rawHandled = handledCommands(*manager.getGBIForRDP(), rawNames);
    EXPECT_EQ(without(rawHandled, rawExpected), none) << "raw lists: handlers at commands not run";
    EXPECT_EQ(without(rawExpected, rawHandled), none) << "raw lists: commands without a handler";
}

// The other families: each table holds a handler at every command its
// names (and the RDP's but the raw triangles) give, and nowhere else.
TEST_F(DetectionTest, EachFamilysHandlersSitExactlyAtItsNamedCommands) {
    struct Case {
        const char* version;
        // A span lets name tables of different lengths share one type of case.
        std::span<const GBIOpcodeName> names;
        // The commands a variant adds to F3D's own; their opcodes are looked up in
        // F3d::variantNames by these names.
        std::vector<std::string_view> variantNames;
    };
    const Case cases[] = {
        {"2.0H, 02-12-97 (F3D SDK Unknown)", F3d::names, {}},
        {"SW Version: 2.0G, 09-30-96 (GE007)", F3d::names, {"G_TRI4"}},
        {"SW Version: Unknown (PD)", F3d::names, {"G_TRI4", "G_VTXCOLORBASE"}},
        {"F3DEX2.NoN.fifo 2.08H", F3dex2::names, {}},
        {"S2DEX 1.05", S2dex::names, {}},
        {"S2DEX2.fifo 2.05", S2dex2::names, {}},
    };
    std::uint32_t seed = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // The seed also spaces the segments: 20 puts the text at 0x540000 and the data at
        // 0x548000, and the next case starts at 0x550000. Every case therefore has its own
        // addresses and its own bytes.
        const std::uint32_t at = 0x400000 + 0x10000 * seed;
        SyntheticMicrocode microcode(memory, at, at + 0x8000, c.version, seed++);
        const GBI* table = detect(microcode.text, microcode.data);
        ASSERT_NE(table, nullptr);
        OpcodeNames names;
        std::set<std::string> expected;
        // Enters a command in both the opcode map and the expected set, and fails if its opcode is
        // already taken by another name of this case.
        const auto add = [&](const GBIOpcodeName& entry) {
            EXPECT_TRUE(names.emplace(entry.opcode, std::string(entry.name)).second) << entry.name << " shares its opcode";
            expected.insert(std::string(entry.name));
        };
        for (const GBIOpcodeName& entry : c.names) {
            add(entry);
        }
        // Picks out just the variant commands this version has; for a case with an empty list the
        // loop adds nothing.
        for (const GBIOpcodeName& entry : F3d::variantNames) {
            if (std::find(c.variantNames.begin(), c.variantNames.end(), entry.name) != c.variantNames.end()) {
                add(entry);
            }
        }
        for (const GBIOpcodeName& entry : Rdp::names) {
            // The triangles stay out of the names as well as the expected set, so an unexpected
            // handler there would be reported as its hexadecimal opcode.
            if (!rawTriangle(entry.opcode)) {
                add(entry);
            }
        }
        const std::set<std::string> none;
        const std::set<std::string> handled = handledCommands(*table, names);
        EXPECT_EQ(without(handled, expected), none) << "handlers at commands not run";
        EXPECT_EQ(without(expected, handled), none) << "commands without a handler";
    }
}

} // namespace
} // namespace Ostrel::test
