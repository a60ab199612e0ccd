#pragma once
// Game words several hooks read.

#include "talvex/guest_memory.h"
#include "translated/game/camera.h"
#include "translated/game/flow.h"

#include <cstdint>

namespace native_hooks {

// The play mode of the game record (3: both players at once).
inline std::int32_t play_mode(std::uint8_t* rdram) {
    namespace game_record = korvalis::game::flow::game_record;
    return talvex::load_s32(rdram, game_record::field(game_record::play_mode));
}

// True while the camera shows the first-person view.
inline bool first_person_view_shown(std::uint8_t* rdram) {
    return talvex::load_s32(rdram, korvalis::game::camera::first_person_active_word) != 0;
}

} // namespace native_hooks
