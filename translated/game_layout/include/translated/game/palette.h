#pragma once
// The game palette in its two parallel forms.

#include <cstdint>

namespace korvalis::game::palette {

// 256 entries {r, g, b, a fourth byte the palette routines leave alone}.
inline constexpr std::uint32_t game_palette = 0x8007BB34u;
inline constexpr std::uint32_t game_palette_entry_size = 4;
// The same colours as 256 RGBA5551 halfwords (loaded as a texture look-up table).
inline constexpr std::uint32_t packed_palette = 0x8007D6D0u;

} // namespace korvalis::game::palette
