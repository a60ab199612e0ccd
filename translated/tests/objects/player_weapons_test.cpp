// The player's aim and weapons: the aim sources, the repeat interval, the
// weapon's shot count, the patterns of every weapon with their shots'
// speeds, flags and starts, the first-person aim and the attract-mode aim.
#include "player_test.h"

#include "native_hooks/hooks.h"

namespace {

using namespace player_tests;
using harness::PadInput;

// The second direction group is the fire buttons. Angles count 4096 to a turn: right is 0, down
// (+y) 1024, left 2048 and up 3072.
constexpr std::uint32_t fire_right = controllers::game_second_right;
constexpr std::uint32_t fire_up = controllers::game_second_up;
constexpr std::uint32_t fire_down = controllers::game_second_down;

// Fires the player's weapons through the whole update and looks at the shots that appear. Sound
// calls go to a recording fake, so a test can also check which cue a trigger played and how often.
class PlayerWeaponsTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        sfx = &fake_neighbour(address_of::play_sfx);
        // Spawned facing right with a shot at `now`: start later.
        advance(1000);
    }
    // Runs the game's own fixed-point sine or cosine, where 4096 stands for one. Expected values
    // built from it round as the weapon code's do.
    std::int32_t trig(translated_func* routine, std::int32_t angle) {
        return static_cast<std::int32_t>(call(routine, Args().arg(static_cast<std::uint32_t>(angle))).v0());
    }
    // Takes y before x, as the routine does, and returns an angle in the same 4096-unit circle.
    std::int32_t atan2(std::int32_t y, std::int32_t x) {
        return static_cast<std::int32_t>(call(fixed_atan2, Args().arg(static_cast<std::uint32_t>(y)).arg(static_cast<std::uint32_t>(x))).v0());
    }
    // Fires once with the input; the shots it made, oldest first.
    std::vector<std::uint32_t> fire(const PadInput& input) {
        // New shots are recognised by position: the list is oldest first, so whatever lies past
        // the old count was made by this update. This holds as long as the update removes no
        // earlier shot.
        const std::size_t before = shots().size();
        players->hold(0, input);
        update();
        std::vector<std::uint32_t> all = shots();
        return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
    }
    // The first argument of each recorded sound call is the cue. The record runs from SetUp on and
    // is not cleared, so a test with several rounds has to compare only the new part.
    std::vector<std::int32_t> cues() const {
        std::vector<std::int32_t> out;
        for (const auto& args : sfx->arguments()) {
            out.push_back(static_cast<std::int32_t>(args[0]));
        }
        return out;
    }
    // Read as a signed half, the width of the field.
    std::int32_t heading(std::uint32_t shot) const { return s16(shot + object_record::heading); }
    // The speed a shot is heading for is kept apart from its present speed: a burst's shot starts
    // at speed 1 with a target of up to 70.
    std::int32_t target_speed(std::uint32_t shot) const { return s32(shot + object_record::private_54); }

    harness::Fake* sfx = nullptr;
};

TEST_F(PlayerWeaponsTest, HeldFireRepeatsAfterTheIntervalAndANewDirectionFiresAtOnce) {
    EXPECT_EQ(fire({.held = fire_right}).size(), 3u);
    EXPECT_EQ(s32(record + player_record::fire_direction), 5);
    EXPECT_EQ(s32(record + player_record::last_shot_time), static_cast<std::int32_t>(clock_now()));
    // The interval itself is still too soon: with 100 units the held direction fires again only at
    // 101.
    advance(shot_intervals[0]);
    EXPECT_TRUE(fire({.held = fire_right}).empty()) << "within the interval";
    advance(1);
    EXPECT_EQ(fire({.held = fire_right}).size(), 3u) << "interval + 1";
    // Up is fired one unit after the burst to the right, far inside the interval, because the
    // direction changed.
    advance(1);
    EXPECT_EQ(fire({.held = fire_up}).size(), 3u) << "a new direction";
    advance(1);
    // Without an aim the remembered direction is cleared. Up was also the last direction fired, so
    // without this the shot below would be a repeat inside the interval and would be refused.
    EXPECT_TRUE(fire({}).empty());
    EXPECT_EQ(s32(record + player_record::fire_direction), players::direction_none);
    EXPECT_EQ(s32(players::aim_angle_word), -1);
    advance(1);
    EXPECT_EQ(fire({.held = fire_up}).size(), 3u) << "after no aim any direction fires at once";
}

