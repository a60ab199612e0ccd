#pragma once
// Buttons a script holds on pad 0, added to what the game's input routine
// read into the shared input record (a one-player game plays with it too),
// with their new presses worked out the same way, and whether play runs: for
// the runs that drive the whole game from a script.
//
//   const std::uint32_t record = talvex::a0(ctx);
//   const std::uint32_t before = harness::previous_buttons(rdram, record);
//   input_read_buttons(rdram, ctx);
//   harness::add_scripted_buttons(rdram, record, before, held);

#include "talvex/guest_memory.h"
#include "translated/game/flow.h"
#include "translated/game/players.h"

#include <cstdint>

namespace harness {

// Running play: the pad moves the player (play, not paused, no life being
// lost, no wave being set up). Scripts fire and walk only then.
inline bool in_running_play(std::uint8_t* rdram) {
    namespace flow = korvalis::game::flow;
    namespace gs = flow::game_state_words;
    return talvex::load_s32(rdram, gs::state) == flow::state_play && talvex::load_s32(rdram, gs::pause) == 0 &&
        talvex::load_s32(rdram, gs::play_substate) == flow::play_running;
}

// The buttons the record held before this read.
inline std::uint32_t previous_buttons(std::uint8_t* rdram, std::uint32_t record) {
    return talvex::load_u32(rdram, record + korvalis::game::players::input_record::previous);
}

// Adds `held` to the shared record's buttons when `record` is that record and
// it reads pad 0; other records are left as read.
inline void add_scripted_buttons(std::uint8_t* rdram, std::uint32_t record, std::uint32_t before, std::uint32_t held) {
    namespace ir = korvalis::game::players::input_record;
    if (record != korvalis::game::flow::game_record::base || talvex::load_u32(rdram, record + ir::pad) != 0) {
        return;
    }
    const std::uint32_t current = talvex::load_u32(rdram, record + ir::current) | held;
    for (const std::uint32_t field : {ir::pressed, ir::pressed_copy}) {
        talvex::store_u32(rdram, record + field, current & ~before);
    }
    for (const std::uint32_t field : {ir::current, ir::previous, ir::held_buttons}) {
        talvex::store_u32(rdram, record + field, current);
    }
}

} // namespace harness
