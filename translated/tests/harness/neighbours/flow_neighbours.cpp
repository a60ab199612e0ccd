// Fakes of the routines the game-flow code calls that are not translated
// yet: sequences, menus, list screens, text entry and the high-score table
// of the flow's own later work, and the object, rendering and audio
// services it uses. Each does what callers rely on and no more.
#include "harness/neighbours.h"

#include "talvex/translated.h"
#include "translated/game/flow.h"
#include "translated/game/players.h"

namespace {

using namespace talvex;
using namespace korvalis::game;
namespace player_record = players::player_record;

constexpr std::uint8_t view_mode_new_game = 10;

// The letters of the score code: b c d, f g h, j k l m n, p q r s t.
std::uint32_t code_letter(std::uint32_t v) {
    if (v <= 2) {
        return v + 98;
    }
    if (v <= 5) {
        return v + 99;
    }
    if (v <= 10) {
        return v + 100;
    }
    return v + 101;
}

const harness::NeighbourList flow_neighbour_fakes {
    // Sequences, as the state machine and play tests stand them in:
    // sequence_timer() is 0 (the sequence goes on) unless scripted.
    HARNESS_NEIGHBOUR(sequence_run, 1, {}),
    HARNESS_NEIGHBOUR(sequence_timer, 0, [](std::uint8_t*, cpu_context* ctx) { ret_u32(ctx, 0); }),
    HARNESS_NEIGHBOUR(sequence_release_resources, 0, {}),
    HARNESS_NEIGHBOUR(sequence_add_callback, 2, {}),
    // Menus: menu_pak_entry() opened no screen (0).
    HARNESS_NEIGHBOUR(menu_init, 0, {}),
    HARNESS_NEIGHBOUR(menu_update, 0, {}),
    HARNESS_NEIGHBOUR(menu_draw, 0, {}),
    HARNESS_NEIGHBOUR(menu_pak_entry, 0, [](std::uint8_t*, cpu_context* ctx) { ret_u32(ctx, 0); }),
    HARNESS_NEIGHBOUR(controls_preview_step, 0, {}),
    HARNESS_NEIGHBOUR(options_reset, 1, {}),
    HARNESS_NEIGHBOUR(list_screen_build, 9, {}),
    HARNESS_NEIGHBOUR(list_items_set_labels, 2, {}),
    // Text entry and the high-score table, as the state machine tests stand
    // them in: not done (0).
    HARNESS_NEIGHBOUR(message_text_update, 2, [](std::uint8_t*, cpu_context* ctx) { ret_u32(ctx, 0); }),
    HARNESS_NEIGHBOUR(high_scores_setup, 0, {}),
    HARNESS_NEIGHBOUR(high_scores_step, 0, [](std::uint8_t*, cpu_context* ctx) { ret_u32(ctx, 0); }),
    HARNESS_NEIGHBOUR(high_scores_end, 0, {}),
    HARNESS_NEIGHBOUR(ending_page_fill, 0, {}),
    HARNESS_NEIGHBOUR(credits_page_fill, 0, {}),
    // code_nibble_to_letter(v): the code alphabet's letter for 0..15.
    HARNESS_NEIGHBOUR(code_nibble_to_letter, 1, [](std::uint8_t*, cpu_context* ctx) { ret_u32(ctx, code_letter(a0(ctx))); }),
    // Objects, waves and players.
    HARNESS_NEIGHBOUR(wave_stub, 2, {}),
    // backdrop_set(id, flags, mode, fourth, scroll) and backdrop_update():
    // the backdrop's record and drawing, nothing the flow code reads back.
    HARNESS_NEIGHBOUR(backdrop_set, 5, {}),
    HARNESS_NEIGHBOUR(backdrop_update, 0, {}),
    // players_clear_objects(): both players' object words and reserve lives 0.
    HARNESS_NEIGHBOUR(players_clear_objects, 0,
        [](std::uint8_t* rdram, cpu_context*) {
            for (std::uint32_t p = 0; p < players::player_count; ++p) {
                store_u32(rdram, player_record::at(p) + player_record::object, 0);
                store_u32(rdram, player_record::at(p) + player_record::lives, 0);
            }
        }),
    // player_spawn(index, 1, 0): a new game's record: score 0, view mode 10,
    // reserve lives from the options.
    HARNESS_NEIGHBOUR(player_spawn, 3,
        [](std::uint8_t* rdram, cpu_context* ctx) {
            const std::uint32_t p = player_record::at(a0(ctx));
            store_u32(rdram, p + flow::player_score, 0);
            store_u8(rdram, p + player_record::view_mode, view_mode_new_game);
            store_u32(rdram, p + player_record::lives, load_u32(rdram, flow::starting_lives_option));
        }),
    // selection_table_get(n): word n of the selection table.
    HARNESS_NEIGHBOUR(selection_table_get, 1,
        [](std::uint8_t* rdram, cpu_context* ctx) { ret_u32(ctx, load_u32(rdram, flow::selection_table + 4 * a0(ctx))); }),
    // Rendering.
    HARNESS_NEIGHBOUR(draw_scene_entry, 8, {}),
    HARNESS_NEIGHBOUR(draw_status_notice, 0, {}),
    HARNESS_NEIGHBOUR(colour_anim_reset, 0, {}),
    // Audio.
    HARNESS_NEIGHBOUR(timed_sfx_init, 0, {}),
    HARNESS_NEIGHBOUR(timed_sfx_update, 0, {}),
    HARNESS_NEIGHBOUR(music_update, 0, {}),
    HARNESS_NEIGHBOUR(set_music_volume, 1, {}),
    HARNESS_NEIGHBOUR(set_sfx_volume, 1, {}),
};

} // namespace
