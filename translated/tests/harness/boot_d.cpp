#include "harness/boot_d.h"

#include "harness/hud_data.h"

#include "translated/game/audio.h"
#include "translated/game/camera.h"
#include "translated/game/flow.h"
#include "translated/game/frame.h"
#include "translated/game/objects.h"
#include "translated/game/palette.h"
#include "translated/game/rendering.h"
#include "translated/game/text_objects.h"
#include "translated/game/waves.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <span>
#include <stdexcept>
#include <utility>

using namespace korvalis::game;

namespace harness::boot_d {

namespace {

// The floor texture as its file holds it: big-endian RGBA5551 texels.
std::vector<std::uint8_t> floor_texture() {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t t = 0; t < 32; ++t) {
        for (std::uint32_t s = 0; s < 32; ++s) {
            const std::uint16_t texel = (s / 8 + t / 8) % 2 == 0 ? floor_light : floor_dark;
            bytes.push_back(static_cast<std::uint8_t>(texel >> 8));
            bytes.push_back(static_cast<std::uint8_t>(texel));
        }
    }
    return bytes;
}

// Both forms of the game palette ({r, g, b, 0} per entry, and the same
// colours as opaque RGBA5551 halfwords) and the colour table ({r, g, b,
// 255} per entry) in the palette's colours.
void write_palette(romtools::RomBuilder& builder) {
    std::vector<std::uint8_t> entries;
    std::vector<std::uint8_t> packed;
    std::vector<std::uint8_t> table;
    for (std::uint32_t index = 0; index < 256; ++index) {
        const auto [r, g, b] = palette_colour(index);
        entries.insert(entries.end(), {r, g, b, 0});
        const auto texel = static_cast<std::uint16_t>((r >> 3) << 11 | (g >> 3) << 6 | (b >> 3) << 1 | 1);
        packed.insert(packed.end(), {static_cast<std::uint8_t>(texel >> 8), static_cast<std::uint8_t>(texel)});
        table.insert(table.end(), {r, g, b, 255});
    }
    builder.code_bytes(palette::game_palette, entries)
        .code_bytes(palette::packed_palette, packed)
        .code_bytes(rendering::colour_table, table);
}

// The constants of the sphere view a new game starts in (the player's view
// 10; the rest are 0): angles turned between radians and 12-bit units by
// pi (there and where the camera step commits its goal, and the camera
// record's radians per half turn), the pitch's base `sphere_view_pitch`
// (12-bit units), the heading `sphere_view_heading` radians per unit of the
// player's offset.
void write_play_view(romtools::RomBuilder& builder) {
    namespace cv = camera::constants;
    const auto f64 = [&builder](std::uint32_t address, double value) {
        const auto bits = std::bit_cast<std::uint64_t>(value);
        builder.code_word(address, static_cast<std::uint32_t>(bits >> 32)).code_word(address + 4, static_cast<std::uint32_t>(bits));
    };
    const auto f32 = [&builder](std::uint32_t address, float value) { builder.code_word(address, std::bit_cast<std::uint32_t>(value)); };
    f32(cv::c_fcec, sphere_view_heading);
    f32(cv::c_fcf8, sphere_view_pitch);
    for (const std::uint32_t half_turn : {cv::c_fcf0, cv::c_fd08, cv::c_fd10, cv::c_fd78}) {
        f64(half_turn, std::numbers::pi);
    }
    for (const std::uint32_t half_turn : {cv::c_fd80, camera::angle_to_radians, camera::script_angle_to_radians}) {
        f32(half_turn, std::numbers::pi_v<float>);
    }
}

} // namespace

std::array<std::uint8_t, 3> palette_colour(std::uint32_t index) {
    if (index == 0) {
        return {0, 0, 0};
    }
    // Saturation 0.7 and value 0.9 at a hue of 40 + 137.5 x index degrees.
    const double hue = std::fmod(40.0 + 137.5 * index, 360.0) / 60.0;
    const double value = 0.9 * 255.0;
    const double low = value * 0.3;
    const double f = hue - std::floor(hue);
    const double rising = low + (value - low) * f;
    const double falling = value - (value - low) * f;
    double rgb[3] = {};
    switch (static_cast<int>(hue)) {
    case 0:
        rgb[0] = value, rgb[1] = rising, rgb[2] = low;
        break;
    case 1:
        rgb[0] = falling, rgb[1] = value, rgb[2] = low;
        break;
    case 2:
        rgb[0] = low, rgb[1] = value, rgb[2] = rising;
        break;
    case 3:
        rgb[0] = low, rgb[1] = falling, rgb[2] = value;
        break;
    case 4:
        rgb[0] = rising, rgb[1] = low, rgb[2] = value;
        break;
    default:
        rgb[0] = value, rgb[1] = low, rgb[2] = falling;
        break;
    }
    return {static_cast<std::uint8_t>(std::lround(rgb[0])), static_cast<std::uint8_t>(std::lround(rgb[1])),
        static_cast<std::uint8_t>(std::lround(rgb[2]))};
}

