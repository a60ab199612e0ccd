#include "talvex/pi.h"

#include "talvex/game_registry.h"
#include "talvex/guest_memory.h"
#include "talvex/save.h"
#include "talvex/startup.h"
#include "talvex/translated.h"

#include "nucleon/errors.h"
#include "nucleon/external_messages.h"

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

[[noreturn]] void sram_with_other_save_type() {
    nucleon::show_error_message("Attempted to use SRAM saving with other save type");
    nucleon::fatal_exit(__FILE__, __LINE__, "do_dma", 1);
}

} // namespace

void read_rom_to_ram(std::uint8_t* rdram, std::uint32_t address, std::uint32_t physical, std::uint32_t length) {
    copy_rom("read_rom_to_ram", rdram, address, physical, length);
}

void read_rom_word(std::uint8_t* rdram, std::uint32_t address, std::uint32_t physical) {
    copy_rom("read_rom_word", rdram, address, physical, 4);
}

void do_dma(std::uint8_t* rdram, std::uint32_t completion_queue, std::uint32_t ram_address, std::uint32_t physical,
    std::uint32_t length, std::uint32_t direction) {
    if (direction != 0) {
        if (physical >= pi_rom_start) {
            // The cartridge is read-only; no exception may cross back into
            // translated code, so this defect ends the program here.
            nucleon::show_error_message("ROM DMA write unimplemented");
            nucleon::fatal_exit(__FILE__, __LINE__, "do_dma", 1);
        }
        if (physical < pi_sram_start) {
            std::fprintf(stderr, "[WARN] PI DMA write to unknown region, phys address 0x%08" PRIX32 "\n", physical);
            return;
        }
        if (!save_type_allows_sram()) {
            sram_with_other_save_type();
        }
        store_save_bytes(rdram, ram_address, physical - pi_sram_start, length);
    } else {
        if (physical < pi_sram_start) {
            std::fprintf(stderr, "[WARN] PI DMA read from unknown region, phys address 0x%08" PRIX32 "\n", physical);
            return;
        }
        if (physical < pi_rom_start) {
            if (!save_type_allows_sram()) {
                sram_with_other_save_type();
            }
            read_save_bytes(rdram, ram_address, physical - pi_sram_start, length);
        } else {
            copy_rom("do_dma", rdram, ram_address, physical, length);
        }
    }
    nucleon::post_external_message(completion_queue, 0, false, ExternalEvent::Pi);
}

} // namespace talvex

TALVEX_ROUTINE(guest_cart_rom_init) {
    using namespace talvex;
    store_u8(rdram, cart_handle_address + 0x04, 0);           // device type
    store_u8(rdram, cart_handle_address + 0x09, 0);           // domain
    store_u32(rdram, cart_handle_address + 0x0C, 0xB0000000u); // base address
    ret_u32(ctx, cart_handle_address);
}

TALVEX_ROUTINE(guest_pi_create_manager) {
    (void)rdram;
    (void)ctx;
}

TALVEX_ROUTINE(guest_pi_start_dma) {
    using namespace talvex;
    const std::uint32_t direction = a2(ctx);
    const std::uint32_t device_address = a3(ctx);
    const std::uint32_t ram_address = arg_u32(rdram, ctx, 4);
    const std::uint32_t length = arg_u32(rdram, ctx, 5);
    const std::uint32_t queue = arg_u32(rdram, ctx, 6);
    do_dma(rdram, queue, ram_address, (device_address & 0x0FFFFFFFu) | pi_rom_start, length, direction);
    ret_u32(ctx, 0);
}

TALVEX_ROUTINE(osEPiRawStartDma_talvex) {
    (void)rdram;
    (void)ctx;
    nucleon::show_error_message(
        "Stub `osEPiRawStartDma_talvex` function called! It is normally reached only through a console library routine that "
        "has not been identified in this game, so the game took a path this program does not support.");
    NUCLEON_FATAL_EXIT(1);
}
