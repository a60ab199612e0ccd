#pragma once
// Cartridge access: the game's peripheral-interface (PI) requests served from
// the ROM image in host memory and from the save memory.
//
// Physical addresses of a request:
//   below 0x08000000         no device (a warning; the request is dropped)
//   0x08000000..0x0FFFFFFF   cartridge SRAM: offset into the save memory
//   0x10000000 and up        the ROM: byte n of the image is at 0x10000000 + n
//
// Every request is carried out at once on the calling thread. The DMA
// replacements that post a completion message live with the other console SDK
// replacements (nucleon/sdk.h).
//
// Bounds: a request whose source or destination leaves the ROM image, the
// save memory or usable guest memory ends the program with a message naming
// the range. No request ever reads or writes host memory outside them.

#include <cstdint>

namespace talvex {

inline constexpr std::uint32_t pi_sram_start = 0x08000000u;
inline constexpr std::uint32_t pi_rom_start = 0x10000000u;

// Copies `length` bytes of the ROM image, from physical address `physical`, to
// guest memory at `address` (console byte order).
void read_rom_to_ram(std::uint8_t* rdram, std::uint32_t address, std::uint32_t physical, std::uint32_t length);
// The same for one 32-bit word (the single-word PI read).
void read_rom_word(std::uint8_t* rdram, std::uint32_t address, std::uint32_t physical);
// The console SDK's single-word read as the game issues it: the ROM word at
// device address & 0x0FFFFFFF to the guest word at `destination`; device
// address 0 reads nothing. The host replacement of the SDK routine calls it.
void pi_read_io(std::uint8_t* rdram, std::uint32_t device_address, std::uint32_t destination);

} // namespace talvex
