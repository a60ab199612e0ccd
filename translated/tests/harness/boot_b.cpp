/*
 * Builds a bootable test image by writing two linked definition files, a looping front-end
 * sequence, cube model files and fixed game strings over the stage A builder. definition_image()
 * does the assembly; image() builds the result into a ROM and attaches a game entry, while later
 * stages can pass Additions and keep writing to the returned object. Separately, stand_ins() works
 * out which addresses need a replacement routine, and code_section() merges that list into the
 * given entries. The object numbers, file names and directory order are shared between the
 * helpers, so they have to change together.
 */
#include "harness/boot_b.h"

#include "harness/definition_image.h"
#include "harness/images.h"
#include "harness/models.h"
#include "harness/sequence_files.h"

#include "translated/game.h"
#include "translated/game/boot.h"
#include "translated/game/controls.h"
#include "translated/game/definitions.h"
#include "translated/game/flow.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

using namespace korvalis::game;
namespace address_of = korvalis::address_of;

namespace {

// A routine not built yet: nothing happens, the answer is 0.
TALVEX_ROUTINE(stand_in_pending) {
    (void)rdram;
    talvex::ret_u32(ctx, 0);
}

std::mutex g_screens_mutex;
std::vector<std::uint32_t> g_screens;

// menu_open_screen(screen, …) reached through its address: notes the
// screen, then the game's routine opens it.
TALVEX_ROUTINE(stand_in_menu_open_screen) {
    {
        std::lock_guard lock(g_screens_mutex);
        g_screens.push_back(talvex::a0(ctx));
    }
    menu_open_screen(rdram, ctx);
}

// The included list expands to one address and comma per named routine; the names are dropped.
constexpr std::uint32_t named_addresses[] = {
#define TALVEX_ROUTINE_ADDRESS(address, name) address,
#include "translated/game/routines/addresses.inc"
#undef TALVEX_ROUTINE_ADDRESS
};

// Every named routine that no folder list builds yet.
std::vector<std::uint32_t> pending_addresses() {
    std::vector<std::uint32_t> built;
    for (const func_entry& e : korvalis::translated_functions()) {
        // Entries hold offsets into the code section, so the link address is added to make them
        // comparable with named_addresses.
        built.push_back(korvalis::code_link_address + e.offset);
    }
    std::vector<std::uint32_t> pending;
    for (const std::uint32_t a : named_addresses) {
        if (std::find(built.begin(), built.end(), a) == built.end()) {
            pending.push_back(a);
        }
    }
    return pending;
}

// The class-9 records mode 1 instantiates: its three lists and 150.
// The two of them instantiated with resources have the cube model.
constexpr std::uint32_t model_record = 150;
// Kept out of records() because mode 1 does not instantiate it; definition_image() defines it
// separately.
constexpr std::uint32_t front_end_record = 18;
const std::vector<std::uint32_t>& records() {
    // Built once on first use and kept for the life of the program, which is what lets
    // mode1_records() hand out a span over it.
    static const std::vector<std::uint32_t> list = [] {
        std::vector<std::uint32_t> out;
        for (std::uint32_t i = 170; i <= 179; ++i) {
            out.push_back(i);
        }
        for (std::uint32_t i = 97; i <= 122; ++i) {
            out.push_back(i);
        }
        for (const std::uint32_t i : {38u, 149u, 59u, 90u, 91u, 92u, 93u, 220u, 94u, 95u, 96u, 58u, model_record}) {
            out.push_back(i);
        }
        return out;
    }();
    return list;
}

// Numbers of the definition directory.
// The definition directory: the cube model, a name without files, the
// object file and the names of the game's variables.
enum Definition : std::int16_t { cube_model = 1, skin = 2, objects_file = 3, first_variable = 4 };
const std::vector<std::string>& directory() {
    static const std::vector<std::string> names = [] {
        // A name's index is its definition number, so the first four must match the Definition
        // enum. The empty name fills index 0, and variable k gets number 4 + k: the third variable
        // (k = 2) is definition 6.
        std::vector<std::string> out = {"", "CUBE.X", "SKIN", "OBJECTS"};
        for (std::uint32_t k = 0; k < definitions::named_variables::count; ++k) {
            out.push_back(harness::defs::variable_name(k));
        }
        return out;
    }();
    return names;
}

// The two front-end labels whose digit game_init sets (byte 15), in free
// game data beside stage A's microcode blobs.
constexpr std::uint32_t label_texts[] = {0x80096F00u, 0x80096F40u};

constexpr const char* master_file = "BOOT.DEF";
constexpr const char* settings_file = "CONTROLS.BIN";
constexpr const char* selection_file = "SELECT.BIN";
constexpr const char* front_end_sequence_file = "TITLE.DEF";

} // namespace

