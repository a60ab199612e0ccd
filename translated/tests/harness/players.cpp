/*
 * Plays the players' side of a frame by writing guest memory directly. Scripts are indexed by a
 * frame counter shared by both players, and feeding a frame writes both input records, the pad
 * state and the shared input record before the counter moves on. Running pairs each feed with one
 * arena frame. Placing a player creates its object, links it with the player's record and resets
 * the per-life fields at the current game clock.
 */
#include "harness/players.h"

#include "translated/game/camera.h"
#include "translated/game/clock.h"
#include "translated/game/controllers.h"
#include "translated/game/flow.h"
#include "translated/game/objects.h"
#include "translated/game/players.h"
#include "translated/game/routines.h"

#include <algorithm>

namespace harness {

using namespace korvalis::game;
namespace player_record = players::player_record;
namespace input_record = players::input_record;
namespace object_record = objects::object_record;
namespace game_record = flow::game_record;

namespace {

constexpr std::int32_t player_health = 255;
constexpr std::uint32_t player_animations = 10;
constexpr std::int32_t spawn_direction = 5; // the direction code every spawn leaves
constexpr std::int32_t full_acceleration = 0x100;
// Has to be written after a record is zeroed, because an empty pending action is all ones and not
// 0.
constexpr std::uint32_t no_action = 0xFFFFFFFFu;

} // namespace

PlayerFixture::PlayerFixture(GuestImage image) : image_(image) {
    for (std::int32_t n = 0; n < 2; ++n) {
        image_.fill(record(n), player_record::size, 0);
        reset_life(n, image_.read_word(clock::game_time));
        image_.word(input(n) + input_record::pending_action, no_action);
    }
    // Clears only the shared input record at the start of the game record; the other game words
    // used here are set by the calls that follow.
    image_.fill(game_record::base, input_record::size, 0).word(game_record::field(input_record::pending_action), no_action);
    game(1).current(0).connected_pads(1).first_person(false);
}

PlayerFixture& PlayerFixture::game(std::int32_t players, std::int32_t play_mode) {
    image_.word(game_record::field(game_record::players), static_cast<std::uint32_t>(players))
        .word(game_record::field(game_record::play_mode), static_cast<std::uint32_t>(play_mode))
        .words(game_record::field(game_record::turn_players), {0u, 1u})
        .word(game_record::field(game_record::turn_position), 0);
    return *this;
}

PlayerFixture& PlayerFixture::current(std::int32_t player) {
    image_.word(game_record::field(game_record::current_player), static_cast<std::uint32_t>(player));
    return *this;
}

PlayerFixture& PlayerFixture::connected_pads(std::uint32_t mask) {
    image_.word(controllers::connected_pad_mask, mask);
    return *this;
}

PlayerFixture& PlayerFixture::first_person(bool on) {
    image_.word(camera::first_person_active_word, on ? 1u : 0u);
    return *this;
}

PlayerFixture& PlayerFixture::hold(std::int32_t player, const PadInput& in, int frames) {
    std::vector<PadInput>& script = script_[player];
    // Fills the frames already fed with empty input, so the new entries start at the next frame.
    // At frame 5 a script of 2 entries grows to 5 and the input lands at index 5. A script that
    // already reaches further is simply continued.
    if (script.size() < static_cast<std::size_t>(frame_)) {
        script.resize(static_cast<std::size_t>(frame_));
    }
    script.insert(script.end(), static_cast<std::size_t>(frames), in);
    return *this;
}

PlayerFixture& PlayerFixture::clear_script() {
    for (std::vector<PadInput>& script : script_) {
        // Keeps the entries already fed, since the frame counter still indexes from the start: 13
        // entries at frame 4 are cut to 4. The minimum stops a shorter script from growing.
        script.resize(std::min(script.size(), static_cast<std::size_t>(frame_)));
    }
    return *this;
}

std::uint32_t PlayerFixture::record(std::int32_t player) {
    return player_record::at(static_cast<std::uint32_t>(player));
}

std::uint32_t PlayerFixture::input(std::int32_t player) {
    return record(player) + player_record::input;
}

std::uint32_t PlayerFixture::pad_of(std::int32_t player) const {
    // With mask 0b0101 player 1 gets pad 2; with 0b0001 both players share pad 0.
    return player == 1 && (image_.read_word(controllers::connected_pad_mask) & 4u) != 0 ? 2u : 0u;
}

void PlayerFixture::write_input(std::int32_t player, const PadInput& in) {
    const std::uint32_t pad = pad_of(player);
    // Held 0b11 after 0b01 gives pressed 0b10. Extra bits from `pressed` are added for this frame
    // only and do not count as held.
    const std::uint32_t pressed = (in.held & ~previous_held_[player]) | in.pressed;
    const std::uint32_t r = input(player);
    image_.word(r + input_record::flags, in.stick_aims ? 1u : 0u)
        .word(r + input_record::pad, pad)
        .word(r + input_record::pressed, pressed)
        .word(r + input_record::current, in.held)
        .word(r + input_record::previous, previous_held_[player])
        .word(r + input_record::held_buttons, in.held)
        .word(r + input_record::pressed_copy, pressed);
    // Updated only after the record has been written, because its previous word needs the older
    // value.
    previous_held_[player] = in.held;
    // The pad arrays hold one 4-byte word per pad, so pad 2 takes its second stick from pad 3.
    // Every word is overwritten each frame, which releases sticks and Z when the input no longer
    // has them.
    image_.word(controllers::stick_x_words + 4 * pad, static_cast<std::uint32_t>(in.stick_x))
        .word(controllers::stick_y_words + 4 * pad, static_cast<std::uint32_t>(in.stick_y))
        .word(controllers::stick_x_words + 4 * (pad + 1), static_cast<std::uint32_t>(in.second_x))
        .word(controllers::stick_y_words + 4 * (pad + 1), static_cast<std::uint32_t>(in.second_y))
        .word(controllers::button_words + 4 * pad, in.z ? controllers::button_z : 0u);
}

void PlayerFixture::feed() {
    // Any current-player value other than 1 is taken as player 0, which keeps the index within the
    // two scripts.
    const std::int32_t cur = image_.read_s32(game_record::field(game_record::current_player)) == 1 ? 1 : 0;
    for (const std::int32_t n : {1 - cur, cur}) {
        const std::vector<PadInput>& script = script_[n];
        const std::size_t k = static_cast<std::size_t>(frame_);
        // A finished script gives default input, so buttons held in its last entry are released on
        // the next frame.
        write_input(n, k < script.size() ? script[k] : PadInput {});
    }
    // The shared record is the current player's (its last word is the
    // player update's own).
    for (std::uint32_t offset = 0; offset < input_record::direction_word; offset += 4) {
        image_.word(game_record::base + offset, image_.read_word(input(cur) + offset));
    }
    ++frame_;
}

void PlayerFixture::run(ArenaScenario& arena, int frames, unsigned passes) {
    for (int f = 0; f < frames; ++f) {
        // Input is fed one frame at a time, just before the arena runs, so the passes see that
        // frame's buttons and edges.
        feed();
        arena.run(1, passes);
    }
}

Definition PlayerFixture::define_player(DefinitionBuilder& definitions) const {
    Definition d = definitions.define(objects::class_player, 0, korvalis::address_of::player_update);
    for (std::uint32_t n = 1; n <= player_animations; ++n) {
        d.animation(n);
    }
    return d;
}

// All the time words get the same `now`, so no time has passed since the last shot or move when
// the life begins. The token progress word is not part of a player's record: resetting either
// player clears it. Object links are left alone.
void PlayerFixture::reset_life(std::int32_t player, std::uint32_t now) {
    const std::uint32_t r = record(player);
    image_.word(r + player_record::weapon_kind, 0xFFFFFFFFu)
        .word(r + player_record::item_slot_a, 0)
        .word(r + player_record::item_slot_b, 0)
        .word(r + player_record::fire_direction, spawn_direction)
        .word(r + player_record::move_direction, spawn_direction)
        .word(r + player_record::speed_bonus, 0)
        .byte(r + player_record::standing_still, 0)
        .word(r + player_record::acceleration, full_acceleration)
        .word(r + player_record::last_shot_time, now)
        .word(r + player_record::spawn_time, now)
        .word(r + player_record::last_move_time, now)
        .word(r + player_record::last_still_time, now)
        .word(r + player_record::time_stamp, now)
        .word(players::token_progress_word, 0);
}

std::uint32_t PlayerFixture::place(ArenaScenario& arena, std::int32_t player, Vec3 position) {
    // The caller's z is replaced, so only x and y of the position matter.
    position.z = players::hover_height;
    const std::uint32_t o = arena.place(objects::class_player, 0, position);
    // When the arena gives no object, 0 is returned and the player's record stays as it was.
    if (o == 0) {
        return 0;
    }
    const std::uint32_t r = record(player);
    image_.word(o + object_record::parent, r)
        .half(o + object_record::heading, 0)
        .half(o + object_record::health, player_health)
        .word(r + player_record::object, o)
        .word(r + player_record::companion_object, 0)
        .word(players::player_instance_words + 4 * static_cast<std::uint32_t>(player),
            static_cast<std::uint32_t>(static_cast<std::int16_t>(image_.read_half(o + object_record::instance))));
    reset_life(player, image_.read_word(clock::game_time));
    return o;
}

} // namespace harness
