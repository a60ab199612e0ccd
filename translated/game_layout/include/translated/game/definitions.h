#pragma once
// The definition system: definition files and their command tables, the
// definition directory (numbers to names), the lists and groups the files
// fill for the wave code, the object-definition records by class and their
// part records, and the registry of named variables.
//
// A definition file is a list of big-endian records: a head word whose low 15
// bits index the caller's command table, then as many argument words as that
// table entry says; the word 0xFFFFFFFF ends it.

#include <cstdint>

namespace korvalis::game::definitions {

// ---- The interpreter -------------------------------------------------------

inline constexpr std::uint32_t stop_flag = 0x8009EFB4u;           // s32: non-zero ends the current run
inline constexpr std::uint32_t section_enable_word = 0x8009EFB8u; // s32: 0 while a disabled section is skipped
inline constexpr std::uint32_t head_index_mask = 0x7FFF;
inline constexpr std::uint32_t end_marker = 0xFFFFFFFFu;

// A command table entry.
namespace command_entry {
inline constexpr std::uint32_t handler = 0x00;   // u32: console address, 0 = the record is skipped
inline constexpr std::uint32_t arg_count = 0x04; // u32: argument words of the record
inline constexpr std::uint32_t size = 8;
} // namespace command_entry

// The command tables of the game image and the entries each has room for
// (up to the next table).
inline constexpr std::uint32_t nested_file_1_commands = 0x80077E80u;
inline constexpr std::uint32_t nested_file_1_command_count = 7;
inline constexpr std::uint32_t boot_commands = 0x80077EB8u;
inline constexpr std::uint32_t boot_command_count = 49;
inline constexpr std::uint32_t nested_file_2_commands = 0x80078040u;
inline constexpr std::uint32_t nested_file_2_command_count = 4;
inline constexpr std::uint32_t nested_file_3_commands = 0x80078060u;
inline constexpr std::uint32_t nested_file_3_command_count = 30;
inline constexpr std::uint32_t sequence_commands = 0x80078150u;
inline constexpr std::uint32_t sequence_command_count = 14;

// Texts of the game image.
inline constexpr std::uint32_t definition_extension = 0x80094110u; // from the '.' on
inline constexpr std::uint32_t file_not_loaded_message = 0x80094118u;
inline constexpr std::uint32_t bad_section_message = 0x80094154u;

// ---- The directory -----------------------------------------------------------

// Offset table: entry i = byte offset of definition i's name in the pool,
// -1 = no definition i.
inline constexpr std::uint32_t offset_table = 0x800A3AD8u; // 1000 s16
inline constexpr std::uint32_t offset_table_entries = 1000;
inline constexpr std::uint32_t offset_count_word = 0x800A42A8u; // s16: entries loaded
inline constexpr std::uint32_t name_pool = 0x8009FC50u;
inline constexpr std::uint32_t name_pool_size = 16008;

// The two directory files are named after the master name, its extension
// replaced; the name is built in a buffer of this size.
inline constexpr std::uint32_t master_name = 0x800906BCu;
inline constexpr std::uint32_t offset_file_extension = 0x80094BC4u;
inline constexpr std::uint32_t name_pool_extension = 0x80094BCCu;
inline constexpr std::uint32_t directory_name_buffer = 100;

// The definition list and its groups, filled by definition commands and read
// by the wave and level code.
inline constexpr std::uint32_t definition_list = 0x800BAB18u; // u32 words
inline constexpr std::uint32_t definition_list_capacity = 220;
inline constexpr std::uint32_t definition_list_length = 0x800BA7A0u; // s32
inline constexpr std::uint32_t groups = 0x800A42B0u;
inline constexpr std::uint32_t group_capacity = 80;
inline constexpr std::uint32_t group_count_word = 0x800A4530u; // s32
namespace group {
inline constexpr std::uint32_t position = 0x00; // u32: list length when the group began
inline constexpr std::uint32_t id = 0x04;       // u32
inline constexpr std::uint32_t size = 8;
constexpr std::uint32_t at(std::uint32_t n) {
    return groups + size * n;
}
} // namespace group
inline constexpr std::uint32_t too_many_groups_message = 0x80090690u;
inline constexpr std::uint32_t list_full_message = 0x800906A0u;

// ---- Object-definition records -------------------------------------------------

// The common header of every class's record (the first 88 bytes).
namespace record {
inline constexpr std::uint32_t class_number = 0x00;   // u8
inline constexpr std::uint32_t kind = 0x01;           // u8: the definition counter's low byte at its begin
inline constexpr std::uint32_t index = 0x02;          // u8: the begin command's index
inline constexpr std::uint32_t value_04 = 0x04;       // s16
inline constexpr std::uint32_t flags = 0x06;          // s16: see flag_* below
inline constexpr std::uint32_t speed = 0x08;          // s32 (default 20); a named variable for class 0
inline constexpr std::uint32_t scale = 0x0C;          // s32 (default 256)
inline constexpr std::uint32_t value_10 = 0x10;       // s16
inline constexpr std::uint32_t value_12 = 0x12;       // s16 (default 1)
inline constexpr std::uint32_t value_14 = 0x14;       // s16: value x 256 (default 256)
inline constexpr std::uint32_t report_number = 0x16;  // s16: passed to the end command's reports
inline constexpr std::uint32_t reaim_interval = 0x1A; // s16 (default 0x7FFF)
inline constexpr std::uint32_t kind0_slot = 0x1C;     // s16: -1 until instanced
inline constexpr std::uint32_t model = 0x1E;          // s16: definition number, -1 = none (required)
inline constexpr std::uint32_t third_handle = 0x20;   // s16
inline constexpr std::uint32_t third_resource = 0x22; // s16: definition number, -1 = none (required)
inline constexpr std::uint32_t kind2_slot = 0x24;     // s16
inline constexpr std::uint32_t kind2_resource = 0x26; // s16: definition number, -1 = none
inline constexpr std::uint32_t parts = 0x28;          // 10 u32: part records, 0 = empty
inline constexpr std::uint32_t part_slots = 10;
inline constexpr std::uint32_t percentage_value = 0x50; // s16
inline constexpr std::uint32_t behaviour = 0x54;        // u32: behaviour routine of its objects
inline constexpr std::uint32_t header_size = 88;
// Behind the header, not cleared by the begin command.
inline constexpr std::uint32_t lifetime = 0x58;     // u32 (classes 4 and 5: 10000 at selection); also s16
inline constexpr std::uint32_t lifetime_b = 0x5C;   // u32
inline constexpr std::uint32_t spawn_count = 0x5A;  // s16, class 0: 4, or 1 for indexes 5 to 8
inline constexpr std::uint32_t arrival_time = 0x64; // u32, class 0: 0 at selection

inline constexpr std::uint16_t flag_instantiated = 0x8000;
inline constexpr std::uint16_t flag_defined = 0x4000;
inline constexpr std::uint16_t flag_switch = 0x2000;
inline constexpr std::uint16_t part_kind_bits = 0x1FFF; // bit k for part kind k, 0..12
} // namespace record

// The pools by class: class 2 is one record, classes 4 and 5 share one pool,
// class 8 lives in the boss groups (objects.h) and class 9 is below.
inline constexpr std::uint32_t class0_records = 0x800AF1F0u;
namespace class0_record {
inline constexpr std::uint32_t size = 104;
inline constexpr std::uint32_t count = 36;
constexpr std::uint32_t at(std::uint32_t i) {
    return class0_records + size * i;
}
} // namespace class0_record
inline constexpr std::uint32_t class1_records = 0x8009F560u;
namespace class1_record {
inline constexpr std::uint32_t size = 88;
inline constexpr std::uint32_t count = 16;
constexpr std::uint32_t at(std::uint32_t i) {
    return class1_records + size * i;
}
} // namespace class1_record
inline constexpr std::uint32_t class2_record = 0x8009B138u; // 88 bytes
inline constexpr std::uint32_t class3_records = 0x800ACE58u;
namespace class3_record {
inline constexpr std::uint32_t size = 88;
inline constexpr std::uint32_t count = 8;
constexpr std::uint32_t at(std::uint32_t i) {
    return class3_records + size * i;
}
} // namespace class3_record
inline constexpr std::uint32_t class45_records = 0x800AC998u;
namespace class45_record {
inline constexpr std::uint32_t size = 92;
inline constexpr std::uint32_t count = 11;
constexpr std::uint32_t at(std::uint32_t i) {
    return class45_records + size * i;
}
} // namespace class45_record
inline constexpr std::uint32_t class6_records = 0x8009AFD8u;
namespace class6_record {
inline constexpr std::uint32_t size = 88;
inline constexpr std::uint32_t count = 4;
constexpr std::uint32_t at(std::uint32_t i) {
    return class6_records + size * i;
}
} // namespace class6_record
inline constexpr std::uint32_t class7_records = 0x8009AA00u;
namespace class7_record {
inline constexpr std::uint32_t size = 92;
inline constexpr std::uint32_t count = 16;
constexpr std::uint32_t at(std::uint32_t i) {
    return class7_records + size * i;
}
} // namespace class7_record
// Class 8: entry n of boss group b at objects::boss_group::at(b) + 4 + 96 n.
namespace class8_record {
inline constexpr std::uint32_t first = 4;
inline constexpr std::uint32_t size = 96;
} // namespace class8_record
inline constexpr std::uint32_t class9_records = 0x800B1BE8u;
namespace class9_record {
inline constexpr std::uint32_t size = 88;
inline constexpr std::uint32_t count = 244;
constexpr std::uint32_t at(std::uint32_t i) {
    return class9_records + size * i;
}
} // namespace class9_record
inline constexpr std::uint32_t class_count = 10;

// Defaults the begin command writes.
inline constexpr std::int32_t default_speed = 20;
inline constexpr std::int32_t default_scale = 256;
inline constexpr std::int16_t default_value_12 = 1;
inline constexpr std::int16_t default_value_14 = 256;
inline constexpr std::int16_t default_reaim_interval = 0x7FFF;
inline constexpr std::int32_t default_lifetime = 10000;

// Part records: a pool of 549; the current part is the last one allocated.
inline constexpr std::uint32_t part_pool = 0x800AA710u;
inline constexpr std::uint32_t part_pool_limit = 550;         // a count reaching it is the report
inline constexpr std::uint32_t part_count_word = 0x800AC970u; // s32: parts in use
namespace part {
inline constexpr std::uint32_t slot = 0x00;            // s16, written by instancing
inline constexpr std::uint32_t cached_resource = 0x02; // s16: definition number, -1 = none
inline constexpr std::uint32_t cached_handle = 0x04;   // s16
inline constexpr std::uint32_t kind = 0x06;            // s16: from the kind table, -1 = slot 0's
inline constexpr std::uint32_t kind1_resource = 0x08;  // s16: definition number, -2 = none
inline constexpr std::uint32_t kind1_handle = 0x0A;    // s16
inline constexpr std::uint32_t value_12 = 0x0C;        // s16
inline constexpr std::uint32_t byte_14 = 0x0E;         // u8
inline constexpr std::uint32_t byte_15 = 0x0F;         // u8
inline constexpr std::uint32_t size = 16;
constexpr std::uint32_t at(std::uint32_t k) {
    return part_pool + size * k;
}
} // namespace part
// Four shared parts, filled in their bytes +8 to +15; the count is never reset.
inline constexpr std::uint32_t shared_parts = 0x800A4538u;
inline constexpr std::uint32_t shared_part_capacity = 4;
inline constexpr std::uint32_t shared_part_count_word = 0x800A4578u; // s32

// Words of the record commands.
inline constexpr std::uint32_t current_record_word = 0x80077AD0u;                       // u32
inline constexpr std::uint32_t definition_counter_word = 0x80077AD4u;                   // s32: kind number of the next record
inline constexpr std::uint32_t largest_arrival_time_word = 0x80077AD8u;                 // s32
inline constexpr std::uint32_t class8_count_word = 0x80077ADCu;                         // s32: running class-8 count
inline constexpr std::uint32_t last_class_word = 0x800BB140u;                           // s32
inline constexpr std::uint32_t record_initialised_word = 0x800BB144u;                   // s32: 1, or 0 when already instantiated
inline constexpr std::uint32_t begin_marker_word = 0x800BB148u;                         // s32: -1 after a begin command
inline constexpr std::uint32_t percentage_word = 0x800AD118u;                           // s32: a named variable
inline constexpr std::uint32_t field_words[] = {0x800AD134u, 0x800AD130u, 0x800AD12Cu}; // set by one command
inline constexpr std::uint32_t part_kind_table = 0x80075954u;                           // u32 per part-kind number
inline constexpr std::uint32_t class0_report_words = 0x80075AB4u;                       // u32 per class-0 index
inline constexpr std::uint32_t part_slot_report_word = 0x80075A18u;                     // u32

// Report texts of the record commands.
inline constexpr std::uint32_t class9_index_message = 0x80093CB0u;
inline constexpr std::uint32_t bad_class_message = 0x80093CC0u;
inline constexpr std::uint32_t class0_behaviour_message = 0x80093CFCu;
inline constexpr std::uint32_t no_model_message = 0x80093D20u;
inline constexpr std::uint32_t no_third_resource_message = 0x80093D50u;
inline constexpr std::uint32_t no_part_message = 0x80093D84u;
inline constexpr std::uint32_t part_without_resource_message = 0x80093DA8u;
inline constexpr std::uint32_t part_pool_full_message = 0x80093DD4u;
inline constexpr std::uint32_t refused_command_message = 0x80093DFCu;
inline constexpr std::uint32_t model_twice_message = 0x80093E1Cu;
inline constexpr std::uint32_t third_resource_twice_message = 0x80093E38u;
inline constexpr std::uint32_t kind2_resource_twice_message = 0x80093E60u;
inline constexpr std::uint32_t shared_parts_full_message = 0x80093E94u;

// ---- Instancing ---------------------------------------------------------------

// Resource-slot maps, one per resource kind: 1000 s16 indexed by definition
// number, -1 = not mapped yet. A kind-0 slot is the record's kind number;
// kinds 1 and 2 take the next value of their counter, never reset, so a
// definition keeps its slot for the whole run. The slot's entry in the
// resource tables (models.h: model, animation, texture bank) gets its loaded
// flag cleared and the definition number when the slot is first mapped.
inline constexpr std::uint32_t kind0_slot_map = 0x800C8E00u;
inline constexpr std::uint32_t kind1_slot_map = 0x800C95D0u;
inline constexpr std::uint32_t kind2_slot_map = 0x800C9DA0u;
inline constexpr std::uint32_t slot_map_entries = 1000;
// u32: non-zero makes the next acquisition of its kind fill the map with -1
// and clear the word (values of the game image; no routine sets them).
inline constexpr std::uint32_t kind0_map_reset_word = 0x80078264u;
inline constexpr std::uint32_t kind1_map_reset_word = 0x80078268u;
inline constexpr std::uint32_t kind2_map_reset_word = 0x8007826Cu;
inline constexpr std::uint32_t kind1_slot_counter = 0x8007BB0Cu; // s32: the next kind-1 slot
inline constexpr std::uint32_t kind2_slot_counter = 0x8007BB10u; // s32: the next kind-2 slot

// Texts of the game image: the prefixes of the resource names built for the
// acquisitions, the extensions that replace a name's own (or are appended to
// a name without one), and the reports.
inline constexpr std::uint32_t model_name_prefix = 0x8009074Cu;
inline constexpr std::uint32_t kind2_name_prefix = 0x80090754u;
inline constexpr std::uint32_t kind2_name_extension = 0x80090760u;
inline constexpr std::uint32_t kind2_name_suffix = 0x80090768u;
inline constexpr std::uint32_t part_name_prefix = 0x800906D0u;
inline constexpr std::uint32_t part_name_extension = 0x800906D8u;
inline constexpr std::uint32_t part_name_suffix = 0x800906E0u;
inline constexpr std::uint32_t resource_name_buffer = 100;
inline constexpr std::uint32_t not_defined_message = 0x80090704u;
inline constexpr std::uint32_t no_instance_kind_message = 0x80090734u;
inline constexpr std::uint32_t part_resource_missing_message = 0x800906E8u; // %s: the resource name
inline constexpr std::uint32_t bad_wave_class_message = 0x800907A8u;

// The class-2 record's first instantiation: a count of its new
// instantiations, and copies of bytes 8..15 of its parts in slots 8 and 1.
inline constexpr std::uint32_t class2_instantiation_count = 0x80074A20u; // s32
inline constexpr std::uint32_t class2_part_copies[] = {0x8009AFC0u, 0x8009AFC8u};
inline constexpr std::uint32_t class2_copied_part_slots[] = {8, 1};
// The class-8 entries whose instantiated mark the resource pool's reset clears
// (of the one block the block area holds).
inline constexpr std::uint32_t class8_reset_entries = 5;

// ---- Named variables ---------------------------------------------------------

// Members: {s16 default, s16 definition number, u32 bound variable (0 until bound)}.
inline constexpr std::uint32_t members = 0x8009F030u;
inline constexpr std::uint32_t member_capacity = 150;
inline constexpr std::uint32_t member_count_word = 0x8009F02Au; // s16
namespace member {
inline constexpr std::uint32_t default_value = 0x00; // s16
inline constexpr std::uint32_t definition = 0x02;    // s16
inline constexpr std::uint32_t variable = 0x04;      // u32
inline constexpr std::uint32_t size = 8;
constexpr std::uint32_t at(std::uint32_t m) {
    return members + size * m;
}
} // namespace member
// Groups: {s16 id, s16 first member, s16 members}.
inline constexpr std::uint32_t variable_groups = 0x8009F4E0u;
inline constexpr std::uint32_t variable_group_capacity = 20;
inline constexpr std::uint32_t variable_group_count_word = 0x8009F02Cu; // s16
namespace variable_group {
inline constexpr std::uint32_t id = 0x00;
inline constexpr std::uint32_t first_member = 0x02;
inline constexpr std::uint32_t member_count = 0x04;
inline constexpr std::uint32_t size = 6;
constexpr std::uint32_t at(std::uint32_t g) {
    return variable_groups + size * g;
}
} // namespace variable_group
// Adjustments: {s16 member index, s16 value for option 0, s16 value for option 2 and up}.
inline constexpr std::uint32_t adjustments = 0x8009FAE0u;
inline constexpr std::uint32_t adjustment_capacity = 60;
inline constexpr std::uint32_t adjustment_count_word = 0x8009F028u; // s16
namespace adjustment {
inline constexpr std::uint32_t member_index = 0x00;
inline constexpr std::uint32_t option_0 = 0x02;
inline constexpr std::uint32_t option_2 = 0x04;
inline constexpr std::uint32_t size = 6;
constexpr std::uint32_t at(std::uint32_t a) {
    return adjustments + size * a;
}
} // namespace adjustment
inline constexpr std::uint32_t registry_reset_words[] = {0x8009F024u, 0x8009F558u}; // set to 0 and 1; never read
// Non-zero: binding a name no member carries is the report.
inline constexpr std::uint32_t strict_binding_word = 0x800781C0u;

// Texts of the game image.
inline constexpr std::uint32_t too_many_variable_groups_message = 0x80094350u;
inline constexpr std::uint32_t too_many_members_message = 0x80094378u;
inline constexpr std::uint32_t adjusted_member_missing_message = 0x8009439Cu;
inline constexpr std::uint32_t too_many_adjustments_message = 0x800943B4u;
inline constexpr std::uint32_t overridden_member_missing_message = 0x800943D8u;
inline constexpr std::uint32_t too_many_overrides_message = 0x800943F0u;
inline constexpr std::uint32_t unbound_name_message = 0x80094420u;
inline constexpr std::uint32_t binding_start_marker = 0x80094438u;
inline constexpr std::uint32_t binding_end_marker = 0x80094BACu;

// The game's variables, bound by name in this order: {name text, variable
// word}. Pair 91 (index 90) binds a word of the binding routine's own frame
// and hands its low half on to value_10 of the first class-4/5 record; its
// variable is 0 here.
namespace named_variables {
struct Binding {
    std::uint32_t name;
    std::uint32_t variable;
};
inline constexpr std::uint32_t count = 100;
inline constexpr std::uint32_t frame_word_pair = 90;
inline constexpr Binding bindings[count] = {
    // clang-format off
    {0x8009444Cu, 0x800AF400u}, {0x80094458u, 0x800AF468u}, {0x80094464u, 0x800AF4D0u}, {0x80094470u, 0x800AF538u},
    {0x8009447Cu, 0x800AF1F8u}, {0x80094488u, 0x800AF260u}, {0x80094498u, 0x800AF2C8u}, {0x800944A8u, 0x800AF330u},
    {0x800944B8u, 0x800AF398u}, {0x800944C8u, 0x800AFDC0u}, {0x800944D4u, 0x800AFE28u}, {0x800944E0u, 0x800AFE90u},
    {0x800944ECu, 0x800AFF60u}, {0x800944FCu, 0x800AFEF8u}, {0x8009450Cu, 0x800AFC20u}, {0x80094518u, 0x800AFC88u},
    {0x80094528u, 0x800AFCF0u}, {0x80094538u, 0x800AFD58u}, {0x80094548u, 0x800AF740u}, {0x80094558u, 0x800AF7A8u},
    {0x80094568u, 0x800AF810u}, {0x80094578u, 0x800AF878u}, {0x80094588u, 0x800AF5A0u}, {0x80094598u, 0x800AF608u},
    {0x800945A8u, 0x800AF670u}, {0x800945B8u, 0x800AF6D8u}, {0x800945C8u, 0x800AF8E0u}, {0x800945D4u, 0x800AF948u},
    {0x800945E4u, 0x800AF9B0u}, {0x800945F4u, 0x800AFA18u}, {0x80094604u, 0x800AFA80u}, {0x80094610u, 0x800AFAE8u},
    {0x8009461Cu, 0x800AFB50u}, {0x80094628u, 0x800AFBB8u}, {0x80094634u, 0x800AD018u}, {0x80094640u, 0x800ACFC0u},
    {0x8009464Cu, 0x800AD070u}, {0x8009465Cu, 0x800AD0C8u}, {0x8009466Cu, 0x800B6FD0u}, {0x8009467Cu, 0x8009FC48u},
    {0x800946A4u, 0x800A3AD0u}, {0x800946B4u, 0x800ACC74u}, {0x800946CCu, 0x800ACCD0u}, {0x800946E4u, 0x800ACB60u},
    {0x80094700u, 0x800B6FE0u}, {0x80094714u, 0x800ACE38u}, {0x80094728u, 0x8009CD0Cu}, {0x80094734u, 0x8009EF90u},
    {0x80094748u, 0x800AC990u}, {0x80094760u, 0x800B1BDCu}, {0x80094778u, 0x800B6FD4u}, {0x80094794u, 0x800B6FDCu},
    {0x800947B0u, 0x800B6FE4u}, {0x800947CCu, 0x800AEE90u}, {0x800947E0u, 0x800AEE94u}, {0x800947F8u, 0x800ACE28u},
    {0x80094808u, 0x800ACE44u}, {0x8009481Cu, 0x800ACE4Cu}, {0x80094834u, 0x800ACE3Cu}, {0x8009484Cu, 0x800ACE30u},
    {0x80094864u, 0x800ACE20u}, {0x80094874u, 0x800ACE50u}, {0x8009488Cu, 0x800ACE48u}, {0x800948A8u, percentage_word},
    {0x800948B8u, 0x8009CD14u}, {0x800948C8u, 0x800B0090u}, {0x800948DCu, 0x800B0094u}, {0x800948ECu, 0x800B6FE8u},
    {0x80094900u, 0x800B6FF0u}, {0x80094914u, 0x800B6FF4u}, {0x80094934u, 0x800B8F60u}, {0x80094948u, 0x800B0098u},
    {0x8009495Cu, 0x800BAE98u}, {0x80094974u, 0x800B6FD8u}, {0x80094980u, 0x800B00A0u}, {0x8009499Cu, 0x800B00A4u},
    {0x800949BCu, 0x800B00A8u}, {0x800949D8u, 0x800B00ACu}, {0x800949ECu, 0x800B00B0u}, {0x80094A04u, 0x800B00B4u},
    {0x80094A18u, 0x800B14A4u}, {0x80094A2Cu, 0x800AC978u}, {0x80094A40u, 0x800B14ACu}, {0x80094A50u, 0x800B6FC8u},
    {0x80094A60u, 0x800B009Cu}, {0x80094A70u, 0x800AC974u}, {0x80094A90u, 0x800AC97Cu}, {0x80094AA4u, 0x800AC980u},
    {0x80094ABCu, 0x800AC984u}, {0x80094AD0u, 0x800B1BE4u}, {0x80094AE0u, 0},           {0x80094AF4u, 0x800AC988u},
    {0x80094B18u, 0x800AC98Cu}, {0x80094B30u, 0x8009D118u}, {0x80094B40u, 0x8009AA58u}, {0x80094B54u, 0x8009AAB4u},
    {0x80094B68u, 0x8009AB10u}, {0x80094B7Cu, 0x8009ABC8u}, {0x80094B8Cu, 0x8009AB6Cu}, {0x80094B9Cu, 0x800BAE94u},
    // clang-format on
};
} // namespace named_variables

// The halfword pair 91 ends in, and the class-7 variables the wave overrides
// leave alone (the lifetime word of the first five class-7 records).
inline constexpr std::uint32_t frame_word_target = class45_record::at(0) + record::value_10;
inline constexpr std::uint32_t override_skipped_records = 5;

// The scaling the level start applies to the speed of class-0 records:
// {record, multiplier, divisor}.
struct SpeedScale {
    std::uint32_t record;
    std::int32_t multiplier;
    std::int32_t divisor;
};
inline constexpr SpeedScale speed_scales[] = {
    {17, 2, 1}, {18, 2, 1}, {19, 2, 1}, {20, 2, 1}, {10, 4, 2}, {11, 5, 2}, {12, 6, 2}, {26, 5, 3}, {27, 5, 3}, {28, 9, 3}};

} // namespace korvalis::game::definitions
