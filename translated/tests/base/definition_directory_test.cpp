// The definition directory, its start-up load, the nested definition files
// and the definition list with its groups.
#include "harness/definitions.h"

#include "translated/game/definitions.h"
#include "translated/game/objects.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

#include <string>
#include <vector>

namespace {

using namespace harness::defs;
using namespace korvalis::game;
using namespace korvalis::game::definitions;
using harness::Args;
using harness::Lines;

using harness::scratch;
constexpr std::uint32_t mark_handler = 0x80060000u;

class DefinitionDirectoryTest : public DefinitionTest {
protected:
    // The marker joins the catalog before a test builds its command tables from it, because a
    // table finds its commands by name there.
    void SetUp() override {
        DefinitionTest::SetUp();
        marker_command(catalog, "mark", mark_handler);
    }

    // The default address is shared, so a second call without an address overwrites the text of
    // the first. The address is returned so that the call can stand as an argument.
    std::uint32_t put(std::string_view text, std::uint32_t at = scratch) {
        image.string(at, text);
        return at;
    }
    std::uint32_t lookup(std::int32_t number) { return call(definition_lookup, Args().arg(number)).v0_u32(); }
    std::int32_t find(std::uint32_t name) { return call(definition_find, Args().arg(name)).v0(); }
    // Goes through scratch, and so replaces whatever text a test had put there.
    std::int32_t find(std::string_view name) { return find(put(name)); }
    // Reads its two files from the image, so a DefinitionImage must have been loaded into rdram
    // first.
    void load_directory() { call(definition_directory_load, Args().arg(master_name)); }
    std::uint32_t word(std::uint32_t a) const { return image.read_word(a); }

    CommandCatalog catalog = CommandCatalog::engine_commands();
};

TEST_F(DefinitionDirectoryTest, TheDirectoryComesFromTheTwoFilesOfTheMasterName) {
    // An empty name takes no bytes in the name pool and is marked by offset 0xFFFF. "ALPHA.X" with
    // its terminator takes 8 bytes, so BETA starts at 8, and its 5 bytes put the second ALPHA.X at
    // 13.
    DefinitionImage().directory({"ALPHA.X", "", "BETA", "ALPHA.X"}).load(rdram);
    call(definitions_reset);
    EXPECT_EQ(lookup(0), 0u) << "cleared: no definition has a name";
    load_directory();

    EXPECT_EQ(image.read_half(offset_count_word), 4u);
    const std::uint16_t offsets[] = {0, 0xFFFF, 8, 13};
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(image.read_half(offset_table + 2 * i), offsets[i]) << i;
    }
    EXPECT_EQ(image.read_half(offset_table + 2 * 4), 0xFFFFu) << "entries past the file keep their -1";
    EXPECT_EQ(lookup(0), name_pool);
    EXPECT_EQ(image.read_string(lookup(2)), "BETA");
    EXPECT_EQ(lookup(1), 0u);

    EXPECT_EQ(find("ALPHA.X"), 0) << "a name present twice gives the lower number";
    EXPECT_EQ(find("BETA"), 2);
    EXPECT_EQ(find("beta"), -1) << "names compare exactly";
    EXPECT_EQ(find(0u), -1);

    // Clearing forgets the names but keeps the count.
    call(definition_directory_clear);
    // With the names gone both directions of the search fail, number to name and name to number,
    // even though the count still says four.
    EXPECT_EQ(lookup(2), 0u);
    EXPECT_EQ(image.read_half(offset_count_word), 4u);
    EXPECT_EQ(find("BETA"), -1);
}

TEST_F(DefinitionDirectoryTest, DirectoryFilesLargerThanTheirTablesStop) {
    // The game copied them over whatever follows the offset table and the
    // name pool.
    std::vector<std::string> names(1000, "");
    // The 999 empty names need no pool bytes, so this case reaches the limit of the offset table
    // while the name pool stays nearly empty.
    names[999] = "LAST";
    DefinitionImage().directory(names).load(rdram);
    load_directory();
    EXPECT_EQ(image.read_string(lookup(999)), "LAST") << "1000 entries fit";

    names.push_back("ONE.MORE");
    DefinitionImage().directory(names).load(rdram);
    // One entry more than the table holds has to be refused before the copy, with both numbers in
    // the message.
    EXPECT_EQ(expect_fatal_stop([&] { load_directory(); }),
        "definition_directory_load: DEFS.OFS lists 1001 definitions; the directory holds 1000");

    // 16007 characters and the terminator make 16008 bytes, the exact size of the pool. The extra
    // "m" below makes it 16009.
    const std::string long_name(16007, 'n'); // with its terminator the whole pool
    DefinitionImage().directory({long_name}).load(rdram);
    load_directory();
    EXPECT_EQ(image.read_string(lookup(0)).size(), 16007u);
    DefinitionImage().directory({long_name + "m"}).load(rdram);
    EXPECT_EQ(
        expect_fatal_stop([&] { load_directory(); }), "definition_directory_load: DEFS.NAM is 16009 bytes; the name pool holds 16008");
}

