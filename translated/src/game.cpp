// The game entry and the registration of the game's code and patch sections.
#include "translated/game.h"

#include "host_state_internal.h"

#include "talvex/translated.h"

#include <array>

// The patch section's one routine: the patch code at its address returns 1.
TALVEX_ROUTINE(patch_return_one) {
    (void)rdram;
    talvex::ret_s32(ctx, 1);
}

namespace korvalis {

namespace {

// jr ra; addiu v0, zero, 1 — big-endian, as the console reads them.
constexpr std::array<std::uint8_t, 8> patch_code {0x03, 0xE0, 0x00, 0x08, 0x24, 0x02, 0x00, 0x01};

constexpr talvex::overlays::patch_function_export no_patch_exports[] = {{nullptr, 0}};
constexpr const char* no_game_events[] = {nullptr};
constexpr talvex::overlays::manual_patch_symbol no_manual_patch_symbols[] = {{0, nullptr}};

} // namespace

// The records live in the host-side state for the whole process: the runtime
// keeps pointers to them.
void register_code_sections(std::span<func_entry> entries) {
    detail::GameSections& sections = detail::host_state().sections;
    sections.code = section_table_entry {
        code_rom_address,
        code_link_address,
        code_size,
        entries.data(),
        entries.size(),
        nullptr,
        0,
        code_section_index,
    };
    sections.overlay_indices = {0xFFFFFFFFu};
    const code_section_table table {&sections.code, 1, 1};
    talvex::overlays::register_overlays(table, sections.overlay_indices.data(), sections.overlay_indices.size());
}

void register_patch_section() {
    detail::GameSections& sections = detail::host_state().sections;
    sections.patch_functions = {func_entry {patch_return_one, 0, 8}};
    sections.patch = section_table_entry {
        0,
        patch_link_address,
        8,
        sections.patch_functions.data(),
        sections.patch_functions.size(),
        nullptr,
        0,
        patch_section_index,
    };
    talvex::overlays::register_patches(patch_code.data(), patch_code.size(), &sections.patch, 1);
    talvex::overlays::register_patch_function_exports(no_patch_exports);
    talvex::overlays::register_game_events(no_game_events);
    talvex::overlays::register_manual_patch_symbols(no_manual_patch_symbols);
}

void register_game_code(std::span<func_entry> entries) {
    register_code_sections(entries);
    register_patch_section();
}

talvex::GameEntry game_entry() {
    talvex::GameEntry e;
    e.rom_hash = expected_rom_digest;
    e.internal_name = "KORVALIS-64";
    e.display_name = "Korvalis 64";
    e.game_id = "korvalis64.us";
    e.mod_game_id = "korvalis64";
    e.save_type = 0;
    e.thumbnail = {}; // the launcher shows no thumbnail for the game
    e.rom_name_flag = 1;
    e.entrypoint_address = talvex::sext32(code_link_address);
    const auto funcs = translated_functions();
    e.entrypoint = !funcs.empty() && funcs.front().offset == 0 ? funcs.front().func : nullptr;
    e.thread_create_callback = nullptr;
    e.on_init_callback = nullptr;
    return e;
}

} // namespace korvalis
