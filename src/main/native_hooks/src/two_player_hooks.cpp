// Simultaneous two-player play, the game's unused co-op mode: both players'
// objects live at once, enemies go after the nearer one, a player who loses
// a life comes back at once, and a player out of lives hands over to the
// game's own state 12.
#include "game_words.h"
#include "hook_state.h"
#include "native_hooks/hooks.h"

#include "talvex/guest_memory.h"
#include "talvex/translated.h"
#include "translated/game/flow.h"
#include "translated/game/objects.h"
#include "translated/game/players.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"
#include "translated/game/waves.h"

using native_hooks::hook_state;
using native_hooks::play_mode;
using namespace talvex;
using namespace korvalis::game;
namespace by_address = korvalis::by_address;

namespace {

bool in_mode_3(std::uint8_t* rdram) {
    return play_mode(rdram) == flow::play_mode_simultaneous;
}
// Gives the guest address of the word, not the player index stored in it; callers load or store
// through it.
std::uint32_t current_player_word() {
    return flow::game_record::field(flow::game_record::current_player);
}
// Guest address of record n. The index is not checked, so callers must pass a valid player number.
std::uint32_t player(std::int32_t n) {
    return players::player_record::at(static_cast<std::uint32_t>(n));
}
std::uint32_t object_of(std::uint8_t* rdram, std::int32_t n) {
    return load_u32(rdram, player(n) + players::player_record::object);
}

// A player the nearer-player choice may pick: its object exists, it has lives
// and its object is not out of play.
bool is_target_candidate(std::uint8_t* rdram, std::int32_t n) {
    // The null test comes first because the animation byte is read through this address.
    const std::uint32_t o = object_of(rdram, n);
    return o != 0 && load_s32(rdram, player(n) + players::player_record::lives) > 0 &&
        load_u8(rdram, o + objects::object_record::animation) != objects::animation_out_of_play;
}

// Both operands are widened before the subtraction, so far-apart coordinates do not overflow 32
// bits. Squares order the same way as distances, so no root is needed; height is left out of the
// comparison.
std::int64_t squared_distance(std::uint8_t* rdram, std::uint32_t a, std::uint32_t b) {
    using namespace objects;
    const std::int64_t dx = std::int64_t(load_s32(rdram, a + object_record::pos_x)) - load_s32(rdram, b + object_record::pos_x);
    const std::int64_t dy = std::int64_t(load_s32(rdram, a + object_record::pos_y)) - load_s32(rdram, b + object_record::pos_y);
    return dx * dx + dy * dy;
}

// Player n's own object when `object` is it (class 2, owned by record n).
bool is_own_player_object(std::uint8_t* rdram, std::int32_t n, std::uint32_t object) {
    using namespace objects;
    // The link is checked in both directions: the record must point to the object and the object's
    // parent must be that record. A zero address stops the test before anything is loaded through
    // it.
    return object != 0 && object_of(rdram, n) == object && load_u32(rdram, object + object_record::parent) == player(n);
}

// Respawn: an enemy this close (on both axes) makes the player start elsewhere.
constexpr std::int32_t respawn_clearance = 4000;
constexpr std::int32_t respawn_height = 500;
constexpr float scale_unit = 40960.0f;

} // namespace