// Weapon k lasts the count of its class-7 definition: the trigger that
// passes it still fires weapon k, then the basic weapon comes back.
TEST_F(PlayerWeaponsTest, TheTriggerPastTheWeaponsCountStillFiresItThenTheBasicWeaponIsBack) {
    // The count starts at 49 of 50. The first trigger makes it 50 and keeps the weapon; the second
    // makes it 51, passes the limit and sets the kind to -1, yet still fires nine shots.
    image.word(record + player_record::weapon_kind, 1).word(record + player_record::weapon_shots, weapon_shot_limit - 1);
    EXPECT_EQ(fire({.held = fire_right}).size(), 9u);
    EXPECT_EQ(s32(record + player_record::weapon_kind), 1);
    advance(1);
    // The direction changes from trigger to trigger so that each fires at once, with no need to
    // wait out the interval.
    EXPECT_EQ(fire({.held = fire_up}).size(), 9u);
    EXPECT_EQ(s32(record + player_record::weapon_shots), weapon_shot_limit + 1);
    EXPECT_EQ(s32(record + player_record::weapon_kind), -1);
    advance(1);
    EXPECT_EQ(fire({.held = fire_right}).size(), 3u);
    EXPECT_EQ(s32(record + player_record::weapon_shots), weapon_shot_limit + 1) << "the basic weapon is not counted";
    // The trigger that used up the weapon still plays cue 101; cue 6 comes with the next one, from
    // the basic weapon.
    EXPECT_EQ(cues(), (std::vector<std::int32_t> {101, 101, 6}));
}

// A burst: target speeds v, 6v/7, 5v/7, all starting at rest, the second
// and third flagged 0x100, from 350 below the player, led by a frame of its
// motion.
TEST_F(PlayerWeaponsTest, ABurstHasThreeTargetSpeedsAndStartsAtRest) {
    image.word(player + object_record::pos_x, 1000).word(player + object_record::pos_y, 2000);
    // Moving right while firing down separates the two directions: the lead must show on x alone
    // and the shots' velocity on y alone.
    const std::vector<std::uint32_t> burst = fire({.held = controllers::game_right | fire_down});
    ASSERT_EQ(burst.size(), 3u);
    const std::int32_t v = shot_speeds[0];
    // With v = 70 the targets are 70, 60 and 50. Multiplying before dividing keeps the integer
    // results exact.
    const std::int32_t expected_speeds[] = {v, v * 6 / 7, v * 5 / 7};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::uint32_t shot = burst[i];
        EXPECT_EQ(image.read_byte(shot + object_record::object_class), class_player_shot);
        EXPECT_EQ(target_speed(shot), expected_speeds[i]);
        EXPECT_EQ(s32(shot + object_record::speed), 1);
        // At speed 1 the velocity is the bare direction: angle 1024 gives 0 on x and 1 on y.
        EXPECT_EQ(s32(shot + object_record::vel_x), trig(fixed_cos, 1024) / 4096);
        EXPECT_EQ(s32(shot + object_record::vel_y), trig(fixed_sin, 1024) / 4096);
        EXPECT_EQ(heading(shot), 1024);
        EXPECT_EQ(rendered(shot).rot_y, 1024);
        EXPECT_EQ(flags(shot), i == 0 ? 0x1000u : 0x1100u);
        // The lead is the player's speed times the frame time, 100 * 20 = 2000, so the shots start
        // at x 3000. On y the player does not move and there is no lead.
        EXPECT_EQ(s32(shot + object_record::pos_x), 1000 + player_speed * static_cast<std::int32_t>(frame_time));
        EXPECT_EQ(s32(shot + object_record::pos_y), 2000);
        EXPECT_EQ(s32(shot + object_record::pos_z), players::hover_height - 350);
        // The parent is the player's record, not the player's object.
        EXPECT_EQ(image.read_word(shot + object_record::parent), record);
    }
    // One cue for the burst, not one for each shot.
    EXPECT_EQ(cues(), (std::vector<std::int32_t> {6}));
}

