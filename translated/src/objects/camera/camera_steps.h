#pragma once
// What the camera's routines share: the goal as six floats, the game-data
// constants read as the image holds them, and the tracked position (the
// render position of the current player's object, or of the two players'
// objects in simultaneous play).

#include "translated/game/camera.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

#include <cstdint>

namespace korvalis::camera_steps {

// The goal (or the snapshot) in the order the working words hold it.
struct CameraGoal {
    float point[3];
    float rotation[3];
};

inline CameraGoal load_goal(std::uint8_t* rdram, std::uint32_t address) {
    CameraGoal g {};
    for (std::uint32_t k = 0; k < 3; ++k) {
        g.point[k] = talvex::load_f32(rdram, address + 4 * k);
        g.rotation[k] = talvex::load_f32(rdram, address + 12 + 4 * k);
    }
    return g;
}
inline void store_goal(std::uint8_t* rdram, std::uint32_t address, const CameraGoal& g) {
    for (std::uint32_t k = 0; k < 3; ++k) {
        talvex::store_f32(rdram, address + 4 * k, g.point[k]);
        talvex::store_f32(rdram, address + 12 + 4 * k, g.rotation[k]);
    }
}

// A single-precision constant of the game's data, and a double-precision one.
inline float constant_f32(std::uint8_t* rdram, std::uint32_t address) {
    return talvex::load_f32(rdram, address);
}
inline double constant_f64(std::uint8_t* rdram, std::uint32_t address) {
    return talvex::load_f64(rdram, address);
}

// The render position the camera follows, read afresh at every use through
// the instance routines. `present` is false when an object it needs is
// missing (a player without an object): that frame the camera computes and
// commits nothing, instead of reading the instance number at address 0x0C.
class CameraTarget {
public:
    // The current player's object (the special modes).
    static CameraTarget current_player(std::uint8_t* rdram, cpu_context* ctx);
    // The views' tracked position: in simultaneous play the first player's
    // coordinate plus half of the second's (not their midpoint, as the game
    // computes it), else the current player's.
    static CameraTarget tracked(std::uint8_t* rdram, cpu_context* ctx);

    bool present() const { return present_; }
    float x() const;
    float z() const;

private:
    CameraTarget(std::uint8_t* rdram, cpu_context* ctx) : rdram_(rdram), ctx_(ctx) {}
    float read(translated_func* routine) const;

    std::uint8_t* rdram_;
    cpu_context* ctx_;
    std::int32_t first_ = 0;
    std::int32_t second_ = 0;
    bool pair_ = false;
    bool present_ = false;
};

// The player views of camera modes 1 and 6: the goal of the current player's
// view; true when it is to be committed.
bool player_view_goal(std::uint8_t* rdram, cpu_context* ctx, CameraGoal& g, std::int32_t move_direction);

} // namespace korvalis::camera_steps
