// The single ROM word the game reads at boot.
#include "native_hooks/hooks.h"

#include "talvex/game_registry.h"
#include "talvex/guest_memory.h"

extern "C" std::int32_t read_rom_word_hook(std::uint8_t* rdram, std::uint32_t rom_address, std::uint32_t destination) {
    // Only the low 28 bits select the byte, so 0xB0000004 and 0x10000004 both read offset 4.
    const std::uint32_t offset = rom_address & 0x0FFFFFFFu;
    const auto rom = talvex::get_rom();
    std::uint32_t word = 0;
    // The sum is taken in 64 bits so it cannot wrap.
    if (std::uint64_t(offset) + 4 <= rom.size()) {
        for (std::uint32_t i = 0; i < 4; ++i) {
            word = word << 8 | rom[offset + i];
        }
    }
    talvex::store_u32(rdram, destination, word);
    return 0;
}