TEST_F(PlayerWeaponsTest, EachWeaponFiresItsPattern) {
    // Weapon 0 adds a burst half a turn behind the aim, weapon 1 one on each side at 512 units, an
    // eighth of a turn. Weapon 2 has the side bursts plus a single type 3 shot behind. A number
    // with no pattern of its own, such as 7, fires like the basic weapon.
    const struct {
        std::int32_t weapon;
        std::vector<std::uint32_t> types;
        std::vector<std::int32_t> headings; // aim down: 1024
        std::vector<std::int32_t> cues;
    } cases[] = {
        {-1, {0, 0, 0}, {1024, 1024, 1024}, {6}},
        {7, {0, 0, 0}, {1024, 1024, 1024}, {6}},
        {0, {0, 0, 0, 0, 0, 0}, {1024, 1024, 1024, 3072, 3072, 3072}, {100}},
        {1, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {1024, 1024, 1024, 1536, 1536, 1536, 512, 512, 512}, {101}},
        {2, {0, 0, 0, 3, 0, 0, 0, 0, 0, 0}, {1024, 1024, 1024, 3072, 1536, 1536, 1536, 512, 512, 512}, {102}},
        {3, {1, 1}, {1024, 1024}, {105}},
        {4, {2}, {1024}, {105}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.weapon);
        // Clears the pool so that no earlier shots are left in it. That frees the player's object
        // as well, so the player has to be placed again before anything is fired.
        call(objects_mark_all_free);
        player = players->place(arena(), 0, {0, 0});
        image.word(record + player_record::weapon_kind, static_cast<std::uint32_t>(k.weapon));
        // The direction is the same in each round, so the clock has to pass the longest repeat
        // interval, 300.
        advance(1000);
        const std::vector<std::int32_t> earlier = cues();
        const std::vector<std::uint32_t> made = fire({.held = fire_down});
        std::vector<std::uint32_t> types;
        std::vector<std::int32_t> headings;
        for (const std::uint32_t shot : made) {
            // A shot does not carry its type directly: the word in the object leads to its
            // definition, whose index byte is the type.
            types.push_back(image.read_byte(image.read_word(shot + object_record::definition) + definitions::record::index));
            headings.push_back(heading(shot));
        }
        EXPECT_EQ(types, k.types);
        EXPECT_EQ(headings, k.headings);
        const std::vector<std::int32_t> all = cues();
        EXPECT_EQ(std::vector<std::int32_t>(all.begin() + static_cast<std::ptrdiff_t>(earlier.size()), all.end()), k.cues);
        for (const std::uint32_t shot : made) {
            // With the aim at 1024 only the shots at 3072 fall here; the side bursts at 1536 and
            // 512 do not. The player stands at y 0, so the offset shows as -100.
            if (heading(shot) >= 2049) {
                EXPECT_EQ(s32(shot + object_record::pos_y), -100) << "shots aimed backwards start 100 lower on y";
            }
        }
    }
}

TEST_F(PlayerWeaponsTest, Weapon2sBackwardShotRestsAndWeapons3And4AreSingleShots) {
    image.word(record + player_record::weapon_kind, 2);
    const std::vector<std::uint32_t> spread = fire({.held = fire_right});
    ASSERT_EQ(spread.size(), 10u);
    // The backward shot comes fourth, straight after the forward burst. Fired to the right, its
    // heading is 0 + 2048.
    const std::uint32_t backward = spread[3];
    EXPECT_EQ(heading(backward), 2048);
    // Type 3 is defined with speed 10, but this shot neither moves nor has a speed to reach: it
    // stays where it was dropped.
    EXPECT_EQ(s32(backward + object_record::speed), 0);
    EXPECT_EQ(target_speed(backward), 0);
    EXPECT_EQ(s32(backward + object_record::vel_x), 0);
    EXPECT_EQ(flags(backward), 0x1000u);

    advance(1000);
    image.word(record + player_record::weapon_kind, 4);
    const std::vector<std::uint32_t> slowing = fire({.held = fire_up});
    ASSERT_EQ(slowing.size(), 1u);
    EXPECT_EQ(target_speed(slowing[0]), shot_speeds[2]);
    // Unlike a burst's shots, this one has its full speed, 90, from the first frame.
    EXPECT_EQ(s32(slowing[0] + object_record::speed), shot_speeds[2]);
    EXPECT_EQ(image.read_word(slowing[0] + object_record::draw_routine), address_of::draw_object_sprite);
    EXPECT_EQ(s32(slowing[0] + object_record::pos_z), players::hover_height - 350);
}

