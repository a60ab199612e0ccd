#include "harness/boot_a.h"

#include "harness/game_data.h"

#include "translated/game/rendering.h"
#include "translated/game/sdk_math.h"
#include "translated/game/tables.h"
#include "translated/routines.h"

#include "talvex/guest_memory.h"
#include "talvex/translated.h"

#include <algorithm>
#include <stdexcept>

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
    call(rdram, ctx, by_address::clock_step);
    call(rdram, ctx, by_address::frame_end_entry);
}

// Console address ranges of the tables computed here rather than listed in
// the manifest, copied into the image from a scratch guest memory.
struct Range {
    std::uint32_t start;
    std::uint32_t size;
};
constexpr Range computed_ranges[] = {
    {tables::quarter_sine_table, 2 * tables::quarter_sine_entries},
    {tables::atan_table, 4 * tables::atan_entries},
    {sdk_math::perspective_deg_to_rad, sdk_math::nan_result + 4 - sdk_math::perspective_deg_to_rad},
};

} // namespace

TALVEX_ROUTINE(render_init_stand_in) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, by_address::resource_pool_create);
}

TALVEX_ROUTINE(render_state_reset_stand_in) {
    (void)ctx;
    store_u32(rdram, rendering::current_light_index, 0xFFFFFFFFu);
    store_u32(rdram, rendering::loaded_texture_index, 0xFFFFFFFFu);
    store_u32(rdram, rendering::textured_combine_flag, 0);
}

namespace harness::boot_a {

namespace address_of = korvalis::address_of;

std::span<const StandIn> stand_ins() {
    static constexpr StandIn list[] = {
        {address_of::boot_check, stand_in_nothing},
        {address_of::game_init, stand_in_game_init},
        {address_of::game_frame_step, stand_in_game_frame_step},
        {address_of::colour_anim_step, stand_in_nothing},
        {address_of::draw_backdrop_layers, stand_in_nothing},
        {address_of::render_state_reset, render_state_reset_stand_in},
        {address_of::audio_init, stand_in_nothing},
    };
    return list;
}

imagemanifest::BuiltImage image() {
    const imagemanifest::Manifest manifest = imagemanifest::Manifest::from_file(BOOT_A_MANIFEST);
    romtools::RomBuilder builder = manifest.builder();

    talvex::GuestMemory scratch = talvex::GuestMemory::reserve();
    if (!scratch) {
        throw std::runtime_error("boot_a: no guest memory for the computed tables");
    }
    GuestImage tables_image(scratch.rdram());
    game_data::write_sdk_sine_table(tables_image);
    game_data::write_atan_table(tables_image);
    game_data::write_sine_constants(tables_image);
    game_data::write_matrix_constants(tables_image);
    for (const Range& r : computed_ranges) {
        std::vector<std::uint8_t> bytes(r.size);
        talvex::copy_from_guest(scratch.rdram(), r.start, bytes.data(), r.size);
        builder.code_bytes(r.start, bytes);
    }

    imagemanifest::BuiltImage built;
    built.rom = builder.build();
    built.entry = manifest.game_entry(built.rom);
    return built;
}

std::vector<func_entry> code_section(std::span<const func_entry> entries) {
    // A stand-in takes the place of a routine translated since.
    std::vector<func_entry> out;
    for (const func_entry& e : entries) {
        const bool replaced = std::any_of(stand_ins().begin(), stand_ins().end(),
            [&](const StandIn& s) { return s.address - korvalis::code_link_address == e.offset; });
        if (!replaced) {
            out.push_back(e);
        }
    }
    for (const StandIn& s : stand_ins()) {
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
