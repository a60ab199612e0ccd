// The symbol file reader on files from the builder: every record read into
// the translator context, the format's own rejections with their messages,
// indices that must name a recorded entry, and headers whose counts the file
// cannot hold.
#include "symbol_fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace talvex::mods;
using namespace modtools;
using talvex_test::context_is_empty;
using talvex_test::full_symbol_file;
using talvex_test::read_symbols;
using ::testing::ElementsAre;

TEST(SymbolFile, EveryRecordReachesTheContext) {
    const SymbolFileBuilder file = full_symbol_file();
    const auto read = read_symbols(file);
    // Stops the test on a failed read, since the lines below index into vectors that would then be
    // empty.
    ASSERT_EQ(read.result, SymbolFileResult::Good) << read.printed;
    EXPECT_EQ(read.printed, "");
    const N64Talvex::Context& c = read.context;

    ASSERT_EQ(c.sections.size(), 2u);
    EXPECT_EQ(c.sections[0].name, "mod_section_0");
    EXPECT_EQ(c.sections[0].ram_addr, 0x80100000u);
    // Sections take their place in the code file one after another: the first holds six words, 24
    // bytes from 0, so the second starts at 24.
    EXPECT_EQ(c.sections[0].rom_addr, 0u);
    EXPECT_EQ(c.sections[0].size, 24u);
    EXPECT_TRUE(c.sections[0].relocatable);
    EXPECT_EQ(c.sections[1].rom_addr, 24u);
    EXPECT_EQ(c.sections[1].bss_size, 16u);

    ASSERT_EQ(c.functions.size(), 2u);
    EXPECT_EQ(c.functions[0].vram, 0x80100000u);
    // The second function lies at offset 16 of its section, which gives 0x80100000 + 16 as its
    // address and 0 + 16 as its place in the code file.
    EXPECT_EQ(c.functions[1].vram, 0x80100010u);
    EXPECT_EQ(c.functions[1].rom, 16u);
    EXPECT_EQ(c.functions[1].section_index, 0u);
    // The words hold the code file's bytes as stored: 24 02 00 01 read
    // little-endian.
    EXPECT_THAT(c.functions[1].words, ElementsAre(0x01000224u, 0x0800E003u));
    // The name comes from the export record, which names function 1; the function record itself
    // has only an offset and a size.
    EXPECT_EQ(c.functions[1].name, "exported_name");
    EXPECT_THAT(c.functions_by_address.at(0x80100010u), ElementsAre(1u));

    // The fixture lists its four relocations by ascending offset (4, 8, 12, 16), so they keep
    // their file positions here: import, event, game section, local section.
    const auto& relocs = c.sections[0].relocs;
    ASSERT_EQ(relocs.size(), 4u);
    EXPECT_EQ(relocs[0].target_section, N64Talvex::import_section_index);
    EXPECT_TRUE(relocs[0].reference_section);
    EXPECT_EQ(relocs[1].target_section, N64Talvex::event_section_index);
    // The file names the game section by ROM address 0x1000, and the fixture's section map turns
    // that into index 3.
    EXPECT_EQ(relocs[2].target_section, 3u); // the game section by its ROM address
    EXPECT_EQ(relocs[2].target_section_offset, 0x10u);
    EXPECT_TRUE(relocs[2].reference_section);
    EXPECT_EQ(relocs[3].target_section, 1u);
    EXPECT_EQ(relocs[3].type, N64Talvex::RelocType::R_MIPS_HI16);
    // Only the relocation to the mod's own section is not a reference one; its target is the index
    // of a section in this file.
    EXPECT_FALSE(relocs[3].reference_section);
    // Relocation addresses are stored absolute: section address 0x80100000 plus the record's
    // offset 16.
    EXPECT_EQ(relocs[3].address, 0x80100010u);

    EXPECT_THAT(c.dependencies, ElementsAre("*", "other_mod"));
    ASSERT_EQ(c.import_symbols.size(), 2u);
    EXPECT_EQ(c.import_symbols[1].name, "other_function");
    EXPECT_EQ(c.import_symbols[1].dependency_index, 1u);
    // The outer index is the dependency and the map's value is the import's position in
    // import_symbols, counted over all dependencies: the first import of "other_mod" is therefore
    // 1 and not 0.
    EXPECT_EQ(c.dependency_import_names[1].at("other_function"), 1u);
    ASSERT_EQ(c.dependency_events.size(), 1u);
    EXPECT_EQ(c.dependency_events[0].name, "on_tick");
    ASSERT_EQ(c.replacements.size(), 1u);
    EXPECT_EQ(c.replacements[0].replaced_vram, 0x80000400u);
    // The list holds function indices, not names or addresses.
    EXPECT_THAT(c.exported_functions, ElementsAre(1u));
    ASSERT_EQ(c.callbacks.size(), 1u);
    EXPECT_EQ(c.callbacks[0].function_index, 1u);
    ASSERT_EQ(c.event_symbols.size(), 1u);
    // An event is found by name as a symbol in the reserved event section, the same section index
    // that a relocation to an event carries.
    EXPECT_EQ(c.symbols_by_name.at("my_event").section_index, N64Talvex::event_section_index);
    ASSERT_EQ(c.hooks.size(), 1u);
    EXPECT_EQ(c.hooks[0].flags, 1u);
}