// Weapon 3: the heavy shot inherits the player's motion; the second starts
// half a frame of the first's flight further on.
TEST_F(PlayerWeaponsTest, Weapon3sSecondShotStartsHalfAFrameOfTheFirstsFlightAhead) {
    image.word(record + player_record::weapon_kind, 3);
    // Moving down while firing right keeps the shot's own speed on x and the player's motion on y.
    const std::vector<std::uint32_t> pair = fire({.held = controllers::game_down | fire_right});
    ASSERT_EQ(pair.size(), 2u);
    const std::int32_t lead = player_speed * static_cast<std::int32_t>(frame_time);
    // 80 * 4096 / 4096 = 80, since the cosine at angle 0 is one.
    const std::int32_t vx = shot_speeds[1] * trig(fixed_cos, 0) / 4096;
    for (const std::uint32_t shot : pair) {
        EXPECT_EQ(s32(shot + object_record::vel_x), vx);
        EXPECT_EQ(s32(shot + object_record::vel_y), player_speed) << "the player's motion";
        EXPECT_EQ(s32(shot + object_record::pos_z), -2500);
        // The target speed is the definition's 80; the player's motion goes into the velocity
        // only.
        EXPECT_EQ(target_speed(shot), shot_speeds[1]);
        EXPECT_EQ(image.read_word(shot + object_record::draw_routine), address_of::draw_object_sprite);
    }
    EXPECT_EQ(s32(pair[0] + object_record::pos_y), lead);
    // Half a frame of flight is 80 * 20 / 2 = 800 on x. On y the inherited motion adds 100 * 20 /
    // 2 = 1000 to the lead of 2000, which makes 3000.
    EXPECT_EQ(s32(pair[1] + object_record::pos_x), vx * static_cast<std::int32_t>(frame_time) / 2);
    EXPECT_EQ(s32(pair[1] + object_record::pos_y), player_speed * static_cast<std::int32_t>(frame_time) / 2 + lead);
    EXPECT_EQ(cues(), (std::vector<std::int32_t> {105}));
}

// When the pool refuses the first heavy shot there is no flight to read:
// the second starts at the player, as behind a first shot at rest.
TEST_F(PlayerWeaponsTest, Weapon3sSecondShotStartsAtThePlayerWhenTheFirstWasRefused) {
    image.word(record + player_record::weapon_kind, 3);
    // Away from the origin, so that a start at the player cannot be mistaken for a start at zero.
    // No movement is held, hence no lead either.
    image.word(player + object_record::pos_x, 3000).word(player + object_record::pos_y, -4000);
    int creations = 0;
    // Only the first creation is refused, with -1; later ones go on to the harness. The player
    // already has its instance, so the first request comes from the first heavy shot.
    fake_neighbour(address_of::instance_create).instead([&](std::uint8_t*, cpu_context* ctx) {
        const std::int32_t n = ++creations == 1
            ? -1
            : harness::render_instances().create(static_cast<std::int32_t>(talvex::a0(ctx)), static_cast<std::int32_t>(talvex::a1(ctx)), talvex::a2(ctx), talvex::a3(ctx));
        talvex::ret_s32(ctx, n);
    });
    const std::vector<std::uint32_t> made = fire({.held = fire_right});
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(s32(made[0] + object_record::pos_x), 3000);
    EXPECT_EQ(s32(made[0] + object_record::pos_y), -4000);
}