namespace harness::boot_b {

std::span<const boot_a::StandIn> stand_ins() {
    static const std::vector<boot_a::StandIn> list = [] {
        std::vector<boot_a::StandIn> out;
        for (const boot_a::StandIn& s : boot_a::stand_ins()) {
            // These three are dropped so that the game's own routines run at this stage instead of
            // stage A's replacements.
            if (s.address != address_of::game_init && s.address != address_of::game_frame_step && s.address != address_of::boot_check) {
                out.push_back(s);
            }
        }
        out.push_back({address_of::menu_open_screen, stand_in_menu_open_screen});
        for (const std::uint32_t a : pending_addresses()) {
            const bool taken = std::any_of(out.begin(), out.end(), [a](const boot_a::StandIn& s) { return s.address == a; });
            if (!taken) {
                out.push_back({a, stand_in_pending});
            }
        }
        return out;
    }();
    return list;
}

std::int16_t first_added_definition() {
    // The directory's size is the next free number, since added names are appended directly after
    // it.
    return static_cast<std::int16_t>(directory().size());
}

std::int16_t cube_model_definition() {
    return cube_model;
}

std::int16_t third_resource_definition() {
    return skin;
}

defs::DefinitionImage definition_image(const Additions& more) {
    const defs::CommandCatalog catalog = defs::CommandCatalog::engine_commands();
    // The boot file runs the object file first, with the third nested
    // table, which leaves no boss group current (the boot's zeroed data
    // name group 0).
    std::vector<std::string> boot_names = {"defscript_stop", "defscript_var_group", "defscript_var_member", "defscript_nested_file_3"};
    // The table lists just the commands the boot file uses, so the wave command joins it only when
    // there are waves to write.
    if (!more.waves.empty()) {
        boot_names.push_back("defcmd_wave_list_add");
    }
    const defs::CommandTable boot(catalog, definitions::boot_commands, boot_names);
    std::vector<std::string> object_names = {"defscript_stop", "defscript_begin_object", "defscript_set_field_8002F128",
        "defscript_set_field_8002F1DC", "defscript_begin_part", "defscript_set_field_8002F29C", "defscript_end_object",
        "defscript_set_field_8002F1A4"};
    // The names must be complete before the table is made: a record written by more.objects can
    // need commands beyond stage B's own, and the object file is written with this table.
    object_names.insert(object_names.end(), more.object_commands.begin(), more.object_commands.end());
    const defs::CommandTable objects_table(catalog, definitions::nested_file_3_commands, object_names);
    defs::DefinitionFile boot_file(boot);
    // The object file leaves binding strict: every named variable has a
    // member (default 0 unless the additions give one).
    boot_file.command("defscript_var_group", {1});
    for (std::uint32_t k = 0; k < definitions::named_variables::count; ++k) {
        std::int16_t value = 0;
        // Matches by the variable's address, not its index. The loop does not stop at a match, so
        // if an address is given twice the last value is used.
        for (const auto& [variable, given] : more.variables) {
            if (variable == definitions::named_variables::bindings[k].variable) {
                value = given;
            }
        }
        boot_file.command("defscript_var_member", {first_variable + k, value});
    }
    boot_file.command("defscript_nested_file_3", {objects_file});
    for (const std::int16_t wave : more.waves) {
        boot_file.command("defcmd_wave_list_add", {wave});
    }
    boot_file.command("defscript_stop");
    defs::DefinitionFile file(objects_table);
    // Writes one complete record of class cls and index i. The model choice looks at the index
    // alone, so class 2 record 0 gets the name without files, as do the class-9 records other than
    // 150 and 18.
    const auto define = [&](std::uint32_t cls, std::uint32_t i) {
        // A model, a third resource and a part in slot 0 (+8 = -2, +2 = -1).
        file.command("defscript_begin_object", {cls, i})
            .command("defscript_set_field_8002F128", {i == model_record || i == front_end_record ? cube_model : skin, 256})
            .command("defscript_set_field_8002F1DC", {skin})
            .command("defscript_begin_part", {0})
            .command("defscript_set_field_8002F29C", {-2, 0, 0, more.part_sound, 0})
            .command("defscript_end_object");
    };
    define(2, 0);
    for (const std::uint32_t i : records()) {
        define(9, i);
    }
    define(9, front_end_record);
    // The callback writes into the same open file, so it has to run before the stop command below
    // ends it.
    if (more.objects) {
        more.objects(file);
    }
    file.command("defscript_stop");

    // The front end's scene: a sequence that loops for ever and ignores skips.
    defs::CommandCatalog sequence_catalog = defs::CommandCatalog::engine_commands();
    // The sequence commands have to be in the catalog before the table that names them is made
    // from it.
    SequenceBuilder::add_commands(sequence_catalog);
    const defs::CommandTable sequence_table(sequence_catalog, definitions::sequence_commands, SequenceBuilder::command_names());
    // The arguments are rate, loop end, loop count, loop start, distance and skip: frames 0 to 100
    // with a count of 999, and -1 for skip.
    const defs::DefinitionFile front_end_file = SequenceBuilder().begin(256, 100, 999, 0, 1200, -1).file(sequence_table);

    defs::DefinitionImage definition_image(boot_a::builder());
    definition_image.table(sequence_table).file(front_end_sequence_file, front_end_file);
    std::vector<std::string> names = directory();
    // Appending keeps stage B's numbers unchanged and puts the first added name at
    // first_added_definition().
    names.insert(names.end(), more.names.begin(), more.names.end());
    definition_image.table(boot).table(objects_table).directory(names).file(master_file, boot_file).file("OBJECTS.DEF", file);
    models::ModelSet model_files;
    model_files.model("CUBE", models::cube(64));
    for (const auto& f : model_files.files()) {
        definition_image.file(f.name, f.bytes);
    }
    // A reference into definition_image, so the files and strings added through it below are part
    // of the returned image.
    romtools::RomBuilder& builder = definition_image.builder();
    builder.file(settings_file, std::vector<std::uint8_t>(800, 0));
    std::vector<std::uint8_t> selection(flow::selection_table_bytes, 0);
    // Sets the last byte of each four-byte entry (offsets 3, 7, 11 and so on), which makes each
    // big-endian word 1.
    for (std::size_t k = 3; k < selection.size(); k += 4) {
        selection[k] = 1; // every wave selectable
    }
    builder.file(selection_file, selection);
    // The game finds these files through strings at fixed addresses, so each name is written from
    // the same constant that its file was stored under.
    builder.code_string(boot::game_init_argument, master_file)
        .code_string(controls::settings_file_name, settings_file)
        .code_string(flow::selection_file_name, selection_file)
        .code_string(flow::init_stub_name, "init")
        .code_string(flow::init_done_stub_name, "init done")
        .code_string(flow::pak_open_name, "KORVALIS")
        .code_string(flow::colour_source_name, "COLOURS")
        .code_string(flow::front_end_sequence, front_end_sequence_file);
    for (std::size_t k = 0; k < 2; ++k) {
        // The X is the placeholder at byte 15, counting from 0, that game_init overwrites with the
        // digit. The pointer word beside it leads the game to this text.
        builder.code_string(label_texts[k], "CONTROLLER PAK X").code_word(flow::label_text_pointers[k], label_texts[k]);
    }
    overlay_guest_data(builder, [](GuestImage& data) { models::write_instancing_data(data); });
    return definition_image;
}

imagemanifest::BuiltImage image() {
    imagemanifest::BuiltImage built;
    built.rom = definition_image({}).build();
    // The entry is derived from the finished ROM, so the build comes first. The manifest is stage
    // A's, and the ids are replaced afterwards so that this image registers under its own name.
    built.entry = imagemanifest::Manifest::from_file(BOOT_A_MANIFEST).game_entry(built.rom);
    built.entry.game_id = "test.boot_b";
    built.entry.mod_game_id = "test.boot_b";
    return built;
}

std::vector<func_entry> code_section(std::span<const func_entry> entries) {
    return boot_a::with_stand_ins(entries, stand_ins());
}

std::span<const std::uint32_t> mode1_records() {
    return records();
}

std::vector<std::uint32_t> screens_opened() {
    // The copy is made under the lock, so the caller's list is a snapshot that later menu openings
    // do not change.
    std::lock_guard lock(g_screens_mutex);
    return g_screens;
}

} // namespace harness::boot_b
