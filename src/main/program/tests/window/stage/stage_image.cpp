// The stage images: stage B or C with the second set-up display list filled
// in, stage D as built.
#include "stage_image.h"

#include "harness/boot_b.h"
#include "harness/boot_c.h"
#include "harness/boot_d.h"
#include "romtools/rom_builder.h"
#include "translated/game/frame.h"

#include <cstdint>

namespace stage {

namespace {

// The second set-up list's slot runs to the first list (64 bytes): three
// commands, then the viewport record at its end.
constexpr std::uint32_t setup_list = korvalis::game::frame::setup_display_lists[1];
constexpr std::uint32_t viewport = setup_list + 0x30;
static_assert(viewport + 16 == korvalis::game::frame::setup_display_lists[0], "the viewport ends where the first list starts");

// Writes a big-endian word or halfword over the built image's code area.
void put(romtools::RomImage& rom, std::uint32_t address, std::uint32_t value, std::uint32_t size) {
    const std::size_t offset = address - romtools::code_load_address + romtools::code_rom_offset;
    for (std::uint32_t n = 0; n < size; ++n) {
        rom.bytes.at(offset + n) = static_cast<std::uint8_t>(value >> (8 * (size - 1 - n)));
    }
}

void fill_setup_list(romtools::RomImage& rom) {
    // Scissor (0, 0)-(320, 240), non-interlaced, in 10.2 fixed point.
    put(rom, setup_list, 0xED000000u, 4);
    put(rom, setup_list + 4, (320u * 4) << 12 | 240u * 4, 4);
    // The viewport: 16 bytes at `viewport`.
    put(rom, setup_list + 8, 0x03800010u, 4);
    put(rom, setup_list + 12, viewport, 4);
    put(rom, setup_list + 16, 0xB8000000u, 4);
    put(rom, setup_list + 20, 0, 4);
    // Scale and translation in quarter pixels (x, y) and depth units: the
    // whole 320 x 240 frame, depth 0-1023.
    constexpr std::uint32_t half_size[4] = {320 * 2, 240 * 2, 0x1FF, 0};
    for (std::uint32_t k = 0; k < 4; ++k) {
        put(rom, viewport + 2 * k, half_size[k], 2);
        put(rom, viewport + 8 + 2 * k, half_size[k], 2);
    }
}

} // namespace

imagemanifest::BuiltImage image(char stage) {
    if (stage == 'd') {
        return harness::boot_d::image();
    }
    return with_setup_list(stage == 'c' ? harness::boot_c::image() : harness::boot_b::image());
}

imagemanifest::BuiltImage with_setup_list(imagemanifest::BuiltImage built) {
    fill_setup_list(built.rom);
    built.rom.digest = romtools::rom_digest(built.rom.bytes);
    built.entry.rom_hash = built.rom.digest;
    return built;
}

} // namespace stage