TEST_F(DefinitionDirectoryTest, ADirectoryFileTheHeapCannotHoldStops) {
    // The game read the count from address 0.
    const DirectoryFiles files = directory_files({"A"});
    // The file's real bytes stay small and just its listed size is raised to 0x00200000, or
    // 2097152 bytes. The allocation goes by the listed size, so it fails before any content
    // matters.
    DefinitionImage().file(offset_file_name, files.offsets, {.listed_size = 0x00200000u}).load(rdram);
    EXPECT_EQ(expect_fatal_stop([&] { load_directory(); }), "definition_directory_load: no room in the heap for DEFS.OFS (2097152 bytes)");
}

TEST_F(DefinitionDirectoryTest, GroupsBeginAtTheListsLength) {
    DefinitionImage().load(rdram);
    call(definitions_reset);
    // A group records the list length at the moment it is added. The first is added to an empty
    // list and gets position 0; the second comes after three words and gets 3. A group's words
    // therefore run from its own position up to the next group's.
    command(defcmd_wave_section_add, {7});
    for (std::uint32_t w : {11u, 12u, 13u}) {
        command(defcmd_wave_list_add, {w});
    }
    command(defcmd_wave_section_add, {9});
    EXPECT_EQ(word(group_count_word), 2u);
    EXPECT_EQ(word(group::at(0) + group::position), 0u);
    EXPECT_EQ(word(group::at(0) + group::id), 7u);
    EXPECT_EQ(word(group::at(1) + group::position), 3u);
    EXPECT_EQ(word(group::at(1) + group::id), 9u);
    EXPECT_EQ(word(definition_list_length), 3u);
    // Byte offset 8 is the third word of the list, the last one added.
    EXPECT_EQ(word(definition_list + 8), 13u);
}

TEST_F(DefinitionDirectoryTest, The81stGroupAndThe221stListWordAreTheGamesReports) {
    DefinitionImage().load(rdram);
    // Starting the count at 79 leaves room for one more group. That one brings the count to 80,
    // and the next is refused with the count in the message.
    image.word(group_count_word, 79);
    command(defcmd_wave_section_add, {1});
    EXPECT_EQ(command_stop(defcmd_wave_section_add, {2}), "groups 80");
    // The same approach for the list: index 219 is the last usable word, and filling it brings the
    // length to 220.
    image.word(definition_list_length, 219);
    command(defcmd_wave_list_add, {5});
    EXPECT_EQ(word(definition_list + 4 * 219), 5u);
    EXPECT_EQ(command_stop(defcmd_wave_list_add, {6}), "list full 220");
}

TEST_F(DefinitionDirectoryTest, ResetEmptiesTheListsTheRegistryAndTheDirectory) {
    DefinitionImage().directory({"A", "B"}).load(rdram);
    load_directory();
    // The counters are written directly, without real entries behind them, so that the reset has
    // something to clear. The member word is there to show that emptying a table means zeroing its
    // count, not wiping its entries.
    image.word(definition_list_length, 5).word(group_count_word, 2);
    image.half(member_count_word, 3).half(variable_group_count_word, 1).half(adjustment_count_word, 2);
    image.word(member::at(0), 0x12345678u);
    call(definitions_reset);
    EXPECT_EQ(word(definition_list_length), 0u);
    EXPECT_EQ(word(group_count_word), 0u);
    EXPECT_EQ(image.read_half(member_count_word), 0u);
    EXPECT_EQ(image.read_half(variable_group_count_word), 0u);
    EXPECT_EQ(image.read_half(adjustment_count_word), 0u);
    EXPECT_EQ(word(member::at(0)), 0x12345678u) << "the tables keep their contents";
    EXPECT_EQ(lookup(0), 0u);
    EXPECT_EQ(image.read_half(offset_count_word), 2u);
}

