#pragma once
// The game's one code section: where its code lies in the ROM, where it is
// linked and how long it is. The names predate the other game data headers
// and stay in namespace korvalis.

#include <cstdint>

namespace korvalis {

inline constexpr std::uint32_t code_rom_address = 0x1000u;
inline constexpr std::uint32_t code_link_address = 0x80000400u; // also the game's entry point
inline constexpr std::uint32_t code_size = 0x6F040u;

} // namespace korvalis
