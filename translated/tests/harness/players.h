#pragma once
// The players' side of a game-object test: both player records, their input
// records and the pad state block, filled frame by frame from a script, and
// the game-record words and the first-person flag the player code reads.
//
//   harness::PlayerFixture players(image);
//   players.game(2, flow::play_mode_simultaneous).current(1).connected_pads(0b0101);
//   players.define_player(definitions);                  // class 2, behaviour player_update
//   const std::uint32_t p = players.place(arena, 0, {1000, 2000});
//   players.hold(0, {.held = controllers::game_right}, 10)    // ten frames walking right
//          .hold(0, {.held = controllers::game_second_up}, 3); // then three firing up
//   players.run(arena, 13);                              // feed, then one arena frame, 13 times
//
// Each frame `feed` writes every player's scripted input for that frame (no
// input once a script has ended):
// - into the player's input record (player record +0x34): flags bit 0
//   (`stick_aims`), the pad index, newly pressed at +0x0C and +0x20, held at
//   +0x10 and +0x1C, the frame before's held at +0x14; the last word (+0x24,
//   the player update's) is left alone;
// - the same 36 bytes into the shared input record at the game record's start
//   for the current player;
// - the pad state block: the stick of the player's pad and of the pad after
//   it (the second stick), and the console Z button of the player's pad;
// - the connected-pad mask.
// Newly pressed bits are the held bits not held the frame before, plus any
// given in `pressed`. The player's pad is the game's own choice: pad 2 for
// player 1 when pad 2 is connected (mask bit 2), else pad 0; when both
// players use one pad, the current player's input is written last.
//
// Both records start zeroed with the per-life values of a spawn (`place`
// sets them again); the game record starts as one player, play mode 0,
// current player 0, turn list {0, 1}, position 0; pad 0 is connected.

#include "harness/arena.h"

#include <cstdint>
#include <vector>

namespace harness {

// One frame of one player's input.
struct PadInput {
    std::uint32_t held = 0;    // game buttons held (controllers.h game_*)
    std::uint32_t pressed = 0; // newly pressed besides the held bits that were not held the frame before
    std::int32_t stick_x = 0;  // the player's pad (about -80..80; up is negative y motion)
    std::int32_t stick_y = 0;
    std::int32_t second_x = 0; // the pad after the player's: the second stick
    std::int32_t second_y = 0;
    bool z = false;          // console Z held on the player's pad
    bool stick_aims = false; // input flags bit 0: the stick aims instead of moving
};

class PlayerFixture {
public:
    explicit PlayerFixture(GuestImage image);

    // Game record: number of players and play mode (turn list {0, 1}).
    PlayerFixture& game(std::int32_t players, std::int32_t play_mode = 0);
    PlayerFixture& current(std::int32_t player);
    PlayerFixture& connected_pads(std::uint32_t mask);
    PlayerFixture& first_person(bool on);

    // The script: `input` for the next `frames` frames of the player.
    PlayerFixture& hold(std::int32_t player, const PadInput& input, int frames = 1);
    // Frames of no input.
    PlayerFixture& idle(std::int32_t player, int frames = 1) { return hold(player, {}, frames); }
    // Drops what is left of every script.
    PlayerFixture& clear_script();

    // Writes this frame's input and moves on to the next frame.
    void feed();
    // `frames` times: feed, then one frame of the arena's passes.
    void run(ArenaScenario& arena, int frames, unsigned passes = ArenaScenario::play);
    int frames_fed() const { return frame_; }

    // The player definition (class 2) with animations 0-10 and the behaviour
    // routine player_update (by address: the real one or a stand-in runs).
    Definition define_player(DefinitionBuilder& definitions) const;
    // A player object for player n at the position (z 500) as a spawn leaves
    // it: linked both ways, heading 0, health 255, the record's per-life
    // fields reset. The class-2 definition must be defined.
    std::uint32_t place(ArenaScenario& arena, std::int32_t player, Vec3 position);

    static std::uint32_t record(std::int32_t player);
    static std::uint32_t input(std::int32_t player);
    // The pad the game reads player n's stick from.
    std::uint32_t pad_of(std::int32_t player) const;
    // The per-life fields a spawn resets, at game clock `now`.
    void reset_life(std::int32_t player, std::uint32_t now);

private:
    void write_input(std::int32_t player, const PadInput& in);

    GuestImage image_;
    std::vector<PadInput> script_[2];
    std::uint32_t previous_held_[2] = {0, 0};
    int frame_ = 0;
};

} // namespace harness