defs::DefinitionImage definition_image() {
    boot_c::Changes changes;
    // The chasers as stage C sends them, all at once, and no more.
    changes.wave_groups = {{.kind = waves::kind_timed, .type = 0, .cls = 0, .amount = 300, .count = wave_chasers}};
    // Then stage C's endless wave, where the chasers take the player's lives.
    changes.second_wave = boot_c::endless_wave();
    changes.level_kind = backdrop_kind;
    changes.level_colour = static_cast<std::int32_t>(hud_data::level_colour_entry);
    changes.part_sound = objects::no_sound_cue;
    changes.variables = {{flow::default_music_volume_word, music_volume}, {flow::default_effects_volume_word, effects_volume}};
    changes.wave_music = wave_track;
    changes.floor_texture = floor_texture();
    changes.menu_top_row = menu_top_row;
    changes.menu_row_step = menu_row_step;
    changes.tracks = [](std::int32_t id, std::int32_t frame) {
        for (const boot_c::Scene& scene : boot_c::scenes()) {
            if (std::find(scene.camera_tracks.begin(), scene.camera_tracks.end(), id) != scene.camera_tracks.end()) {
                return AnimationResourceBuilder::frame(scene_camera_x, scene_camera_y, scene_camera_z, 0, 0, 0);
            }
        }
        return boot_c::track_frame(id, frame);
    };
    changes.objects = [](defs::DefinitionFile& file) {
        for (const std::uint32_t code : hud_data::glyph_codes()) {
            file.command("defscript_begin_object", {9, code})
                .command("defscript_set_field_8002F128", {boot_b::cube_model_definition(), glyph_scale})
                .command("defscript_set_field_8002F1DC", {boot_b::third_resource_definition()})
                .command("defscript_begin_part", {0})
                .command("defscript_set_field_8002F29C", {-2, 0, 0, objects::no_sound_cue, 0})
                .command("defscript_end_object");
        }
    };
    defs::DefinitionImage data = boot_c::definition_image(changes);
    romtools::RomBuilder& builder = data.builder();
    hud_data::write(builder);
    builder.code_bytes(flow::colour_table + flow::colour_entry_size * hud_data::level_colour_entry, hud_data::level_colour_bytes)
        .code_word(rendering::backdrop_kind, backdrop_kind)
        .code_word(objects::render_scale_divisor, std::bit_cast<std::uint32_t>(render_scale));
    const std::uint8_t stereo = 1;
    builder.code_bytes(audio::mix_stereo, std::span<const std::uint8_t>(&stereo, 1));
    write_palette(builder);
    write_play_view(builder);
    // No floor texture is loaded before the first floor is drawn.
    builder.code_word(rendering::floor_texture_loaded, 0xFFFFFFFFu);
    builder.code_word(text_objects::layout_scale, std::bit_cast<std::uint32_t>(text_layout_scale))
        .code_word(text_objects::ring_radius_divisor, std::bit_cast<std::uint32_t>(text_ring_divisor));
    for (std::uint32_t c = 0; c < 26; ++c) {
        builder.code_word(text_objects::letter_advances + 4 * c, static_cast<std::uint32_t>(character_advance_entry));
    }
    for (std::uint32_t c = 0; c < 10; ++c) {
        builder.code_word(text_objects::digit_advances + 4 * c, static_cast<std::uint32_t>(character_advance_entry));
    }
    return data;
}

namespace {

// The console words of `words` at `address` in the image's game code area,
// over its first `replaced` words (stage A's image ends both static lists
// at once: their first command); the words after them must still be free.
void replace_words(romtools::RomImage& rom, std::uint32_t address, std::span<const std::uint32_t> words, std::size_t replaced) {
    const std::size_t at = romtools::code_rom_offset + (address - romtools::code_load_address);
    if (at + 4 * words.size() > rom.bytes.size()) {
        throw std::logic_error("stage D: a static list lies past the image's end");
    }
    for (std::size_t k = 0; k < words.size(); ++k) {
        for (std::size_t b = 0; b < 4; ++b) {
            const std::uint8_t v = static_cast<std::uint8_t>(words[k] >> (24 - 8 * b));
            std::uint8_t& byte = rom.bytes[at + 4 * k + b];
            if (k >= replaced && byte != 0) {
                throw std::logic_error("stage D: the game data after a static list is not free");
            }
            byte = v;
        }
    }
}

} // namespace

romtools::RomImage rom() {
    return rom(definition_image());
}

romtools::RomImage rom(defs::DefinitionImage data) {
    romtools::RomImage built = data.build();
    // The two static lists every frame calls first: the viewport of the
    // 320 x 240 screen (scale and translation in quarter pixels, depth 0 to
    // 1023), then the scissor over the whole screen. Without them nothing
    // the frame draws reaches the picture.
    const std::uint32_t viewport[] = {640u << 16 | 480u, 511u << 16, 640u << 16 | 480u, 511u << 16};
    replace_words(built, viewport_record, viewport, 0);
    const std::uint32_t viewport_list[] = {0x03800010u, viewport_record, 0xB8000000u, 0};
    replace_words(built, frame::setup_display_lists[0], viewport_list, 2);
    const std::uint32_t scissor_list[] = {0xED000000u, 0x005003C0u, 0xB8000000u, 0};
    replace_words(built, frame::setup_display_lists[1], scissor_list, 2);
    built.digest = romtools::rom_digest(built.bytes);
    return built;
}

imagemanifest::BuiltImage image() {
    return image(definition_image());
}

imagemanifest::BuiltImage image(defs::DefinitionImage data) {
    imagemanifest::BuiltImage built;
    built.rom = rom(std::move(data));
    built.entry = imagemanifest::Manifest::from_file(BOOT_A_MANIFEST).game_entry(built.rom);
    built.entry.game_id = "test.boot_d";
    built.entry.mod_game_id = "test.boot_d";
    return built;
}

std::vector<func_entry> code_section(std::span<const func_entry> entries) {
    return boot_b::code_section(entries);
}

} // namespace harness::boot_d
