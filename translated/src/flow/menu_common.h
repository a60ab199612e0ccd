#pragma once
// What the menu, the list screens and the menu actions share: the checks of
// the records the game's data hands them and the state change they all make.

#include "../base/file_helpers.h"
#include "translated/game/flow.h"
#include "translated/game/players.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

#include <cstdint>

namespace korvalis::flow::menu {

inline constexpr std::uint32_t handled_all = 0xFFFF;

// Counts one step of a walk along a screen's item chain; past the limit the
// chain loops and the game stops naming the current screen.
void check_chain_step(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t& steps);

// The item's value pointer, which the menu reads and writes through: 0 or
// outside memory stops naming the item.
std::uint32_t checked_value_pointer(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t item);

// Game state := `state`, phase 0, with the press that led there handled.
void set_state(std::uint8_t* rdram, std::int32_t state);

} // namespace korvalis::flow::menu