TEST(SymbolFile, AHeaderWithNothingElseIsAnEmptyMod) {
    const SymbolFileBuilder file;
    // The header is 8 bytes of magic, a 4-byte version and ten 4-byte words: 8 + 4 + 40 = 52. The
    // cases that cut the file to 51 bytes or patch a record after the header depend on this size.
    ASSERT_EQ(file.symbols().size(), 52u);
    const auto read = read_symbols(file);
    EXPECT_EQ(read.result, SymbolFileResult::Good);
    EXPECT_TRUE(context_is_empty(read.context));
}

// A valid one-section file whose section the case changes.
SymbolFileBuilder with_section(SymbolSection section) {
    return SymbolFileBuilder().section(std::move(section));
}
// 16 bytes of code split into functions 0 (bytes 0 to 7) and 1 (bytes 8 to 15). The cases below
// rely on there being exactly two: index 2 is the first one past the count.
SymbolSection code_section() {
    return SymbolSection {.address = 0x80100000u, .bytes = big_endian_words({0, 0, 0, 0}), .functions = {{0, 8}, {8, 8}}};
}

TEST(SymbolFile, MalformedFilesAreRejectedWithTheirMessageAndLeaveNothing) {
    // The rows follow the reader's stages. Eleven bytes cannot hold magic and version and count as
    // bad magic, while 51 bytes hold both but not the whole header and count as bad records. A
    // local relocation target has the top bit set and the section index below it, so 0x80000002
    // asks for a third section where two exist; 0x2000 has no entry in the fixture's map, which
    // knows only 0x1000.
    const struct {
        const char* name;
        SymbolFileBuilder file;
        // WordsOutsideCodeFile is kept for a symbol file whose records are fine but whose code
        // file is too short. In the last row the code is cut to 20 bytes, while the second
        // function needs bytes 16 to 23.
        SymbolFileResult result;
        // Compared exactly, so an empty string demands a silent rejection. In the row with a name
        // start of 0xFFFFFFFF and a size of 2, a 32-bit sum would wrap to 1 and seem to fit the 4
        // bytes of string data; the message must report the range as too long.
        std::string printed;
    } cases[] = {
        {"no data", SymbolFileBuilder().truncate_symbols(0), SymbolFileResult::BadMagic, ""},
        {"eleven bytes", SymbolFileBuilder().truncate_symbols(11), SymbolFileResult::BadMagic, ""},
        {"another magic", SymbolFileBuilder().magic("N64TSYMZ"), SymbolFileResult::BadMagic, ""},
        {"version 2", full_symbol_file().header(SymbolHeaderField::Version, 2), SymbolFileResult::UnsupportedVersion, ""},
        {"header cut short", SymbolFileBuilder().truncate_symbols(51), SymbolFileResult::BadRecords, ""},
        {"a trailing byte", full_symbol_file().trailing({0}), SymbolFileResult::BadRecords, ""},
        {"string data of 6 bytes", full_symbol_file().header(SymbolHeaderField::StringDataSize, 6), SymbolFileResult::BadRecords,
            "String data size of 6 is not a multiple of 4\n"},
        {"string data past the end", SymbolFileBuilder().header(SymbolHeaderField::StringDataSize, 4), SymbolFileResult::BadRecords, ""},
        {"fixed address only", with_section({.address = 0x80100000u, .flags = 1}), SymbolFileResult::BadRecords,
            "Fixed address sections that aren't globally loaded aren't currently supported\n"},
        {"globally loaded only", with_section({.address = 0x80100000u, .flags = 2}), SymbolFileResult::BadRecords,
            "A globally loaded section must have a fixed address\n"},
        {"function at an odd file offset", with_section({.address = 0x80100000u, .bytes = {0, 0, 0, 0, 0, 0, 0, 0}, .functions = {{2, 4}}}),
            SymbolFileResult::BadRecords, "Function 0 in section 0 file offset is not a multiple of 4\n"},
        {"function of odd size", with_section({.address = 0x80100000u, .bytes = {0, 0, 0, 0, 0, 0, 0, 0}, .functions = {{0, 4}, {4, 3}}}),
            SymbolFileResult::BadRecords, "Function 1 in section 0 size is not a multiple of 4\n"},
        {"relocation to a local section past the count",
            SymbolFileBuilder().section(code_section()).section({.address = 0x80200000u, .relocs = {{0, 2, 0, 0x80000002u}}}),
            SymbolFileResult::BadRecords, "Reloc 0 in section 1 references local section 2, but only 2 exist\n"},
        {"relocation to an unknown game section", with_section({.address = 0x80100000u, .relocs = {{0, 4, 0, 0x2000}}}),
            SymbolFileResult::BadRecords,
            "Reloc 0 in section 0 has a target section vrom (00002000) that doesn't match any original section\n"},
        {"dependency name past the string data", SymbolFileBuilder().dependency(RawName {2, 3}), SymbolFileResult::BadRecords,
            "Dependency 0 has a name start of 2 and size of 3, which extend beyond the string data's total size of 0\n"},
        {"name range that overflows 32 bits", SymbolFileBuilder().dependency("abcd").event(RawName {0xFFFFFFFFu, 2}),
            SymbolFileResult::BadRecords,
            "Event 0 has a name start of 4294967295 and size of 2, which extend beyond the string data's total size of 4\n"},
        {"export of a function past the count", with_section(code_section()).export_function(2, "f"), SymbolFileResult::BadRecords,
            "Export 0 has a function index of 2, but the symbol file only has 2 functions\n"},
        {"one function exported twice", with_section(code_section()).export_function(1, "first").export_function(1, "second"),
            SymbolFileResult::BadRecords, "Function 1 is exported twice (first and second)\n"},
        {"callback on a function past the count", with_section(code_section()).dependency("a").dependency_event("e", 0).callback(0, 5),
            SymbolFileResult::BadRecords, "Callback 0 uses function 5, but only 2 functions were specified\n"},
        {"words past the code file", full_symbol_file().truncate_code(20), SymbolFileResult::WordsOutsideCodeFile, ""},
    };
    // The checks do not stop the loop, so one run reports every broken row, each under its name.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const auto read = read_symbols(k.file);
        EXPECT_EQ(read.result, k.result);
        EXPECT_EQ(read.printed, k.printed);
        EXPECT_TRUE(context_is_empty(read.context));
    }
}

