// The start-up load end to end: the directory, then a boot definition file
// that declares named variables and runs three nested files which define
// records of several classes with parts, fill the definition list and its
// groups, and stop.
#include "harness/definitions.h"

#include "translated/game/definitions.h"
#include "translated/game/objects.h"
#include "translated/game/routines.h"

#include <string>

namespace {

using namespace harness::defs;
using namespace korvalis::game;
using namespace korvalis::game::definitions;
using harness::Args;
namespace address_of = korvalis::address_of;

// The test writes the boot file's name at this address and hands the load the address itself,
// because the translated code reads its strings from the emulated memory and not from host
// pointers.
constexpr std::uint32_t boot_definition_name = 0x80440000u;

// Definition numbers of the fixture's directory.
enum BootDefinition : std::int32_t { objects_file, waves_file, player_file, percentage_name, speed_name, model, texture, part_resource };

// Adds nothing to its base and only gives these tests a suite name of their own.
class DefinitionsBootTest : public DefinitionTest {};

// Runs one load over a prepared image, then compares memory with a table of expected values. Most
// values depend on the order in which the files run, so moving or adding a command in one file can
// change the numbers expected for another.
TEST_F(DefinitionsBootTest, TheBootFileFillsRecordsListsAndRegistry) {
    // One catalog serves all four tables, so a name that appears in two of them, such as
    // defscript_begin_object, stands for the same command in both.
    const CommandCatalog catalog = CommandCatalog::engine_commands();
    // Each file below is built from the names in its own table, so a command added to a file needs
    // its name here as well. The boot file calls nested file 3 first, then 1, then 2. The class-0
    // record therefore gets kind number 0, class 1 gets 1 and class 9 gets 2, which leaves the
    // counter at 3.
    const CommandTable boot(catalog, boot_commands,
        {"defscript_nop", "defscript_var_group", "defscript_var_member", "defscript_var_adjust", "defscript_nested_file_1",
            "defscript_nested_file_2", "defscript_nested_file_3", "defscript_stop"});
    const CommandTable objects_table(catalog, nested_file_1_commands,
        {"defscript_begin_object", "defscript_set_field_8002F128", "defscript_set_field_8002F1DC", "defscript_begin_part",
            "defscript_set_field_8002F29C", "defscript_end_object"});
    // A section records the list length at the moment it is added, together with its id. Section 7
    // starts at position 0 and words 5 and 6 follow, so section 8 starts at 2 and takes word 9.
    // The stop comes before the last add, so 99 never reaches the list and its length stays 3.
    const CommandTable waves_table(
        catalog, nested_file_2_commands, {"defcmd_wave_section_add", "defcmd_wave_list_add", "defscript_stop_objects"});
    // Begins with the same six commands as the objects table and adds three more, whose results
    // are checked on the class-0 record: its percentage value, its part kind and its arrival time.
    const CommandTable player_table(catalog, nested_file_3_commands,
        {"defscript_begin_object", "defscript_set_field_8002F128", "defscript_set_field_8002F1DC", "defscript_begin_part",
            "defscript_set_field_8002F29C", "defscript_end_object", "defscript_set_field_8002EDB0", "defscript_set_field_8002F098",
            "defcmd_arrival_time"});

    // A definition number is a position in the directory list, so the list must keep the order of
    // BootDefinition; a name inserted in one needs an entry at the same place in the other. The
    // directory spells the nested files OBJECTS.abc, WAVES and PLAYER.X while the contents are
    // registered with a .DEF ending, so the load has to change the ending to find them. The
    // commands placed after each stop carry 99, a value that would show up in the counts if they
    // ran.
    DefinitionImage()
        .table(boot)
        .table(objects_table)
        .table(waves_table)
        .table(player_table)
        .directory({"OBJECTS.abc", "WAVES", "PLAYER.X", variable_name(63), variable_name(0), "SHIP", "SHIP_TEX", "PART"})
        .file("BOOT.DEF",
            DefinitionFile(boot)
                .command("defscript_nop")
                .command("defscript_var_group", {1})
                .command("defscript_var_member", {percentage_name, 150})
                .command("defscript_var_member", {speed_name, 25})
                .command("defscript_var_adjust", {speed_name, 5, -5})
                .command("defscript_nested_file_3", {player_file})
                .command("defscript_nested_file_1", {objects_file})
                .command("defscript_nested_file_2", {waves_file})
                .command("defscript_stop")
                .command("defscript_var_group", {99}))
        .file("OBJECTS.DEF",
            DefinitionFile(objects_table)
                .command("defscript_begin_object", {1, 2})
                .command("defscript_set_field_8002F128", {model, 300})
                .command("defscript_set_field_8002F1DC", {texture})
                .command("defscript_begin_part", {0})
                .command("defscript_set_field_8002F29C", {part_resource, 1, 0, 2, 3})
                .command("defscript_end_object")
                .command("defscript_begin_object", {9, 10})
                .command("defscript_set_field_8002F128", {model, 256})
                .command("defscript_set_field_8002F1DC", {texture})
                .command("defscript_begin_part", {0})
                .command("defscript_set_field_8002F29C", {part_resource, 0, 0, 0, 0})
                .command("defscript_begin_part", {1})
                .command("defscript_end_object"))
        .file("WAVES.DEF",
            DefinitionFile(waves_table)
                .command("defcmd_wave_section_add", {7})
                .command("defcmd_wave_list_add", {5})
                .command("defcmd_wave_list_add", {6})
                .command("defcmd_wave_section_add", {8})
                .command("defcmd_wave_list_add", {9})
                .command("defscript_stop_objects")
                .command("defcmd_wave_list_add", {99}))
        .file("PLAYER.DEF",
            DefinitionFile(player_table)
                .command("defscript_begin_object", {0, 6})
                .command("defscript_set_field_8002F128", {model, 128})
                .command("defscript_set_field_8002F1DC", {texture})
                .command("defscript_begin_part", {0})
                .command("defscript_set_field_8002F29C", {part_resource, 2, 0, 4, 5})
                .command("defscript_set_field_8002F098", {1})
                .command("defscript_begin_part", {1})
                .command("defscript_set_field_8002F29C", {-2, 0, 0, 0, 0})
                .command("defscript_set_field_8002EDB0", {40})
                .command("defcmd_arrival_time", {500})
                .command("defscript_end_object"))
        .load(rdram);
    // The player file gives its part kind id 1, and this entry turns it into kind 3, which sets
    // bit 3 in the record's flags: 0x4000 + 8 = 0x4008. Id and kind differ on purpose, since an id
    // used without the table would give a different part kind.
    image.word(part_kind_table + 4 * 1, 3);        // part kind id 1 is kind 3
    image.word(objects::boss_group_index_word, 0); // a boss group left current: the third file, run first, clears it
    image.string(boot_definition_name, "BOOT.DEF");

    // The reset comes after the image and the words above are written, and the load still depends
    // on them: without the part kind entry the class-0 flags could not come out as 0x4008.
    call(definitions_reset);
    call(definitions_boot_load, Args().arg(boot_definition_name));

    // The state, as the commands of the files define it.
    const std::uint32_t c1 = class1_record::at(2);
    // The second operand of defscript_begin_object is the index within the class, so {9, 10} is
    // found at index 10 of the class-9 records, as {1, 2} is at index 2 of class 1.
    const std::uint32_t c9 = class9_record::at(10);
    // The percentage value shows that the variable was bound before the command used it: the
    // member's default of 150 turns the operand 40 into 40 x 150 / 100 = 60.
    const std::uint32_t c0 = class0_record::at(6);
    struct Expected {
        const char* what;
        std::uint32_t address;
        std::uint32_t bytes;
        // Wide enough for both negative numbers such as -2 and addresses above 0x7FFFFFFF, which a
        // 32-bit signed value could not hold as positive numbers.
        std::int64_t value;
    };
    // Parts come from one shared pool in the order the files run. The player file takes parts 0
    // and 1, class 1 takes part 2 and class 9 takes parts 3 and 4, so 5 are in use. A part slot
    // that was never begun holds 0, as in class 1. A part begun without a resource reads -1, which
    // differs from the -2 the player file writes explicitly.
    const Expected expected[] = {
        {"kind numbers given", definition_counter_word, 4, 3},
        {"class-1 class", c1 + record::class_number, 1, 1},
        {"class-1 kind", c1 + record::kind, 1, 1},
        {"class-1 index", c1 + record::index, 1, 2},
        {"class-1 flags", c1 + record::flags, 2, 0x4000},
        {"class-1 speed", c1 + record::speed, 4, 20},
        {"class-1 scale", c1 + record::scale, 4, 300},
        {"class-1 model", c1 + record::model, 2, model},
        {"class-1 third resource", c1 + record::third_resource, 2, texture},
        {"class-1 kind-2 resource", c1 + record::kind2_resource, 2, -1},
        {"class-1 part 0", c1 + record::parts, 4, part::at(2)},
        {"class-1 part 1", c1 + record::parts + 4, 4, 0},
        {"class-1 behaviour", c1 + record::behaviour, 4, address_of::class1_behaviour},
        {"class-9 kind", c9 + record::kind, 1, 2},
        {"class-9 scale", c9 + record::scale, 4, 256},
        {"class-9 part 0", c9 + record::parts, 4, part::at(3)},
        {"class-9 part 1", c9 + record::parts + 4, 4, part::at(4)},
        {"class-9 behaviour", c9 + record::behaviour, 4, address_of::class9_behaviour},
        {"class-0 kind", c0 + record::kind, 1, 0},
        {"class-0 flags: part kind 3", c0 + record::flags, 2, 0x4008},
        {"class-0 scale", c0 + record::scale, 4, 128},
        {"class-0 part 0", c0 + record::parts, 4, part::at(0)},
        {"class-0 part 1", c0 + record::parts + 4, 4, part::at(1)},
        {"class-0 percentage value: 40 x 150 / 100", c0 + record::percentage_value, 2, 60},
        {"class-0 spawn count (index 6)", c0 + record::spawn_count, 2, 1},
        {"class-0 arrival time", c0 + record::arrival_time, 4, 500},
        {"class-0 behaviour", c0 + record::behaviour, 4, address_of::behaviour_prowler},
        {"largest arrival time", largest_arrival_time_word, 4, 500},
        {"parts in use", part_count_word, 4, 5},
        {"class-0 part 0 kind", part::at(0) + part::kind, 2, 3},
        {"class-0 part 0 value", part::at(0) + part::value_12, 2, 2},
        {"class-0 part 1 resource: none", part::at(1) + part::kind1_resource, 2, -2},
        {"class-1 part 0 resource", part::at(2) + part::kind1_resource, 2, part_resource},
        {"class-1 part 0 value", part::at(2) + part::value_12, 2, 1},
        {"class-1 part 0 byte 14", part::at(2) + part::byte_14, 1, 2},
        {"class-1 part 0 byte 15", part::at(2) + part::byte_15, 1, 3},
        {"class-1 part 0 kind", part::at(2) + part::kind, 2, -1},
        {"class-9 part 1 resource (never set)", part::at(4) + part::kind1_resource, 2, -1},
        {"list length (the stop skipped the last word)", definition_list_length, 4, 3},
        {"list word 0", definition_list, 4, 5},
        {"list word 1", definition_list + 4, 4, 6},
        {"list word 2", definition_list + 8, 4, 9},
        {"groups", group_count_word, 4, 2},
        {"group 0 position", group::at(0) + group::position, 4, 0},
        {"group 0 id", group::at(0) + group::id, 4, 7},
        {"group 1 position", group::at(1) + group::position, 4, 2},
        {"group 1 id", group::at(1) + group::id, 4, 8},
        {"variable groups (none after the stop)", variable_group_count_word, 2, 1},
        {"variable group 0 id", variable_group::at(0) + variable_group::id, 2, 1},
        {"variable group 0 first member", variable_group::at(0) + variable_group::first_member, 2, 0},
        {"variable group 0 members", variable_group::at(0) + variable_group::member_count, 2, 2},
        {"members", member_count_word, 2, 2},
        {"member 0 default", member::at(0) + member::default_value, 2, 150},
        {"member 0 definition", member::at(0) + member::definition, 2, percentage_name},
        {"member 0 variable", member::at(0) + member::variable, 4, percentage_word},
        {"member 1 default", member::at(1) + member::default_value, 2, 25},
        {"member 1 definition", member::at(1) + member::definition, 2, speed_name},
        {"member 1 variable (pair 1)", member::at(1) + member::variable, 4, named_variables::bindings[0].variable},
        {"adjustments", adjustment_count_word, 2, 1},
        {"adjustment 0 member", adjustment::at(0) + adjustment::member_index, 2, 1},
        {"adjustment 0 option 0", adjustment::at(0) + adjustment::option_0, 2, 5},
        {"adjustment 0 option 2", adjustment::at(0) + adjustment::option_2, 2, -5},
        {"percentage bound by the third file", percentage_word, 4, 150},
        {"pair 1 bound by the third file", named_variables::bindings[0].variable, 4, 25},
        {"strict binding after the third file", strict_binding_word, 4, 1},
        {"no boss group", objects::boss_group_index_word, 4, -1},
        {"stop flag", stop_flag, 4, 0},
    };
    for (const Expected& e : expected) {
        std::int64_t actual = 0;
        // The width must match the field, since a wider read would take in its neighbours. Any
        // size other than 1 or 2 is read as a word.
        switch (e.bytes) {
        case 1:
            actual = image.read_byte(e.address);
            break;
        case 2:
            // Halfwords are read as signed so that -1, -2 and -5 compare directly; an expected
            // halfword above 0x7FFF would have to be written as a negative number.
            actual = static_cast<std::int16_t>(image.read_half(e.address));
            break;
        default:
            // The sign of the expected value picks the reading. A word of 0xFFFFFFFF must equal -1
            // for the boss group, while a part address with its top bit set must stay positive to
            // match. The braces widen both branches to 64 bits before the comparison.
            actual = e.value < 0 ? std::int64_t {image.read_s32(e.address)} : std::int64_t {image.read_word(e.address)};
            break;
        }
        // A mismatch does not end the loop, so one run reports every wrong field by its label.
        EXPECT_EQ(actual, e.value) << e.what;
    }

    // After the load the directory gives back OBJECTS.DEF for the entry spelled OBJECTS.abc, while
    // the names with no ending or a one-letter ending read as they were entered, although their
    // files were found too.
    EXPECT_EQ(image.read_string(call(definition_lookup, Args().arg(objects_file)).v0_u32()), "OBJECTS.DEF");
    EXPECT_EQ(image.read_string(call(definition_lookup, Args().arg(waves_file)).v0_u32()), "WAVES");
    EXPECT_EQ(image.read_string(call(definition_lookup, Args().arg(player_file)).v0_u32()), "PLAYER.X");
}

} // namespace
