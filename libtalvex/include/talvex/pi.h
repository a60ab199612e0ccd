#pragma once
// Cartridge access: the game's peripheral-interface (PI) requests served from
// the ROM image in host memory and from the save memory.
//
// Physical addresses of a request:
//   below 0x08000000         no device (a warning; the request is dropped)
//   0x08000000..0x0FFFFFFF   cartridge SRAM: offset into the save memory
//   0x10000000 and up        the ROM: byte n of the image is at 0x10000000 + n
//
// Every request is carried out at once on the calling game thread; a DMA then
// posts its completion message through the external message queue, so the
// waiting game thread is woken by the normal delivery.
//
// Bounds: a request whose source or destination leaves the ROM image, the
// save memory or usable guest memory ends the program with a message naming
// the range. No request ever reads or writes host memory outside them.

#include "talvex/cpu_context.h"

#include <cstdint>

namespace talvex {

inline constexpr std::uint32_t pi_sram_start = 0x08000000u;
inline constexpr std::uint32_t pi_rom_start = 0x10000000u;

// Copies `length` bytes of the ROM image, from physical address `physical`, to
// guest memory at `address` (console byte order).
void read_rom_to_ram(std::uint8_t* rdram, std::uint32_t address, std::uint32_t physical, std::uint32_t length);
// The same for one 32-bit word (the single-word PI read).
void read_rom_word(std::uint8_t* rdram, std::uint32_t address, std::uint32_t physical);

// One DMA: direction 0 reads from the device into guest memory, any other
// value writes guest memory to the device. Posts message 0 to
// `completion_queue` (a guest message queue) as a PI event when done; a
// request for no device posts nothing. A write to the ROM throws
// std::runtime_error("ROM DMA write unimplemented").
void do_dma(std::uint8_t* rdram, std::uint32_t completion_queue, std::uint32_t ram_address, std::uint32_t physical,
    std::uint32_t length, std::uint32_t direction);

} // namespace talvex

// Replacements of the console SDK's cartridge routines (function-table
// entries with ROM size 0).
extern "C" {
// Fills the cartridge handle record at 0x80800000; v0 = its address.
TALVEX_ROUTINE(guest_cart_rom_init);
// Creating the PI manager thread: nothing to do, requests run at once.
TALVEX_ROUTINE(guest_pi_create_manager);
// a2 direction, a3 device address; stack: RAM address, length, completion
// queue. Every request through it addresses the ROM. v0 = 0.
TALVEX_ROUTINE(guest_pi_start_dma);
// Reached only through a console routine this program does not replace: ends
// the program with a message.
TALVEX_ROUTINE(osEPiRawStartDma_talvex);
}