TEST_F(PlayerWeaponsTest, AimSourcesInPlay) {
    // A bit for each pad: both are connected, so the second pad's stick can be read as an aim.
    players->connected_pads(0b11);
    // Order of preference: the aiming stick, then the fire buttons, then the second pad. The cases
    // sit on both sides of the dead zones, 10 and 11 for the aiming stick, 15 and 16 for the
    // second pad. A stick pushed down has a negative y, which is why -40 aims at 1024.
    const struct {
        const char* name;
        PadInput input;
        std::int32_t angle; // -1: no aim
    } cases[] = {
        {"fire buttons", {.held = fire_up | controllers::game_second_left}, 2560},
        {"opposite fire buttons cancel", {.held = fire_up | fire_down}, -1},
        {"aiming stick from 11", {.stick_x = 11, .stick_aims = true}, 0},
        {"aiming stick below 11 falls back to the buttons", {.held = fire_down, .stick_x = 10, .stick_aims = true}, 1024},
        {"the aiming stick wins over the buttons", {.held = fire_down, .stick_y = -40, .stick_aims = true}, 1024},
        {"second pad's stick from 16", {.second_x = -16}, 2048},
        {"second pad's stick below 16", {.second_x = 15, .second_y = -15}, -1},
        {"the buttons win over the second pad", {.held = fire_right, .second_x = -40}, 0},
        {"a moving stick does not aim", {.stick_x = 80}, -1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        advance(1000);
        players->hold(0, k.input);
        update();
        EXPECT_EQ(s32(players::aim_angle_word), k.angle);
    }
}

TEST_F(PlayerWeaponsTest, InTheFirstPersonViewTheAimIsTakenFromTheFacing) {
    players->first_person(true);
    // Fire right is angle 0, so the expected 1324 is the facing plus a quarter turn: 300 + 0 +
    // 1024.
    image.half(player + object_record::heading, 300);
    const std::vector<std::uint32_t> burst = fire({.held = fire_right});
    ASSERT_EQ(burst.size(), 3u);
    EXPECT_EQ(heading(burst[0]), 1324);
    EXPECT_EQ(s32(players::aim_angle_word), 1324);
    // The sum 4324 passes a full turn and wraps to 228. With the view off, the angle comes back
    // unchanged.
    EXPECT_EQ(call(aim_relative_to_facing, Args().arg(player).arg(3000)).v0(), (300 + 3000 + 1024) & 0xFFF);
    players->first_person(false);
    EXPECT_EQ(call(aim_relative_to_facing, Args().arg(player).arg(3000)).v0(), 3000);
}

// In attract mode the pilot's target within range is fired at along one of
// eight directions; beyond it the pilot fires where it goes. The real pilot
// runs: nothing is near and the wave has no round, so it circles the arena,
// at raw time 0 heading for the point 24000 units along +y.
TEST_F(PlayerWeaponsTest, TheAttractModeAimsAtATargetWithinRange) {
    image.word(flow::game_state_words::state, flow::state_demo);
    image.word(waves::wave_record::field(waves::wave_record::round_index), 0xFFFFFFFFu);
    image.word(clock::now_word, 0);
    image.word(player + object_record::pos_x, 0).word(player + object_record::pos_y, 0);
    definitions.ensure(class_enemy, 0);
    const std::uint32_t enemy = arena().place(class_enemy, 0, {3000, 3100});
    // No button is held: the shots come from the pilot that plays in attract mode.
    const std::vector<std::uint32_t> burst = fire({});
    ASSERT_EQ(burst.size(), 3u);
    // Adding half a step and masking rounds to the nearest of eight directions, 512 apart. The
    // angle to the enemy is about 523; 523 + 256 = 779, and the mask leaves 512.
    const std::int32_t a = (atan2(3100, 3000) + 256) & 0xE00;
    EXPECT_EQ(a, 512);
    // The stored aim is worked out again from the direction's sine and cosine, so the expected
    // value takes the same way round and shares its rounding.
    EXPECT_EQ(s32(players::aim_angle_word), atan2(trig(fixed_sin, 512), trig(fixed_cos, 512)));
    EXPECT_EQ(s32(player + object_record::vel_x), 0) << "the pilot circles: heading 1024";
    EXPECT_GT(s32(player + object_record::vel_y), 0) << "the pilot circles: heading 1024";

    // 1406 steps of 32 away: out of range, the aim is the pilot's velocity.
    image.word(enemy + object_record::pos_x, 1406 * 32).word(enemy + object_record::pos_y, 0);
    advance(1000);
    fire({});
    // The enemy now lies straight along +x, which would give angle 0. 1024 shows that the aim
    // follows the pilot's way along +y instead.
    EXPECT_EQ(s32(players::aim_angle_word), 1024);
}

} // namespace