TEST(SymbolFile, SectionFlagsMustAgreeAndOtherBitsAreIgnored) {
    const struct {
        // Bit 1 means fixed address and bit 2 globally loaded, and they must be set together or
        // not at all. Values 0 and 3 agree; 4 and 7 are the same pairs with an unrelated bit
        // added, which must not change the outcome. The disagreeing values 1 and 2 are among the
        // malformed files above.
        std::uint32_t flags;
        bool fixed;
    } cases[] = {{0, false}, {3, true}, {4, false}, {7, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.flags);
        const auto read = read_symbols(with_section({.address = 0x80100000u, .flags = k.flags}));
        ASSERT_EQ(read.result, SymbolFileResult::Good);
        EXPECT_EQ(read.context.sections[0].fixed_address, k.fixed);
        EXPECT_EQ(read.context.sections[0].globally_loaded, k.fixed);
    }
}

TEST(SymbolFile, RepeatedNamesRecordOneEntry) {
    const auto read = read_symbols(SymbolFileBuilder()
                                       .dependency("dep")
                                       .dependency("dep")
                                       .dependency_event("tick", 0)
                                       .dependency_event("tick", 0)
                                       .dependency_event("lost", 7) // names no recorded dependency: adds nothing
                                       .import("f", 0)
                                       .import("f", 0));
    // The event "lost" names dependency 7 where one is recorded, and the read still succeeds: such
    // a record is dropped and not treated as an error.
    ASSERT_EQ(read.result, SymbolFileResult::Good) << read.printed;
    EXPECT_THAT(read.context.dependencies, ElementsAre("dep"));
    // Three event records leave one entry: the second "tick" repeats the first and "lost" is
    // dropped.
    EXPECT_EQ(read.context.dependency_events.size(), 1u);
    // Both imports stay; the name maps to the newest.
    EXPECT_EQ(read.context.import_symbols.size(), 2u);
    EXPECT_EQ(read.context.dependency_import_names[0].at("f"), 1u);
}

