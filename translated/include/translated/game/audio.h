#pragma once
// Words of the game's audio manager that other subsystems read.

#include <cstdint>

namespace korvalis::game::audio {

inline constexpr std::uint32_t dma_ready_word = 0x8008D7A4u; // u32: non-zero once the manager's DMA queue is set up
inline constexpr std::uint32_t rom_read_queue = 0x80190228u; // message queue of blocking cartridge reads

} // namespace korvalis::game::audio
