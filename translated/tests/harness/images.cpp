/*
 * Builds ROM images from manifests, loads an image for the runtime and merges game data into a ROM
 * still being built. Both overlay functions end in overlay_runs, one with bytes from a finished
 * ROM, the other with bytes a callback wrote into temporary guest memory. Only non-zero bytes are
 * passed to the builder, so a zero in the source means "leave alone" and cannot clear anything.
 */
#include "harness/images.h"

#include "talvex/game_registry.h"
#include "talvex/guest_memory.h"

#include <algorithm>
#include <span>
#include <stdexcept>
#include <string>

namespace harness {

imagemanifest::Manifest manifest(std::string_view name) {
    return imagemanifest::Manifest::from_file((std::string(TRANSLATED_TESTS_DIR) + "/fixtures/") + std::string(name) + ".json");
}

imagemanifest::BuiltImage manifest_image(std::string_view name) {
    return manifest(name).build();
}

void load_image(std::uint8_t* rdram, const romtools::RomImage& rom) {
    talvex::set_rom(rom.bytes);
    // The test keeps the unsigned subtraction from wrapping to a huge size when the ROM ends
    // before the code area.
    const std::size_t available = rom.bytes.size() > romtools::code_rom_offset ? rom.bytes.size() - romtools::code_rom_offset : 0;
    const std::size_t size = std::min<std::size_t>(available, romtools::code_area_size);
    talvex::copy_to_guest(rdram, romtools::code_load_address, rom.bytes.data() + romtools::code_rom_offset, size);
}

namespace {

// Adds the non-zero runs of `data` (the game data area from code_load_address).
void overlay_runs(romtools::RomBuilder& builder, std::span<const std::uint8_t> data) {
    std::size_t k = 0;
    while (k < data.size()) {
        if (data[k] == 0) {
            ++k;
            continue;
        }
        // For the bytes 0, 5, 6, 0, 7 this makes two calls: two bytes at offset 1 and one at
        // offset 4.
        const std::size_t start = k;
        while (k < data.size() && data[k] != 0) {
            ++k;
        }
        builder.code_bytes(romtools::code_load_address + static_cast<std::uint32_t>(start), data.subspan(start, k - start));
    }
}

constexpr std::size_t code_data_size = romtools::code_data_end - romtools::code_load_address;

} // namespace

void overlay_code_data(romtools::RomBuilder& builder, const romtools::RomImage& rom) {
    const std::size_t available = rom.bytes.size() > romtools::code_rom_offset ? rom.bytes.size() - romtools::code_rom_offset : 0;
    overlay_runs(builder, std::span(rom.bytes).subspan(romtools::code_rom_offset, std::min(available, code_data_size)));
}

void overlay_guest_data(romtools::RomBuilder& builder, const std::function<void(GuestImage&)>& write) {
    talvex::GuestMemory scratch = talvex::GuestMemory::reserve();
    if (!scratch) {
        throw std::runtime_error("overlay_guest_data: no guest memory to write the data into");
    }
    // The image points into a local of this function, so the callback must not keep it.
    GuestImage image(scratch.rdram());
    write(image);
    std::vector<std::uint8_t> bytes(code_data_size);
    // Takes only the range from code_load_address to code_data_end; whatever the callback writes
    // elsewhere does not reach the builder.
    talvex::copy_from_guest(scratch.rdram(), romtools::code_load_address, bytes.data(), bytes.size());
    overlay_runs(builder, bytes);
}

} // namespace harness
