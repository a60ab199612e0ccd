#include "harness/boot_a.h"

#include "harness/game_data.h"
#include "harness/images.h"
#include "harness/sound_data.h"

#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include "talvex/guest_memory.h"
#include "talvex/translated.h"

#include <algorithm>

using namespace talvex;
using namespace korvalis::game;
namespace by_address = korvalis::by_address;

namespace {

TALVEX_ROUTINE(stand_in_nothing) {
    (void)rdram;
    (void)ctx;
}

// game_init(argument): of the game's initialisation, the clock.
TALVEX_ROUTINE(stand_in_game_init) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, by_address::clock_init);
}

// game_frame_step(): of one game frame, the clock step and the frame end.
TALVEX_ROUTINE(stand_in_game_frame_step) {
    GuestStackFrame frame(rdram, ctx, 0);
    // The clock steps before the frame end runs, so the frame end sees the new time.
    call(rdram, ctx, by_address::clock_step);
    call(rdram, ctx, by_address::frame_end_entry);
}

} // namespace

// Not in the list from stand_ins(), so neither code_section nor install_stand_ins puts it in
// place.
TALVEX_ROUTINE(render_init_stand_in) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, by_address::resource_pool_create);
}

namespace harness::boot_a {

namespace address_of = korvalis::address_of;

std::span<const StandIn> stand_ins() {
    // Static, because the returned span refers to this array after the function has ended.
    static constexpr StandIn list[] = {
        {address_of::boot_check, stand_in_nothing},
        {address_of::game_init, stand_in_game_init},
        {address_of::game_frame_step, stand_in_game_frame_step},
    };
    return list;
}

romtools::RomBuilder builder() {
    romtools::RomBuilder out = imagemanifest::Manifest::from_file(BOOT_A_MANIFEST).builder();
    overlay_guest_data(out, [](GuestImage& tables) {
        game_data::write_sdk_sine_table(tables);
        game_data::write_atan_table(tables);
        game_data::write_sine_constants(tables);
        game_data::write_matrix_constants(tables);
    });
    sound_data::add_to(out);
    return out;
}

imagemanifest::BuiltImage image() {
    const imagemanifest::Manifest manifest = imagemanifest::Manifest::from_file(BOOT_A_MANIFEST);
    imagemanifest::BuiltImage built;
    built.rom = builder().build();
    // The entry is worked out from the finished ROM, so the build has to come first.
    built.entry = manifest.game_entry(built.rom);
    return built;
}

std::vector<func_entry> code_section(std::span<const func_entry> entries) {
    return with_stand_ins(entries, stand_ins());
}

std::vector<func_entry> with_stand_ins(std::span<const func_entry> entries, std::span<const StandIn> list) {
    // A stand-in takes the place of a routine translated since.
    std::vector<func_entry> out;
    for (const func_entry& e : entries) {
        const bool replaced = std::any_of(list.begin(), list.end(),
            [&](const StandIn& s) { return s.address - korvalis::code_link_address == e.offset; });
        if (!replaced) {
            out.push_back(e);
        }
    }
    for (const StandIn& s : list) {
        out.push_back(func_entry {s.routine, s.address - korvalis::code_link_address, 0});
    }
    std::sort(out.begin(), out.end(), [](const func_entry& a, const func_entry& b) { return a.offset < b.offset; });
    return out;
}

void install_stand_ins() {
    for (const StandIn& s : stand_ins()) {
        talvex::overlays::add_loaded_function(static_cast<std::int32_t>(s.address), s.routine);
    }
}

} // namespace harness::boot_a
