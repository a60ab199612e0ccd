#pragma once
// The controller manager's pad state block.

#include <cstdint>

namespace korvalis::game::controllers {

// s32 stick x and y of pad n at stick_x_words + 4·n and stick_y_words + 4·n.
inline constexpr std::uint32_t stick_x_words = 0x8013DBB8u;
inline constexpr std::uint32_t stick_y_words = 0x8013DBC8u;

} // namespace korvalis::game::controllers
