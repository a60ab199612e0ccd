#include "harness/boot_d.h"

#include "harness/hud_data.h"

#include "translated/game/audio.h"
#include "translated/game/flow.h"
#include "translated/game/frame.h"
#include "translated/game/objects.h"
#include "translated/game/rendering.h"
#include "translated/game/waves.h"

#include <bit>
#include <span>
#include <stdexcept>
#include <utility>

using namespace korvalis::game;

namespace harness::boot_d {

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
    changes.objects = [](defs::DefinitionFile& file) {
        for (const std::uint32_t code : hud_data::glyph_codes()) {
            file.command("defscript_begin_object", {9, code})
                .command("defscript_set_field_8002F128", {boot_b::cube_model_definition(), hud_data::glyph_scale})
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
