// Simultaneous two-player hooks on the game's own records, with neighbour
// fakes standing in for the object and render-instance routines.
#include "hooks/hooks_test.h"

#include "translated/game/rendering.h"
#include "translated/game/waves.h"

#include <bit>

namespace {

using namespace korvalis::game;
using namespace hooks_test;

// Tests build player and object records directly in the guest memory image, call the two-player
// hooks on `rdram`, and read back the words the hooks changed or left alone. The hooks carry state
// from one call to the next: a target override, a recorded death, saved aim angles. The order of
// calls within a test therefore matters, and the base fixture resets that state around the test.
// Most hooks here follow the play mode word in the image, while the aim hooks are switched on
// through `two_player_mode_set`. The respawn tests also compare the trace of faked neighbour
// calls.
constexpr std::uint32_t turn_players = flow::game_record::field(flow::game_record::turn_players);

using harness::line;

class TwoPlayerHooksTest : public HooksTest {
protected:
    // An object in pool slot `slot` at (x, y), linked in front of the list.
    std::uint32_t object(std::uint32_t slot, std::uint8_t cls, std::int32_t x, std::int32_t y) {
        // Linking works on an empty list too: the old head, 0 or an address, becomes this object's
        // next link before the head word is overwritten. Reading the head after storing `o` there
        // would make the object point to itself.
        const std::uint32_t o = object_record::at(slot);
        image.byte(o + object_record::object_class, cls)
            .word(o + object_record::pos_x, static_cast<std::uint32_t>(x))
            .word(o + object_record::pos_y, static_cast<std::uint32_t>(y))
            .word(o + object_record::next, image.read_word(objects::object_list_head))
            .word(objects::object_list_head, o);
        return o;
    }
    // Player n with lives and an object of its own at (x, y).
    std::uint32_t player(std::uint32_t n, std::int32_t x, std::int32_t y, std::int32_t lives = 3) {
        // Slots 10 and 11 hold the objects of players 0 and 1, clear of the low slots the tests
        // give to enemies and effects.
        const std::uint32_t o = object(10 + n, objects::class_player, x, y);
        // The link goes both ways. The record names its object, and the object's parent names the
        // record; the aim test later clears the parent to make an object no longer its player's
        // own.
        image.word(player_record::at(n) + player_record::object, o)
            .word(player_record::at(n) + player_record::lives, static_cast<std::uint32_t>(lives))
            .word(o + object_record::parent, player_record::at(n));
        return o;
    }
};

TEST_F(TwoPlayerHooksTest, InModeThreeTheButtonWordsOfBothPlayersAreMerged) {
    // Player 1 stands first in the turn list, so a merge that simply preferred player 0 would fail
    // on the stick words.
    image.words(turn_players, {1, 0});
    for (std::uint32_t k = 0; k < 6; ++k) {
        // Player 1 holds bits from 0x100 up and player 0 bits from 0x1 up, so a merged word shows
        // who contributed. For k = 1 the two words are 0x200 and 0x2.
        image.word(player_record::at(1) + player_record::input_words + 4 * k, 0x100u << k);
        image.word(player_record::at(0) + player_record::input_words + 4 * k, 0x1u << k);
    }
    const std::uint32_t frame_input = flow::game_record::base + flow::game_record::frame_input;
    // The filler covers the six output words, so a call that should do nothing leaves 0x77777777
    // behind.
    image.fill(frame_input, 24, 0x77);
    two_player_merge_input(rdram);
    EXPECT_EQ(image.read_word(frame_input), 0x77777777u) << "only in play mode 3";

    image.word(play_mode, 3);
    two_player_merge_input(rdram);
    // Words 1, 2, 5, 6 from both (the first turn-list player's first); 3 and
    // 4, the stick, from the first player alone.
    EXPECT_EQ(image.read_word(frame_input + 0), 0x100u | 0x1u);
    EXPECT_EQ(image.read_word(frame_input + 4), 0x200u | 0x2u);
    // A merged stick word would read 0x404 here; the bare 0x400 shows that player 0's word was
    // left out.
    EXPECT_EQ(image.read_word(frame_input + 8), 0x400u);
    EXPECT_EQ(image.read_word(frame_input + 12), 0x800u);
    EXPECT_EQ(image.read_word(frame_input + 16), 0x1000u | 0x10u);
    EXPECT_EQ(image.read_word(frame_input + 20), 0x2000u | 0x20u);
}

TEST_F(TwoPlayerHooksTest, EnemiesTargetTheNearerLivePlayerAndATieGoesToPlayerZero) {
    image.word(play_mode, 3);
    // The enemy at (0, 500) is 1000 across and 500 up from both players: 1,250,000 squared either
    // way, a true tie.
    const std::uint32_t p0 = player(0, -1000, 0);
    const std::uint32_t p1 = player(1, 1000, 0);
    const std::uint32_t enemy = object(0, objects::class_enemy, 0, 500);
    const auto target = [&](std::uint32_t o) {
        // 7 is neither player's number, so reading it back after the hook means that no target was
        // chosen.
        image.word(current_player, 7);
        two_player_target_nearest(rdram, o);
        const std::int32_t chosen = image.read_s32(current_player);
        // The restore has to follow each choice, since the override stays pending until then and
        // the next case starts from 7 again.
        two_player_target_restore(rdram);
        EXPECT_EQ(image.read_s32(current_player), 7) << "put back after the behaviour";
        return chosen;
    };
    EXPECT_EQ(target(enemy), 0) << "exactly between both";
    // One unit is enough: the squared distance to player 1 is now 999² + 500² = 1,248,001, against
    // 1,252,001 to player 0.
    image.word(enemy + object_record::pos_x, 1);
    EXPECT_EQ(target(enemy), 1) << "player 1 strictly nearer";
    image.byte(p1 + object_record::animation, objects::animation_out_of_play);
    EXPECT_EQ(target(enemy), 0) << "player 1's object is out of play";
    // Player 1 returns to play in the same step that takes player 0's lives, so the answer 1 can
    // come only from the lives check.
    image.byte(p1 + object_record::animation, 0).word(player_record::at(0) + player_record::lives, 0);
    EXPECT_EQ(target(enemy), 1) << "player 0 has no lives";
    // Player 0 is still without lives, so losing player 1's object leaves no candidate and the
    // current player is not touched.
    image.word(player_record::at(1) + player_record::object, 0);
    EXPECT_EQ(target(enemy), 7) << "neither is a candidate";
    // Both players are candidates again, so the two following 7s come from the kind of object and
    // from the play mode, not from a lack of targets.
    image.word(player_record::at(1) + player_record::object, p1).word(player_record::at(0) + player_record::lives, 1);
    EXPECT_EQ(target(p0), 7) << "players' own objects are not retargeted";
    image.word(play_mode, 0);
    EXPECT_EQ(target(enemy), 7) << "only in play mode 3";

    // Distances are 64-bit: arena-wide offsets do not wrap.
    image.word(play_mode, 3);
    image.word(p0 + object_record::pos_x, static_cast<std::uint32_t>(-30000)).word(p1 + object_record::pos_x, 30000);
    // Player 0 is 59,000 away, or 3,481,000,000 squared. In signed 32 bits that wraps to
    // -813,967,296, which would look smaller than player 1's 1,000,000 and pick the wrong player.
    image.word(enemy + object_record::pos_x, 29000).word(enemy + object_record::pos_y, 0);
    EXPECT_EQ(target(enemy), 1);
}

TEST_F(TwoPlayerHooksTest, TheTargetIsRestoredOnlyWhenTheBehaviourLeftItUnchanged) {
    image.word(play_mode, 3);
    player(0, 0, 0);
    player(1, 5000, 0);
    // The enemy is 4000 from player 0 and 1000 from player 1, so the hook replaces the current
    // player 0 with 1.
    const std::uint32_t enemy = object(0, objects::class_enemy, 4000, 0);
    image.word(current_player, 0);
    two_player_target_nearest(rdram, enemy);
    EXPECT_EQ(image.read_s32(current_player), 1);
    image.word(current_player, 5); // the behaviour made another player current
    // The word holds 5, not the 1 that the hook put there, so the restore must not bring back 0
    // and undo the behaviour's own change.
    two_player_target_restore(rdram);
    EXPECT_EQ(image.read_s32(current_player), 5);
    two_player_target_restore(rdram);
    EXPECT_EQ(image.read_s32(current_player), 5) << "no override active any more";
}

TEST_F(TwoPlayerHooksTest, ADeathIsTakenOverOncePerRecordedDeath) {
    // The hook is given the address of the player's record, not the player's number.
    two_player_record_death(rdram, player_record::at(1));
    EXPECT_EQ(two_player_take_death(rdram), 0) << "not recorded outside play mode 3";

    image.word(play_mode, 3);
    two_player_record_death(rdram, player_record::at(1));
    two_player_record_death(rdram, player_record::at(0)); // a death is already recorded
    // Taking the death makes the dead player current and moves the game to the player-out state at
    // phase 0. Player 1 in the words below shows that the second recording did not replace the
    // first.
    EXPECT_EQ(two_player_take_death(rdram), 1);
    EXPECT_EQ(image.read_word(players::current_player_record_word), player_record::at(1));
    EXPECT_EQ(image.read_word(flow::game_record::base + flow::game_record::death_word), 0xFFFFu);
    EXPECT_EQ(image.read_s32(current_player), 1);
    EXPECT_EQ(image.read_s32(flow::game_state_words::state), flow::state_player_out);
    EXPECT_EQ(image.read_s32(flow::game_state_words::phase), 0);
    EXPECT_EQ(two_player_take_death(rdram), 0) << "once per death";

    two_player_record_death(rdram, player_record::at(0));
    // This call has no access to guest memory; it changes the hooks' own state, and the pending
    // death goes even though the mode is 3 as before.
    two_player_mode_set(3);
    EXPECT_EQ(two_player_take_death(rdram), 0) << "a new play mode forgets the recorded death";
    EXPECT_TRUE(simultaneous_play_active());
}

TEST_F(TwoPlayerHooksTest, RespawnMovesAwayFromANearEnemyThenResetsTheObjectInOrder) {
    fake_all_neighbours();
    const std::uint32_t definition = 0x80240000u;
    image.word(definition + objects::object_definition::scale, 10);
    object(0, objects::class_enemy, 9000, 9000);  // far
    object(1, 9, 100, 100);                       // near, but an effect
    // Near is judged on each axis separately. This enemy is about 5655 away in a straight line,
    // yet both offsets are below 4000, the distance that the next test finds to be no longer near.
    object(2, objects::class_enemy, -3999, 3999); // near enough
    const std::uint32_t p = object(3, objects::class_player, 0, 0);
    image.half(p + object_record::instance, 12).word(p + object_record::definition, definition);
    // Nonzero motion values make it visible that the respawn clears them.
    image.word(p + object_record::speed, 77).word(p + object_record::vel_x, 5).word(p + object_record::vel_y, 6);
    cpu_context ctx = harness::make_context(rdram, {});

    two_player_respawn(rdram, &ctx, p);

    const std::uint32_t position = p + object_record::pos_x;
    // The definition's scale of 10 gives 40960 / 40960 = 1.0, and the trace shows the float by its
    // bit pattern, 0x3F800000.
    const std::uint32_t scale = std::bit_cast<std::uint32_t>(static_cast<float>(10 << 12) / 40960.0f);
    // The position is picked before it is applied, and the instance is made visible last, once its
    // link, scale, animation and rotation are set.
    EXPECT_EQ(trace(),
        (Lines {
            line("spawn_pick_position", {position, 0, 1}),
            line("object_set_position", {12, position}),
            line("instance_set_link", {12, 0xFFFFFFFFu}),
            line("instance_set_scale", {12, scale}),
            line("object_set_animation", {p, 6, 1}),
            line("instance_set_rot_y", {12, 0}),
            line("instance_set_visible", {12, 1}),
        }));
    EXPECT_EQ(image.read_s32(p + object_record::pos_x), 20000) << "the fake's picked position";
    EXPECT_EQ(image.read_s32(p + object_record::pos_z), 500);
    EXPECT_EQ(image.read_s32(p + object_record::speed), 0);
    EXPECT_EQ(image.read_s32(p + object_record::vel_x), 0);
    EXPECT_EQ(image.read_s32(p + object_record::vel_y), 0);
    // The animation fake set animation 6: the end-of-animation callback is armed.
    EXPECT_EQ(image.read_word(p + object_record::flags) & objects::flag_frame_callback_armed, objects::flag_frame_callback_armed);
    EXPECT_EQ(image.read_word(p + object_record::frame_callback), korvalis::address_of::anim_end_swap_animation);
    EXPECT_EQ(static_cast<std::int16_t>(image.read_half(p + object_record::callback_frame)), 999);
    // The hook calls guest routines on this context, so the stack pointer must end where it began.
    // Registers hold 32-bit addresses sign-extended.
    EXPECT_EQ(ctx.r[talvex::r_sp], talvex::sext32(harness::stack_top));
}

TEST_F(TwoPlayerHooksTest, RespawnStaysPutWithoutANearEnemyAndArmsNothingWhenTheAnimationDidNotStart) {
    fake_all_neighbours();
    // The call is still traced, but the object keeps its old animation, and the respawn must
    // notice that before arming the callback.
    fake_neighbour(korvalis::address_of::object_set_animation).instead({}); // the animation does not change
    object(0, objects::class_enemy, 4000, 0);                               // 4000 away: not near
    const std::uint32_t p = object(1, objects::class_player, 0, 0);
    image.word(p + object_record::definition, 0x80240000u);
    cpu_context ctx = harness::make_context(rdram, {});
    two_player_respawn(rdram, &ctx, p);
    const Lines calls = trace();
    // `rfind` with position 0 tests for a prefix. With `object_set_position` first in the trace,
    // no new spawn position was picked.
    EXPECT_EQ(calls.front().rfind("object_set_position(", 0), 0u) << calls.front();
    EXPECT_EQ(image.read_word(p + object_record::flags), 0u);
    EXPECT_EQ(image.read_word(p + object_record::frame_callback), 0u);
}

TEST_F(TwoPlayerHooksTest, EachPlayersAimIsSavedAfterItsUpdateAndRestoredWhenItIsDrawn) {
    const std::uint32_t p0 = player(0, 0, 0);
    const std::uint32_t p1 = player(1, 0, 0);
    // Saving identifies the player by object address and restoring by instance number, so the two
    // instances need different numbers.
    image.half(p0 + object_record::instance, 4).half(p1 + object_record::instance, 9);
    image.half(p0 + object_record::heading, 100).half(p1 + object_record::heading, static_cast<std::uint16_t>(-5));
    image.word(players::aim_angle_word, 0x123);
    two_player_save_aim(rdram, p0);
    two_player_restore_aim(rdram, 4);
    EXPECT_EQ(image.read_word(rendering::tracked_object), 0u) << "not in simultaneous play";

    // Simultaneous play is switched on in the hooks here; the play mode word in the image is not
    // written by this test.
    two_player_mode_set(3);
    two_player_save_aim(rdram, p0);
    // An angle with all bits set is an ordinary value and must come back like the others.
    image.word(players::aim_angle_word, 0xFFFFFFFFu);
    two_player_save_aim(rdram, p1);
    // Both words are overwritten after the saves, so what is read below must have been written by
    // the restore. The filler in the heading word would also expose a store of just one half.
    image.word(players::aim_angle_word, 0x777).word(players::tracked_heading_word, 0x55555555u);

    two_player_restore_aim(rdram, 9);
    EXPECT_EQ(image.read_word(rendering::tracked_object), p1);
    EXPECT_EQ(image.read_word(rendering::tracked_instance), rendering::render_instance::at(9));
    EXPECT_EQ(image.read_word(players::aim_angle_word), 0xFFFFFFFFu);
    // The heading is read as a word: the angle sign-extended, not half a word.
    EXPECT_EQ(image.read_s32(players::tracked_heading_word), -5);
    // Player 0's angle survived the later save for player 1, so the two are stored apart.
    two_player_restore_aim(rdram, 4);
    EXPECT_EQ(image.read_word(rendering::tracked_object), p0);
    EXPECT_EQ(image.read_word(players::aim_angle_word), 0x123u);
    EXPECT_EQ(image.read_s32(players::tracked_heading_word), 100);

    // An object that is not its player's own does not save or restore.
    image.word(p0 + object_record::parent, 0);
    // Player 0 still has 0x123 saved from before; reading 0x999 afterwards shows that the restore
    // was refused too, not just the save.
    image.word(players::aim_angle_word, 0x999);
    two_player_save_aim(rdram, p0);
    two_player_restore_aim(rdram, 4);
    EXPECT_EQ(image.read_word(players::aim_angle_word), 0x999u);
}

TEST_F(TwoPlayerHooksTest, BothSavedWaveRecordsShareTheCurrentWaveNumber) {
    const std::uint32_t number = waves::wave_record_address + waves::wave_record::wave_number;
    const auto saved = [&](std::uint32_t n) {
        // A player's saved wave has the layout of the live wave record, so the same field offset
        // applies to both.
        return image.read_word(player_record::at(n) + player_record::saved_wave + waves::wave_record::wave_number);
    };
    image.word(number, 17);
    two_player_sync_status(rdram);
    EXPECT_EQ(saved(0), 0u);
    image.word(play_mode, 3);
    two_player_sync_status(rdram);
    EXPECT_EQ(saved(0), 17u);
    EXPECT_EQ(saved(1), 17u);
}

} // namespace