// The header counts two dependencies or dependency events where a repeated
// name recorded one: an index of the second names nothing.
TEST(SymbolFile, IndicesMustNameARecordedEntry) {
    // Indices are checked against what was recorded, not against the header. Two records named
    // "dep" make the header say 2 but leave one entry, so index 1 passes a check against the
    // header and then points past the end of the list. Where "tick" names dependency 3, nothing is
    // recorded and even index 0 is refused.
    const struct {
        const char* name;
        SymbolFileBuilder file;
        // The number after "only" is the recorded count, which is how the messages show that the
        // header's count was not used.
        std::string printed;
    } cases[] = {
        {"import of a repeated dependency", SymbolFileBuilder().dependency("dep").dependency("dep").import("f", 1),
            "Import 0 belongs to dependency 1, but only 1 dependencies were specified\n"},
        {"callback on a repeated dependency event",
            with_section(code_section()).dependency("dep").dependency_event("tick", 0).dependency_event("tick", 0).callback(1, 0),
            "Callback 0 is connected to dependency event 1, but only 1 dependency events were specified\n"},
        {"callback on a dependency event that named no dependency",
            with_section(code_section()).dependency("dep").dependency_event("tick", 3).callback(0, 0),
            "Callback 0 is connected to dependency event 0, but only 0 dependency events were specified\n"},
        {"replacement by a function past the count", with_section(code_section()).replacement(2, 0x1000, 0x80000400u),
            "Replacement 0 uses function 2, but only 2 functions were specified\n"},
        {"hook with a function past the count", with_section(code_section()).hook(9, 0x1000, 0x80000400u),
            "Hook 0 uses function 9, but only 2 functions were specified\n"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const auto read = read_symbols(k.file);
        EXPECT_EQ(read.result, SymbolFileResult::BadRecords);
        EXPECT_EQ(read.printed, k.printed);
        EXPECT_TRUE(context_is_empty(read.context));
    }
}

// Relocation targets must lie inside what the file declares: an import or
// an event by an index below the header's count, a place in one of the
// file's own sections at most its size with BSS from its start (a section
// later in the file included). Each refusal names the mod, the section and
// the record.
TEST(SymbolFile, RelocationTargetsMustLieInsideTheFile) {
    // 16 bytes of code and 8 of BSS: offsets up to 24 are inside.
    const SymbolSection data {.address = 0x80200000u, .bytes = big_endian_words({0, 0, 0, 0}), .bss_size = 8};
    // Builds a file with the code as section 0 and the data as section 1, so a relocation in the
    // code can point to a section read after its own. It declares imports 0 and 1 and the single
    // event 0, which makes import 2 and event 1 the first indices out of range.
    const auto relocating = [&](std::vector<SymbolReloc> relocs) {
        SymbolSection code = code_section();
        code.relocs = std::move(relocs);
        return SymbolFileBuilder().section(code).section(data).dependency("*").import("f", 0).import("g", 0).event("e");
    };
    // The rows come in pairs around each limit. Offset 24 (0x18) is 16 bytes of data plus 8 of BSS
    // and is accepted as the end; 25 (0x19) is refused. Offset 0xFFFFFFF0 added to the section's
    // address in 32 bits would wrap to 0x800FFFF0, just below the section, so the offset itself
    // has to be compared with the size. Where a row has two relocations the first is valid, and
    // the message must name number 1.
    const struct {
        const char* name;
        SymbolFileBuilder file;
        std::string printed; // empty: the file is read
    } cases[] = {
        {"last import", relocating({{0, 4, 1, import_target}}), ""},
        {"import past the count", relocating({{0, 4, 0, import_target}, {4, 4, 2, import_target}}),
            "Mod fixture_mod: reloc 1 in section 0 references import 2, but only 2 imports were specified\n"},
        {"last event", relocating({{0, 4, 0, event_target}}), ""},
        {"event past the count", relocating({{0, 4, 1, event_target}}),
            "Mod fixture_mod: reloc 0 in section 0 references event 1, but only 1 events were specified\n"},
        {"the end of a later section's BSS", relocating({{0, 2, 24, local_section(1)}}), ""},
        {"past a later section's BSS", relocating({{0, 2, 0, local_section(1)}, {4, 2, 25, local_section(1)}}),
            "Mod fixture_mod: reloc 1 in section 0 targets offset 0x19 of section 1, past its 0x18 bytes\n"},
        {"far past its own section", relocating({{0, 2, 0xFFFFFFF0u, local_section(0)}}),
            "Mod fixture_mod: reloc 0 in section 0 targets offset 0xFFFFFFF0 of section 0, past its 0x10 bytes\n"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const auto read = read_symbols(k.file);
        // Checked for accepted files too: a successful read prints nothing.
        EXPECT_EQ(read.printed, k.printed);
        if (k.printed.empty()) {
            EXPECT_EQ(read.result, SymbolFileResult::Good);
        } else {
            EXPECT_EQ(read.result, SymbolFileResult::BadRecords);
            EXPECT_TRUE(context_is_empty(read.context));
        }
    }
}

// The translator walks a section's relocations by ascending address: a file
// that lists them in another order is read into that order, records of one
// address keeping their file order.
TEST(SymbolFile, RelocationsAreKeptByAddress) {
    SymbolSection code = code_section();
    // The offsets come as 12, 4, 0, 4. The two at 4 are a HI16 (type 5) followed by a LO16 (type
    // 6) and must stay in that order, which a sort that is not stable could reverse.
    code.relocs = {{12, 4, 1, import_target}, {4, 5, 8, local_section(0)}, {0, 4, 0, import_target}, {4, 6, 8, local_section(0)}};
    const auto read = read_symbols(SymbolFileBuilder().section(code).dependency("*").import("f", 0).import("g", 0));
    ASSERT_EQ(read.result, SymbolFileResult::Good) << read.printed;
    const auto& relocs = read.context.sections[0].relocs;
    ASSERT_EQ(relocs.size(), 4u);
    const std::uint32_t addresses[] = {0x80100000u, 0x80100004u, 0x80100004u, 0x8010000Cu};
    for (std::size_t k = 0; k < relocs.size(); ++k) {
        EXPECT_EQ(relocs[k].address, addresses[k]) << k;
    }
    // Equal addresses cannot show which record came first, so the types are checked.
    EXPECT_EQ(relocs[1].type, N64Talvex::RelocType::R_MIPS_HI16);
    EXPECT_EQ(relocs[2].type, N64Talvex::RelocType::R_MIPS_LO16);
    // The record listed first in the file, import 1 at offset 12, is now last: its other fields
    // moved along with its address.
    EXPECT_EQ(relocs[3].symbol_index, 1u);
}

// Counts the file cannot hold fail before anything is sized for them: under
// the sanitizer a vector sized from such a header would abort the test.
TEST(SymbolFile, CountsTheFileCannotHoldAllocateNothing) {
    const struct {
        SymbolHeaderField field;
        // 4294967295 is 0xFFFFFFFF, the count as written in the header. The section count is the
        // one that fails without a message.
        std::string printed;
    } cases[] = {
        {SymbolHeaderField::NumSections, ""},
        {SymbolHeaderField::NumDependencies, "Failed to read dependencies (count: 4294967295)\n"},
        {SymbolHeaderField::NumImports, "Failed to read imports (count: 4294967295)\n"},
        {SymbolHeaderField::NumDependencyEvents, "Failed to read dependency events (count: 4294967295)\n"},
        {SymbolHeaderField::NumReplacements, "Failed to read replacements (count: 4294967295)\n"},
        {SymbolHeaderField::NumExports, "Failed to read exports (count: 4294967295)\n"},
        {SymbolHeaderField::NumCallbacks, "Failed to read callbacks (count: 4294967295)\n"},
        {SymbolHeaderField::NumEvents, "Failed to read events (count: 4294967295)\n"},
        {SymbolHeaderField::NumHooks, "Failed to read hooks (count: 4294967295)\n"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.field));
        // The builder holds no records, so the file is the 52-byte header alone and nothing stands
        // behind the huge count.
        const auto read = read_symbols(SymbolFileBuilder().header(k.field, 0xFFFFFFFFu));
        EXPECT_EQ(read.result, SymbolFileResult::BadRecords);
        EXPECT_EQ(read.printed, k.printed);
    }
    // These two counts sit in a section's own record and not in the header, so the header override
    // cannot reach them and the bytes are patched after building.
    const struct {
        const char* name;
        SymbolSection section;
        // The function count is printed as a signed number, so 0xFFFFFFFF appears as -1; the
        // relocation count 0x10000000 is 268435456.
        std::string printed;
    } sections[] = {
        {"functions", {.address = 0x80100000u}, "Failed to read funcs (count: -1)\n"},
        {"relocations", {.address = 0x80100000u}, "Failed to read relocs (count: 268435456)\n"},
    };
    // The section record's counts at its offsets 20 and 24, after the header.
    auto functions = SymbolFileBuilder().section(sections[0].section).symbols();
    // Four bytes of 0xFF make the function count 0xFFFFFFFF.
    functions[52 + 20] = functions[52 + 21] = functions[52 + 22] = functions[52 + 23] = 0xFF;
    auto relocs = SymbolFileBuilder().section(sections[1].section).symbols();
    // The relocation count is the little-endian word at offsets 24 to 27 of the record. The
    // section has no relocations, so the other bytes are 0, and 0x10 in the top byte makes
    // 0x10000000.
    relocs[52 + 27] = 0x10;
    const std::vector<std::uint8_t>* files[] = {&functions, &relocs};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(sections[i].name);
        // Passed as raw bytes, since going through the builder again would write the true counts.
        // An empty code file is enough because the section has no bytes.
        const auto read = read_symbols(*files[i], {});
        EXPECT_EQ(read.result, SymbolFileResult::BadRecords);
        EXPECT_EQ(read.printed, sections[i].printed);
    }
    // A function whose size reaches gigabytes past the code file: its words
    // are never allocated.
    const auto huge = read_symbols(with_section({.address = 0x80100000u, .bytes = {0, 0, 0, 0}, .functions = {{0, 0xFFFFFFFCu}}}));
    // The size 0xFFFFFFFC is a multiple of 4 and so passes the check on function sizes. What
    // refuses it is the comparison with the code file's 4 bytes, which has to come before the
    // words are allocated.
    EXPECT_EQ(huge.result, SymbolFileResult::WordsOutsideCodeFile);
    EXPECT_TRUE(context_is_empty(huge.context));
}

} // namespace
