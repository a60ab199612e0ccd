#include "harness/images.h"

#include "talvex/game_registry.h"
#include "talvex/guest_memory.h"

#include <algorithm>
#include <string>

namespace harness {

imagemanifest::Manifest manifest(std::string_view name) {
    return imagemanifest::Manifest::from_file(std::string(TRANSLATED_TESTS_DIR "/fixtures/") + std::string(name) + ".json");
}

imagemanifest::BuiltImage manifest_image(std::string_view name) {
    return manifest(name).build();
}

void load_image(std::uint8_t* rdram, const romtools::RomImage& rom) {
    talvex::set_rom(rom.bytes);
    const std::size_t available = rom.bytes.size() > romtools::code_rom_offset ? rom.bytes.size() - romtools::code_rom_offset : 0;
    const std::size_t size = std::min<std::size_t>(available, romtools::code_area_size);
    talvex::copy_to_guest(rdram, romtools::code_load_address, rom.bytes.data() + romtools::code_rom_offset, size);
}

} // namespace harness