TEST_F(DefinitionDirectoryTest, NestedFilesRunWithTheirTablesAndRenameTheirPoolEntry) {
    // A command's position in the list is its index in that table. "mark" sits at index 3 here and
    // at 0, 1 and 2 in the nested tables, so a nested file run with another file's table would not
    // produce the expected trace.
    const CommandTable boot(
        catalog, boot_commands, {"defscript_nested_file_1", "defscript_nested_file_2", "defscript_nested_file_3", "mark"});
    const CommandTable one(catalog, nested_file_1_commands, {"mark"});
    const CommandTable two(catalog, nested_file_2_commands, {"", "mark"});
    const CommandTable three(catalog, nested_file_3_commands, {"", "", "mark"});
    DefinitionImage()
        .table(boot)
        .table(one)
        .table(two)
        .table(three)
        .directory({"ONE.abc", "TWO", "THREE.X", "NEXT"})
        .file("BOOT.DEF",
            DefinitionFile(boot)
                .command("defscript_nested_file_1", {0})
                .command("defscript_nested_file_2", {1})
                .command("defscript_nested_file_3", {2})
                .command("mark", {4}))
        .file("ONE.DEF", DefinitionFile(one).command("mark", {1}))
        .file("TWO.DEF", DefinitionFile(two).command("mark", {2}))
        .file("THREE.DEF", DefinitionFile(three).command("mark", {3}))
        .load(rdram);
    // No separate directory load follows: the boot load has to read the directory itself, or the
    // nested commands below would find no names for definitions 0 to 2.
    call(definitions_reset);
    // A value other than -1, so that the check at the end shows the load writing the word.
    image.word(objects::boss_group_index_word, 3);
    call(definitions_boot_load, Args().arg(put("BOOT.DEF")));

    EXPECT_EQ(trace(), (Lines {"mark 1", "mark 2", "mark 3", "mark 4"}));
    // "ONE.abc" and "ONE.DEF" are both seven characters, so the rewrite stays inside the name's
    // own bytes. "THREE.DEF" would need two bytes more than "THREE.X" and would run into "NEXT",
    // which follows it in the pool.
    EXPECT_EQ(image.read_string(lookup(0)), "ONE.DEF") << "the extension fits: rewritten in the pool";
    EXPECT_EQ(find("ONE.DEF"), 0);
    EXPECT_EQ(find("ONE.abc"), -1);
    EXPECT_EQ(image.read_string(lookup(1)), "TWO") << "no '.': the pool keeps its name";
    EXPECT_EQ(image.read_string(lookup(2)), "THREE.X") << "a shorter extension: kept too";
    EXPECT_EQ(find("NEXT"), 3) << "the next name is untouched";
    EXPECT_EQ(word(strict_binding_word), 1u) << "the third file binds strictly from then on";
    EXPECT_EQ(image.read_s32(objects::boss_group_index_word), -1);
}

TEST_F(DefinitionDirectoryTest, TheThirdNestedFileRebindsLeniently) {
    // VAR1 has a member, the other 99 names none: a strict binding would stop.
    const CommandTable three(catalog, nested_file_3_commands, {"mark"});
    // VAR1 is definition 0 and INNER definition 1. The member written below refers to definition
    // 0, which is how the first variable finds its default value.
    DefinitionImage().table(three).directory({"VAR1", "INNER"}).file("INNER.DEF", DefinitionFile(three).command("mark", {5})).load(rdram);
    call(definitions_reset);
    load_directory();
    // The word is already 1, as an earlier third file would leave it. The nested run must still
    // bind without strictness, since the variables that have no member would otherwise stop it
    // before "mark 5".
    image.word(strict_binding_word, 1);
    image.half(member_count_word, 1).word(member::at(0), 0x002A0000u); // default 42, definition 0
    command(defscript_nested_file_3, {1});
    EXPECT_EQ(word(named_variables::bindings[0].variable), 42u);
    EXPECT_EQ(trace(), (Lines {"mark 5"}));
}

TEST_F(DefinitionDirectoryTest, ANestedFileWithoutANameStops) {
    DefinitionImage().directory({"A", ""}).load(rdram);
    call(definitions_reset);
    load_directory();
    // Definition 1 exists but its name is empty.
    EXPECT_EQ(command_stop(defscript_nested_file_2, {1}), "defscript_nested_file_2: definition 1 has no name, so no file to run");
    // Number 7 lies past the two entries of the directory, where the offset table still holds its
    // -1, so it is reported in the same way as an empty name.
    EXPECT_EQ(command_stop(defscript_nested_file_1, {7}), "defscript_nested_file_1: definition 7 has no name, so no file to run");
}

} // namespace