extern "C" {

// Drops a death still waiting from an earlier game. The flag set here is the one the aim hooks and
// simultaneous_play_active test; the merging, targeting, death-recording and status hooks read the
// play mode from guest memory instead.
void two_player_mode_set(std::int32_t mode) {
    hook_state().recorded_death = -1;
    hook_state().simultaneous = mode == flow::play_mode_simultaneous;
}

// Only the two-player mode is replaced, and only with the setting on: 1 becomes 3. A mode that is
// already 3 passes through whatever the setting says.
std::int32_t two_player_mode_select(std::int32_t mode) {
    return mode == flow::play_mode_two_players && native_hooks::simultaneous_two_player() ? flow::play_mode_simultaneous : mode;
}

bool simultaneous_play_active() {
    return hook_state().simultaneous;
}

void two_player_merge_input(std::uint8_t* rdram) {
    if (!in_mode_3(rdram)) {
        return;
    }
    using flow::game_record::field;
    // Two adjacent words hold the indices of the players; the one in the first word supplies the
    // stick.
    const std::int32_t first = load_s32(rdram, field(flow::game_record::turn_players));
    const std::int32_t second = load_s32(rdram, field(flow::game_record::turn_players) + 4);
    const std::uint32_t frame_input = field(flow::game_record::frame_input);
    // k counts from 0, so the stick words 3 and 4 are k = 2 and 3. For buttons, 0x8000 from one
    // player and 0x4000 from the other merge to 0xC000; merging sticks that way would give a
    // position neither player held.
    for (std::uint32_t k = 0; k < players::player_record::input_word_count; ++k) {
        std::uint32_t word = load_u32(rdram, player(first) + players::player_record::input_words + 4 * k);
        // Buttons held and newly pressed (words 1, 2, 5, 6) come from both
        // players; the stick words (3, 4) from the first alone.
        if (k != 2 && k != 3) {
            word |= load_u32(rdram, player(second) + players::player_record::input_words + 4 * k);
        }
        store_u32(rdram, frame_input + 4 * k, word);
    }
}

// Hands a death noted by two_player_record_death to the game's state machine. Returns 1 when it
// has switched the state and 0 when nothing was waiting.
std::int32_t two_player_take_death(std::uint8_t* rdram) {
    native_hooks::HookState& s = hook_state();
    if (s.recorded_death < 0) {
        return 0;
    }
    const std::int32_t index = s.recorded_death;
    // Cleared before the switch, so each death is taken once and the next one can be recorded.
    s.recorded_death = -1;
    // The record pointer here and the index word below must name the same player, since the game
    // keeps both.
    store_u32(rdram, players::current_player_record_word, player(index));
    store_u32(rdram, flow::game_record::field(flow::game_record::death_word), 0xFFFF);
    store_u32(rdram, current_player_word(), static_cast<std::uint32_t>(index));
    store_u32(rdram, flow::game_state_words::state, static_cast<std::uint32_t>(flow::state_player_out));
    store_u32(rdram, flow::game_state_words::phase, static_cast<std::uint32_t>(0));
    return 1;
}

// Makes the nearer player the current one while the game updates a non-player object.
// two_player_target_restore must run before the next call: a second call would save the first
// choice as if it were the game's own value.
void two_player_target_nearest(std::uint8_t* rdram, std::uint32_t object) {
    if (!in_mode_3(rdram) || load_u8(rdram, object + objects::object_record::object_class) == objects::class_player) {
        return;
    }
    const bool candidate0 = is_target_candidate(rdram, 0);
    const bool candidate1 = is_target_candidate(rdram, 1);
    std::int32_t choice = -1;
    // Distances are compared only when both players qualify. The comparison is strict, so at equal
    // distance player 0 is chosen.
    if (candidate1 &&
        (!candidate0 || squared_distance(rdram, object_of(rdram, 1), object) < squared_distance(rdram, object_of(rdram, 0), object))) {
        choice = 1;
    } else if (candidate0) {
        choice = 0;
    }
    // With neither player eligible, the current-player word stays as it is and no override is
    // recorded.
    if (choice < 0) {
        return;
    }
    native_hooks::HookState& s = hook_state();
    s.saved_current_player = load_s32(rdram, current_player_word());
    s.chosen_player = choice;
    s.target_override_active = true;
    store_u32(rdram, current_player_word(), static_cast<std::uint32_t>(choice));
}

void two_player_target_restore(std::uint8_t* rdram) {
    native_hooks::HookState& s = hook_state();
    if (!s.target_override_active) {
        return;
    }
    s.target_override_active = false;
    // Put back only while the word still holds the choice. If something else changed it in
    // between, that newer value stands.
    if (load_s32(rdram, current_player_word()) == s.chosen_player) {
        store_u32(rdram, current_player_word(), static_cast<std::uint32_t>(s.saved_current_player));
    }
}

// Brings player object o back into play: moves it if an enemy is near, then resets height,
// instance, scale, animation and motion. The order matters, because later calls read the position
// fields written by earlier steps.
void two_player_respawn(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t o) {
    using namespace objects;
    // The game routines called here get a home area of their own.
    GuestStackFrame frame(rdram, ctx, 0);
    for (std::uint32_t other = load_u32(rdram, object_list_head); other != 0; other = load_u32(rdram, other + object_record::next)) {
        if (load_u8(rdram, other + object_record::object_class) != class_enemy) {
            continue;
        }
        const std::int64_t dx = std::int64_t(load_s32(rdram, other + object_record::pos_x)) - load_s32(rdram, o + object_record::pos_x);
        const std::int64_t dy = std::int64_t(load_s32(rdram, other + object_record::pos_y)) - load_s32(rdram, o + object_record::pos_y);
        // The bounds are exclusive and form a square, not a circle: an enemy 3999 away on both
        // axes counts, one exactly 4000 away on either axis does not. One such enemy is enough, so
        // the search ends there.
        if (dx > -respawn_clearance && dx < respawn_clearance && dy > -respawn_clearance && dy < respawn_clearance) {
            call(rdram, ctx, by_address::spawn_pick_position, o + object_record::pos_x, 0, 1);
            break;
        }
    }
    // Written after the possible new position, so the height is 500 in either case, and before
    // object_set_position, which is given the address of these fields.
    store_u32(rdram, o + object_record::pos_z, static_cast<std::uint32_t>(respawn_height));
    const std::int32_t instance = load_s16(rdram, o + object_record::instance);
    call(rdram, ctx, by_address::object_set_position, instance, o + object_record::pos_x);
    call(rdram, ctx, by_address::instance_set_link, instance, -1);
    // The definition stores the scale in tenths: the shift multiplies by 4096 and the division by
    // 40960 leaves a tenth, so 10 gives 1.0 and 25 gives 2.5.
    const std::int32_t scale = load_s32(rdram, load_u32(rdram, o + object_record::definition) + object_definition::scale);
    call(rdram, ctx, by_address::instance_set_scale, instance, static_cast<float>(sll32(scale, 12)) / scale_unit);
    call(rdram, ctx, by_address::object_set_animation, o, std::int32_t(animation_respawn), 1);
    store_u32(rdram, o + object_record::speed, static_cast<std::uint32_t>(0));
    store_u32(rdram, o + object_record::vel_x, static_cast<std::uint32_t>(0));
    store_u32(rdram, o + object_record::vel_y, static_cast<std::uint32_t>(0));
    call(rdram, ctx, by_address::instance_set_rot_y, instance, 0);
    call(rdram, ctx, by_address::instance_set_visible, instance, 1);
    // The end callback is armed only if the object really shows the respawn animation after the
    // call above; otherwise it would be tied to the end of a different animation.
    if (load_u8(rdram, o + object_record::animation) == animation_respawn) {
        store_u32(rdram, o + object_record::flags, load_u32(rdram, o + object_record::flags) | flag_frame_callback_armed);
        store_u32(rdram, o + object_record::frame_callback, korvalis::address_of::anim_end_swap_animation);
        store_u16(rdram, o + object_record::callback_frame, static_cast<std::uint16_t>(callback_at_end));
    }
}

void two_player_record_death(std::uint8_t* rdram, std::uint32_t record) {
    native_hooks::HookState& s = hook_state();
    // The first death is kept until two_player_take_death clears it; one reported while it waits
    // does not overwrite it.
    if (in_mode_3(rdram) && s.recorded_death < 0) {
        // Turns the record's address into an index: the array's start gives 0, one record size
        // further gives 1. The address must be the start of a record.
        s.recorded_death =
            static_cast<std::int32_t>(record - players::player_records) / static_cast<std::int32_t>(players::player_record::size);
    }
}

// Both players share one aim word in guest memory, so each player's value is copied into a slot of
// its own here, for two_player_restore_aim to put back. Objects that belong to neither player are
// ignored.
void two_player_save_aim(std::uint8_t* rdram, std::uint32_t object) {
    native_hooks::HookState& s = hook_state();
    if (!s.simultaneous) {
        return;
    }
    for (std::int32_t n = 0; n < 2; ++n) {
        if (is_own_player_object(rdram, n, object)) {
            s.saved_aim_word[n] = load_u32(rdram, players::aim_angle_word);
            s.saved_aim_angle[n] = load_s16(rdram, object + objects::object_record::heading);
            return;
        }
    }
}

// Finds the player whose object uses this instance and points the game's shared tracking and aim
// words at that player. An instance of neither player changes nothing. Before a player's first
// save, the slots still hold 0xFFFFFFFF and angle 0.
void two_player_restore_aim(std::uint8_t* rdram, std::int32_t instance) {
    using namespace objects;
    native_hooks::HookState& s = hook_state();
    if (!s.simultaneous) {
        return;
    }
    for (std::int32_t n = 0; n < 2; ++n) {
        const std::uint32_t o = object_of(rdram, n);
        // The ownership test must stay first: it rejects a zero object address before the class
        // and instance are read through it.
        if (!is_own_player_object(rdram, n, o) || load_u8(rdram, o + object_record::object_class) != class_player ||
            load_s16(rdram, o + object_record::instance) != instance) {
            continue;
        }
        store_u32(rdram, rendering::tracked_object, o);
        store_u32(rdram, rendering::tracked_instance, rendering::render_instance::at(static_cast<std::uint32_t>(instance)));
        store_u32(rdram, players::aim_angle_word, s.saved_aim_word[n]);
        // The heading word is read as a whole word: store the angle
        // sign-extended, as the player update writes it.
        store_u32(rdram, players::tracked_heading_word, static_cast<std::uint32_t>(s.saved_aim_angle[n]));
        return;
    }
}

void two_player_sync_status(std::uint8_t* rdram) {
    if (!in_mode_3(rdram)) {
        return;
    }
    // Copies the live wave number into the saved wave of both players, so neither keeps an
    // outdated number. The other saved wave fields are left alone.
    const std::uint32_t wave_number = load_u32(rdram, waves::wave_record_address + waves::wave_record::wave_number);
    for (std::int32_t n = 0; n < 2; ++n) {
        store_u32(rdram, player(n) + players::player_record::saved_wave + waves::wave_record::wave_number, wave_number);
    }
}

} // extern "C"
