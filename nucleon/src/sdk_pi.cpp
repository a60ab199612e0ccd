// Replacements of the console SDK's cartridge routines: DMA requests are
// carried out at once on the calling game thread and their completion is
// posted like any message from a host thread.
#include "nucleon/sdk.h"

#include "nucleon/base/errors.h"
#include "nucleon/external_messages.h"
#include "talvex/guest_memory.h"
#include "talvex/pi.h"
#include "talvex/save.h"
#include "talvex/startup.h"
#include "talvex/translated.h"

#include <cinttypes>
#include <cstdio>

namespace nucleon {

namespace {

[[noreturn]] void sram_with_other_save_type() {
    show_error_message("Attempted to use SRAM saving with other save type");
    fatal_exit(__FILE__, __LINE__, "do_dma", 1);
}

} // namespace

// Picks the device from the physical address: nothing is known below pi_sram_start, SRAM lies from
// there up to pi_rom_start, and the ROM from there on. Direction 0 copies from the device to RAM,
// any other value the other way. A request for an unknown region is only logged: it returns before
// the completion message is posted.
void do_dma(std::uint8_t* rdram, std::uint32_t completion_queue, std::uint32_t ram_address, std::uint32_t physical,
    std::uint32_t length, std::uint32_t direction) {
    if (direction != 0) {
        if (physical >= talvex::pi_rom_start) {
            // The cartridge is read-only; no exception may cross back into
            // translated code, so this defect ends the program here.
            show_error_message("ROM DMA write unimplemented");
            fatal_exit(__FILE__, __LINE__, "do_dma", 1);
        }
        if (physical < talvex::pi_sram_start) {
            std::fprintf(stderr, "[WARN] PI DMA write to unknown region, phys address 0x%08" PRIX32 "\n", physical);
            return;
        }
        if (!talvex::save_type_allows_sram()) {
            sram_with_other_save_type();
        }
        // Both bounds were tested above, so the subtraction cannot wrap: pi_sram_start + 0x100
        // becomes save offset 0x100.
        talvex::store_save_bytes(rdram, ram_address, physical - talvex::pi_sram_start, length);
    } else {
        if (physical < talvex::pi_sram_start) {
            std::fprintf(stderr, "[WARN] PI DMA read from unknown region, phys address 0x%08" PRIX32 "\n", physical);
            return;
        }
        if (physical < talvex::pi_rom_start) {
            if (!talvex::save_type_allows_sram()) {
                sram_with_other_save_type();
            }
            talvex::read_save_bytes(rdram, ram_address, physical - talvex::pi_sram_start, length);
        } else {
            // ROM reads take the whole physical address, not an offset as the save calls do.
            talvex::read_rom_to_ram(rdram, ram_address, physical, length);
        }
    }
    // Posted after the copy, so that a thread woken by this message finds the bytes in place.
    post_external_message(completion_queue, 0, false, talvex::ExternalEvent::Pi);
}

} // namespace nucleon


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
    // a0 and a1 are not used. Arguments 4 to 6 do not fit in the four argument registers, so
    // arg_u32 fetches them from guest memory.
    const std::uint32_t direction = a2(ctx);
    const std::uint32_t device_address = a3(ctx);
    const std::uint32_t ram_address = arg_u32(rdram, ctx, 4);
    const std::uint32_t length = arg_u32(rdram, ctx, 5);
    const std::uint32_t queue = arg_u32(rdram, ctx, 6);
    // The mask drops the top four bits, so 0xB0001000 (the handle's base plus 0x1000) and the bare
    // offset 0x1000 both become pi_rom_start | 0x1000. The OR cannot give less than pi_rom_start,
    // so calls from here reach only the ROM branches of do_dma.
    nucleon::do_dma(rdram, queue, ram_address, (device_address & 0x0FFFFFFFu) | pi_rom_start, length, direction);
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
