#include "talvex/pi.h"

#include "talvex/game_registry.h"
#include "talvex/guest_memory.h"

#include "nucleon/base/errors.h"

#include <cinttypes>
#include <cstdio>
#include <algorithm>

namespace talvex {

namespace {

// Ends the program over a cartridge read that leaves the ROM image or usable
// guest memory, naming both ranges.
[[noreturn]] void rom_range_fatal(const char* function, std::uint32_t address, std::uint32_t physical, std::uint32_t length,
    std::size_t rom_size) {
    char text[320];
    std::snprintf(text, sizeof text,
        "Cartridge read out of range: %" PRIu32 " bytes from physical 0x%08" PRIX32 " to RAM 0x%08" PRIX32
        " (the ROM image spans physical 0x10000000 to 0x%08" PRIX64 "; RAM must lie in 0x80000000 to 0x9FFFFFFF)",
        length, physical, address, pi_rom_start + static_cast<std::uint64_t>(rom_size));
    nucleon::show_error_message(text);
    nucleon::fatal_exit(__FILE__, __LINE__, function, 1);
}

// Copies a cartridge range into guest memory. A range that starts inside the
// image but runs past its end reads zeros there, the way the game's file
// reads see the padding of a full-size cartridge; a range that starts outside
// the image, or that leaves usable guest memory, is a defect and fatal.
void copy_rom(const char* function, std::uint8_t* rdram, std::uint32_t address, std::uint32_t physical, std::uint32_t length) {
    const std::span<const std::uint8_t> rom = get_rom();
    const bool starts_in_rom = physical >= pi_rom_start && static_cast<std::uint64_t>(physical - pi_rom_start) < rom.size();
    if (!starts_in_rom || !guest_range_usable(address, length)) {
        rom_range_fatal(function, address, physical, length, rom.size());
    }
    const std::size_t offset = physical - pi_rom_start;
    const std::size_t available = std::min<std::size_t>(length, rom.size() - offset);
    copy_to_guest(rdram, address, rom.data() + offset, available);
    for (std::size_t i = available; i < length; ++i) {
        store_u8(rdram, address + static_cast<std::uint32_t>(i), 0);
    }
}


} // namespace

void read_rom_to_ram(std::uint8_t* rdram, std::uint32_t address, std::uint32_t physical, std::uint32_t length) {
    copy_rom("read_rom_to_ram", rdram, address, physical, length);
}

void read_rom_word(std::uint8_t* rdram, std::uint32_t address, std::uint32_t physical) {
    copy_rom("read_rom_word", rdram, address, physical, 4);
}

void pi_read_io(std::uint8_t* rdram, std::uint32_t device_address, std::uint32_t destination) {
    const std::uint32_t offset = device_address & 0x0FFFFFFFu;
    if (offset != 0) {
        copy_rom("pi_read_io", rdram, destination, offset | pi_rom_start, 4);
    }
}

} // namespace talvex
