// One front-end frame on a list screen of 16 strings and its back item (17
// items, as the controller-pak notes screen at its fullest): menu_update
// with the cursor moving down one item every frame (wrapping after the back
// item), then menu_draw placing the title and the 17 item texts. The list is
// built once by the game's list_screen_build. The routines of other
// subsystems the menu calls (the text objects, the font codes, sounds, the
// camera setters) stand in as empty routines answering 0, so the time is
// the menu code's own.
//
// front_end_frame/translated: microseconds per frame; the counter
// "share_of_frame_pct" gives it as a share of a 60 Hz video frame (16.7 ms;
// goal: at most 1 %). There is no peer.
#include "translated/game.h"
#include "translated/game/clock.h"
#include "translated/game/flow.h"
#include "translated/game/players.h"
#include "translated/game/routines.h"

#include "talvex/core_state.h"
#include "talvex/guest_memory.h"
#include "talvex/overlays.h"
#include "talvex/translated.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::flow;
namespace address_of = korvalis::address_of;

constexpr std::uint32_t stack_top = 0x807F0000u;
constexpr std::uint32_t text_area = 0x80300000u; // the title, the strings and their table
constexpr std::uint32_t string_count = 16;
constexpr double video_frames_per_second = 60.0;

void stand_in_empty(std::uint8_t*, cpu_context* ctx) {
    ret_u32(ctx, 0);
}

struct FrontEndGuest {
    GuestMemory memory = GuestMemory::reserve();
    std::uint8_t* rdram = memory.rdram();

    FrontEndGuest() {
        talvex::test_hooks::reset_core_state();
        korvalis::register_game_code(korvalis::translated_functions());
        init_overlays();
        load_overlays(korvalis::code_rom_address, static_cast<std::int32_t>(korvalis::code_link_address), 0x100000);
        for (const std::uint32_t a : {address_of::text_object_show, address_of::text_object_animate, address_of::text_object_modify,
                 address_of::text_object_get_flags, address_of::text_object_get_position, address_of::text_object_update_substring,
                 address_of::text_object_destroy, address_of::digits_to_font_codes, address_of::play_sfx, address_of::timed_sfx_schedule,
                 address_of::menu_item_change_nop, address_of::camera_set_distance, address_of::camera_set_rotation,
                 address_of::camera_set_target, address_of::fade_out, address_of::game_random}) {
            overlays::add_loaded_function(static_cast<std::int32_t>(a), stand_in_empty);
        }
        const std::uint32_t title = text_area;
        const std::uint32_t table = text_area + 0x40;
        store_string(title, "NOTES");
        for (std::uint32_t k = 0; k < string_count; ++k) {
            const std::uint32_t s = text_area + 0x100 + 0x20 * k;
            store_string(s, "NOTE " + std::to_string(k) + ".A");
            store_u32(rdram, table + 4 * k, s);
        }
        store_string(list_back_label, "BACK");
        store_u32(rdram, clock::frame_time, 25);

        cpu_context ctx = fresh();
        GuestStackFrame build(rdram, &ctx, 0, 5);
        build.call(list_screen_build, title, table, string_count, static_cast<std::uint32_t>(-1), 0u, 0u, 0u, 0u, 210u);
        if (load_u32(rdram, current_menu_screen) != list_screen) {
            throw std::runtime_error("front_end_frame: the list screen did not open");
        }
    }

    void store_string(std::uint32_t at, const std::string& text) {
        for (std::uint32_t i = 0; i <= text.size(); ++i) {
            store_u8(rdram, at + i, i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
        }
    }

    static cpu_context fresh() {
        cpu_context ctx;
        ctx.r[r_sp] = sext32(stack_top);
        return ctx;
    }

    void frame() {
        cpu_context ctx = fresh();
        store_u32(rdram, game_record::field(korvalis::game::players::input_record::pressed_copy), DIR_DOWN);
        call(rdram, &ctx, menu_update);
        call(rdram, &ctx, menu_draw);
    }
};

void BM_front_end_frame(benchmark::State& state) {
    FrontEndGuest guest;
    // The cursor visits every item: 17 frames bring it back.
    const std::uint32_t first = load_u32(guest.rdram, menu_state::field(menu_state::current_item));
    for (std::uint32_t k = 0; k < string_count + 1; ++k) {
        guest.frame();
        if ((load_u32(guest.rdram, menu_state::field(menu_state::current_item)) == first) != (k == string_count)) {
            state.SkipWithError("the cursor does not move through the list's 17 items");
            return;
        }
    }
    for (auto _ : state) {
        guest.frame();
    }
    benchmark::DoNotOptimize(load_u32(guest.rdram, menu_state::field(menu_state::current_item)));
    // (seconds per frame) / (1/60 s) x 100.
    state.counters["share_of_frame_pct"] = benchmark::Counter(
        1.0 / (100.0 * video_frames_per_second), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_front_end_frame)->Name("front_end_frame/translated")->Unit(benchmark::kMicrosecond);
