#pragma once
// Players as the profile store sees them. The tables of player devices (who
// plays with which controller or the keyboard) belong to the device layer;
// the store needs only the number of active players, for the multiplayer
// exception of a keyboard reset.

#include <cstdint>

namespace talvexinput {

// The number of entries of the active player table. Any thread.
std::uint64_t get_active_player_count();

namespace test_hooks {
// Sets the active player count directly, as if that many players had been
// assigned.
void set_active_player_count(std::uint64_t count);
} // namespace test_hooks

} // namespace talvexinput
