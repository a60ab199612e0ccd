// Every pair of the collision table whose routine is a contact of the player
// character, the props, the creatures, the enemy shots, the boss or the
// enemies among themselves, met in a played wave (the fixture:
// harness/wave_play.h). Two players play at once; the arena's posts and
// barrier come from its layout. Player 1 walks by its pad input from one
// object to the next: every pick-up type, the tokens of the collected
// sequence, a teleport pad, the other player, the props that push, box in
// and hurt, an enemy shot, enemies and the boss, and at last a warp. The
// pairs without the player are laid out away from its walk. A pass-through
// counter at each routine's address sees every call the pass makes through
// the table and checks the call's effect on that frame. Every frame: the
// fixture's invariants, the token tallies equal to the live tokens of each
// type, the token bonus in {0, 1000 ... 5000}, the sequence progress at most
// 3, the latch count equal to the latched enemies, no teleport within 500
// units of the last departure and a block never moved.
#include "harness/render_instances.h"
#include "harness/wave_play.h"

#include "translated/game/arena_layout.h"

#include <array>
#include <cstdio>
#include <string>

namespace {

using namespace harness::wave_play;
namespace layout = arena_layout;

// The objects the test places do nothing of their own: the stand-in behaviour.
constexpr std::uint32_t still_behaviour = 0x80400300u;
constexpr std::uint32_t layout_frames = 0x80600600u;
constexpr std::uint32_t removed = 0x20;
constexpr std::uint32_t enemy_turn_flag = 0x2;
constexpr std::uint8_t token_split_animation = 3;
constexpr std::uint8_t departing_animation = 7;
constexpr std::uint8_t latching_animation = 6;
constexpr std::uint8_t latched_animation = 3;
constexpr std::uint32_t latcher_type = 33;
constexpr std::uint32_t pickup_types = 16;
constexpr std::int16_t placed_health = 300;
constexpr std::int16_t small_radius_source = 8; // 250 units: room for a row of them
constexpr std::int16_t placed_radius_source = 30;
constexpr std::int32_t arrive_within = 150;  // the walk's goal is reached this close
constexpr std::int32_t teleport_pause = 500; // no new teleport this soon after a departure
constexpr int walk_bound = 400;              // frames to walk to an object and meet it
constexpr std::uint32_t token_sequence[3] = {1, 2, 3};
// The enemy types of the wave: a pile of them shoves itself apart.
constexpr std::uint32_t enemy_types[] = {2, 3, 5, 6, 7, 8, 17, 18, 19, 20, 25, 26, 27, 28, latcher_type};

struct MetPair {
    const char* name;
    std::uint32_t address;
    translated_func* routine;
};

struct Point {
    std::int32_t x, y;
};

class CollisionPairsWaveTest : public WavePlay {
protected:
    struct Snapshot {
        std::int32_t x, y;
        std::int16_t health;
        std::uint8_t animation;
        std::uint8_t remove;
    };
    void describe_wave(harness::WaveBuilder& w) override {
        // Two enemies in a corner that stand still keep the wave running.
        w.group_at(class_enemy, 1, waves::kind_timed, 100, 1, 18).group_at(class_enemy, 1, waves::kind_timed, 100, 1, 16);
        // Posts at rows 2 and 4 of column 6, a barrier between them.
        w.arena_layout(0, 100, 50);
    }
    void define_enemies() override {
        definitions.define(class_enemy, 1, address_of::behaviour_idle_spare).score(10).health(placed_health).radius_source(30);
        for (const std::uint32_t type : enemy_types) {
            still(class_enemy, type).score(50).health(placed_health);
        }
        for (const std::uint32_t type : {8u, 9u, 11u, 12u, 14u, 15u}) {
            still(class_prop, type);
        }
        for (const std::uint32_t index : {layout::post_index, layout::barrier_index}) {
            definitions.define(class_prop, index, still_behaviour)
                .radius_source(placed_radius_source)
                .animation(0)
                .animation(1)
                .animation(6);
        }
        for (std::uint32_t type = 0; type < 4; ++type) {
            still(class_creature, type).score(100).radius_source(small_radius_source);
        }
        still(class_creature, 4); // the chaser a split token of type 0 becomes
        for (const std::uint32_t type : {1u, 7u, 8u}) {
            still(class_enemy_shot, type);
        }
        for (std::uint32_t type = 0; type < pickup_types; ++type) {
            still(class_pickup, type).radius_source(small_radius_source);
        }
        still(class_companion, collisions::companion_pickup_index);
        still(class_boss, 0).health(placed_health);
        image.word(collisions::height_threshold_word, 1000).word(collisions::bonus_popup_offset_word, 300);
        for (const std::uint32_t n : {9u, collisions::bonus_popup_index, collisions::swallow_effect_index, collisions::shot_burst_index,
                 collisions::oriented_effect_index, collisions::deflection_spark_index, 35u, 129u, 143u}) {
            definitions.define(class_effect, n, address_of::class9_behaviour);
        }
        definitions.define(class_prop, collisions::enemy_leftover_prop_index, still_behaviour);

        // The arena layout: one frame, posts at rows 2 and 4 of column 6
        // and the barrier standing between them throughout.
        image.word(layout::layout_table, layout_frames).word(layout::layout_table + 4, 1);
        for (std::uint32_t c = 0; c < layout::frame_size; ++c) {
            image.byte(layout_frames + c, layout::cell_empty);
        }
        image.byte(layout_frames + 9 * 2 + 6, layout::cell_post)
            .byte(layout_frames + 9 * 4 + 6, layout::cell_post)
            .byte(layout_frames + 9 * 3 + 6, layout::cell_vertical);
        image.string(layout::post_off_grid_format, "post off the grid").string(layout::barrier_off_grid_format, "barrier off the grid");

        // Tokens collected in the order 1, 2, 3 complete the sequence.
        for (std::uint32_t k = 0; k < 3; ++k) {
            image.word(collisions::token_sequence_table + 4 * k, token_sequence[k]);
        }
        // Every warp steps one wave up; the wave after this one can be chosen.
        for (std::uint32_t e = 0; e < 4; ++e) {
            image.half(collisions::warp_table + collisions::warp_entry_size * e, 1)
                .half(collisions::warp_table + collisions::warp_entry_size * e + 2, 1);
        }
        image.word(waves::selection_table + 4, 1).word(definitions::definition_list_length, 4);
        image.word(objects::companion_health_boost_word, 1);
    }
    harness::Definition still(std::uint8_t cls, std::uint32_t type) {
        harness::Definition d = definitions.define(cls, type, still_behaviour).radius_source(placed_radius_source);
        for (std::uint32_t n = 1; n <= 9; ++n) {
            d.animation(n);
        }
        return d;
    }

    void SetUp() override {
        WavePlay::SetUp();
        players->game(2, flow::play_mode_simultaneous).connected_pads(0b0101);
        fake_indirect(still_behaviour, [](std::uint8_t*, cpu_context*) {});
        // Player 1 walks to its goal; it never fires.
        input = [this] { return walk(); };
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            fake_indirect(pairs[i].address, [this, i](std::uint8_t* rdram, cpu_context* ctx) { pass_through(i, rdram, ctx); });
        }
    }

    harness::PadInput walk() {
        const std::uint32_t p = player_object();
        harness::PadInput in;
        if (p == 0 || !goal) {
            return in;
        }
        const std::int32_t dx = goal->x - s32(p + object_record::pos_x);
        const std::int32_t dy = goal->y - s32(p + object_record::pos_y);
        if (std::abs(dx) > arrive_within) {
            in.held |= dx < 0 ? controllers::game_left : controllers::game_right;
        }
        if (std::abs(dy) > arrive_within) {
            in.held |= dy < 0 ? controllers::game_up : controllers::game_down;
        }
        return in;
    }

    // The player record's words a pick-up or token changes.
    struct Record {
        std::int32_t score, weapon, shots, lives, speed, slot_a, slot_b;
        std::uint8_t letters;
        std::uint32_t companion;
    };
    Record record() const {
        const std::uint32_t r = player_record::at(0);
        return {s32(r + player_record::score), s32(r + player_record::weapon_kind), s32(r + player_record::weapon_shots),
            s32(r + player_record::lives) + image.read_byte(r + player_record::pending_lives), s32(r + player_record::speed_bonus),
            s32(r + player_record::item_slot_a), s32(r + player_record::item_slot_b), image.read_byte(r + player_record::letter_bits),
            image.read_word(r + player_record::companion_object)};
    }

    // The counter at a routine's address: the parties before, the real
    // routine, then the effect the test expects of this pair.
    void pass_through(std::size_t i, std::uint8_t* rdram, cpu_context* ctx) {
        const std::uint32_t a = talvex::a0(ctx), b = talvex::a1(ctx);
        const Snapshot sa = snap(a), sb = snap(b);
        const Record rb = record();
        const std::int16_t tally_before = s16(class3_live_count(type_of(b)));
        const std::int32_t latches_before = s32(b + players::latch_count);
        const std::int16_t props_before = s16(class1_live_count(type_of(a)));
        if (i == 0) {
            piled.insert(type_of(a));
            piled.insert(type_of(b));
        }
        pairs[i].routine(rdram, ctx);
        const std::uint32_t result = static_cast<std::uint32_t>(ctx->r[talvex::r_v0]);
        ++met[i];
        if (staged.count(a) == 0 && staged.count(b) == 0) {
            return;
        }
        const Snapshot na = snap(a), nb = snap(b);
        const Record ra = record();
        const std::int32_t bonus = s32(game_record::field(collisions::token_bonus));
        bool effect = false;
        switch (i) {
        case 0: // enemies shove each other apart
        case 9: // the two players push each other apart
            effect = distance(na, nb) > distance(sa, sb);
            break;
        case 1: // a pad pushes the enemy out and turns it; a post pushes it
            effect = type_of(b) == layout::post_index ? (na.x != sa.x || na.y != sa.y)
                                                      : (image.read_word(a + object_record::flags) & enemy_turn_flag) != 0;
            break;
        case 2: // the enemy hurts the player; a latcher latches on
            effect = type_of(a) == latcher_type ? s32(b + players::latch_count) == latches_before + 1 && nb.health == sb.health
                                                : nb.health < sb.health;
            break;
        case 11: // the enemy shot hurts the player and goes
            effect = nb.health < sb.health && result == removed;
            break;
        case 3: // the beam seizes the token
            effect = nb.animation != 0;
            break;
        case 4: // enemies and enemy shots pass through each other
            effect = result == 0 && na.health == sa.health && nb.health == sb.health;
            break;
        case 5: // the boss never moves; the enemy takes the whole push
            effect = nb.x == sb.x && nb.y == sb.y && distance(na, nb) > distance(sa, sb);
            break;
        case 6:
            effect = prop_effect(a, s16(class1_live_count(type_of(a))) == props_before - 1, sb, nb);
            if (effect) {
                props_met.insert(type_of(a));
            }
            break;
        case 7: // a prop pushes the token off and turns it
            effect = (image.read_word(b + object_record::flags) & enemy_turn_flag) != 0;
            break;
        case 8: // a type-7 shot wrecks the prop and is spent
            effect = result == removed && (na.animation != sa.animation || na.remove != 0);
            break;
        case 10: { // the token is paid (twice as it completes the sequence), its tally lowered
            const bool completes = s32(players::token_progress_word) == collisions::token_sequence_length &&
                image.read_word(collisions::token_sequence_table + 8) == type_of(b);
            effect = result == removed && ra.score - rb.score == (completes ? 2 : 1) * bonus &&
                s16(class3_live_count(type_of(b))) == tally_before - 1;
            if (effect) {
                tokens_met.insert(type_of(b));
            }
            break;
        }
        case 12:
            effect = pickup_effect(type_of(b), rb, ra, nb, sb);
            if (effect) {
                pickups_met.insert(type_of(b));
            }
            break;
        case 13: // the boss pushes the player off and hurts it
            effect = na.health < sa.health && nb.x == sb.x;
            break;
        case 14: // a type-8 shot splits the token
            effect = na.animation == token_split_animation;
            break;
        default:
            break;
        }
        if (effect) {
            effected[i] = driver->frames() + 1;
        }
    }
    // What a prop does to the player who walks into it (the player before
    // and after; whether the prop's tally was lowered).
    bool prop_effect(std::uint32_t prop, bool knocked_out, const Snapshot& sb, const Snapshot& nb) {
        const std::uint32_t r = player_record::at(0);
        switch (type_of(prop)) {
        case 8: // off to the other pad
            return image.read_word(r + collisions::player_teleport_pad) == pads[1] && nb.animation == departing_animation;
        case 9: // the wave is cleared with one wave to jump
            return s32(state_words::play_substate) == flow::play_wave_cleared && s32(game_record::field(game_record::jump_count)) == 1 &&
                s32(game_record::field(game_record::jump_target)) == 1;
        case 11:
        case 12:
        case layout::barrier_index: // the props that hurt, knocked out
            return nb.health < sb.health && knocked_out;
        case 14:
        case 15: // a block or bumper stays; the player takes the push
            return blocks.count(prop) != 0 && (nb.x != sb.x || nb.y != sb.y);
        default:
            return false;
        }
    }
    // What a pick-up of type t does to the player's record (before rb, after
    // ra) and to itself (before sp, after np).
    static bool pickup_effect(std::uint32_t t, const Record& rb, const Record& ra, const Snapshot& np, const Snapshot& sp) {
        const bool collected = np.animation == 3 && sp.animation != 3;
        if (t <= 4) {
            return ra.weapon == static_cast<std::int32_t>(t) && ra.shots == 0 && collected;
        }
        switch (t) {
        case 5:
            return ra.lives == rb.lives + 1;
        case 6:
            return rb.companion == 0 && ra.companion != 0;
        case 7:
            return ra.speed == rb.speed + 1 && collected;
        case 8:
            return ra.slot_a == 8 && rb.slot_a == 0 && collected;
        case 9:
            return ra.slot_b == 9 && rb.slot_b == 0 && collected;
        case 10: // both slots full: nothing taken, the pick-up gone all the same
            return ra.slot_a == 8 && ra.slot_b == 9 && collected;
        default:
            return ra.letters == (rb.letters | (1u << (t - 11))) && ra.letters != rb.letters && collected;
        }
    }

    Snapshot snap(std::uint32_t o) const {
        return {s32(o + object_record::pos_x), s32(o + object_record::pos_y), s16(o + object_record::health),
            image.read_byte(o + object_record::animation), image.read_byte(o + object_record::remove)};
    }
    static std::int64_t distance(const Snapshot& a, const Snapshot& b) {
        const std::int64_t dx = a.x - b.x, dy = a.y - b.y;
        return dx * dx + dy * dy;
    }

    // Places an object of the test's definitions at a point of the arena.
    std::uint32_t put(std::uint8_t cls, std::uint32_t type, Point at) {
        const std::uint32_t o = arena().place(cls, type, {at.x, at.y, s32(player_object() + object_record::pos_z)});
        image.half(o + object_record::health, static_cast<std::uint16_t>(placed_health));
        // Counted as the spawns count them.
        for (const auto& [counted, tally] : {std::pair {class_enemy, class0_live_count(type)},
                 std::pair {class_prop, class1_live_count(type)}, std::pair {class_creature, class3_live_count(type)}}) {
            if (cls == counted) {
                image.half(tally, static_cast<std::uint16_t>(s16(tally) + 1));
            }
        }
        if (cls == class_pickup && type < 11) {
            image.half(waves::class7_live_count(type), static_cast<std::uint16_t>(s16(waves::class7_live_count(type)) + 1));
        }
        staged.insert(o);
        passing.push_back({o, cls, type});
        if (cls == class_prop && (type == 14 || type == 15)) {
            blocks[o] = at;
        }
        return o;
    }
    // The objects of the pairs met so far leave the arena (their tallies
    // lowered as a kill lowers them), so that they meet no more.
    void take_away() {
        for (const auto& [o, cls, type] : passing) {
            if (image.read_byte(o + object_record::object_class) != cls || image.read_byte(o + object_record::remove) != 0) {
                continue;
            }
            image.byte(o + object_record::remove, remove_now);
            for (const auto& [counted, tally] : {std::pair {class_enemy, class0_live_count(type)},
                     std::pair {class_prop, class1_live_count(type)}, std::pair {class_creature, class3_live_count(type)}}) {
                if (cls == counted) {
                    image.half(tally, static_cast<std::uint16_t>(s16(tally) - 1));
                }
            }
        }
        passing.clear();
    }
    Point at(std::uint32_t o) const { return {s32(o + object_record::pos_x), s32(o + object_record::pos_y)}; }
    // Frames until the pair's routine has been met with its effect.
    void meet(std::size_t i, const std::function<bool()>& done, const char* what) {
        EXPECT_TRUE(run_until(done, walk_bound)) << pairs[i].name << ": " << what << " met with its effect";
    }
    void meet(std::size_t i) {
        meet(
            i, [&] { return effected[i] != 0; }, "");
        effected[i] = 0;
        ++effects[i];
    }
    // The player walks to the object until the pair is met with its effect.
    void walk_to(std::uint32_t o, std::size_t i) {
        goal = at(o);
        staged.insert(o);
        effected[i] = 0;
        meet(i);
        goal.reset();
    }
    // The player walks to a point of the arena.
    void go(Point to) {
        goal = to;
        EXPECT_TRUE(run_until(
            [&] {
                const Point p = at(player_object());
                return std::abs(p.x - to.x) <= arrive_within && std::abs(p.y - to.y) <= arrive_within;
            },
            walk_bound))
            << "the player walks to " << to.x << ", " << to.y;
        goal.reset();
    }
    // Before a hurting contact: the spell after the last hit is over.
    void fresh() {
        EXPECT_TRUE(run_until([&] { return (image.read_word(player_object() + object_record::flags) & hurt_spell_flag) == 0; }, walk_bound))
            << "the player recovers from its last hit; frame " << driver->frames();
    }
    std::uint32_t find(std::uint8_t cls, std::uint32_t type) {
        for (const std::uint32_t o : arena().listed()) {
            if (image.read_byte(o + object_record::object_class) == cls && type_of(o) == type) {
                return o;
            }
        }
        return 0;
    }

    void check_frame(int f) override {
        std::map<std::uint8_t, int> tokens;
        int latched = 0;
        for (const std::uint32_t o : arena().listed()) {
            const std::uint8_t cls = image.read_byte(o + object_record::object_class);
            if (cls == class_creature && image.read_byte(o + object_record::remove) == 0 && type_of(o) < 4) {
                ++tokens[type_of(o)];
            }
            const std::uint8_t animation = image.read_byte(o + object_record::animation);
            if (cls == class_enemy && type_of(o) == latcher_type && (animation == latching_animation || animation == latched_animation)) {
                ++latched;
            }
        }
        for (std::uint8_t t = 0; t < 4; ++t) {
            ASSERT_EQ(s16(class3_live_count(t)), tokens[t])
                << "the tally of token type " << int(t) << " counts its live tokens; frame " << f;
        }
        for (const auto& [o, placed] : blocks) {
            if (image.read_byte(o + object_record::object_class) != class_prop) {
                continue; // its slot went to another object
            }
            ASSERT_EQ(s32(o + object_record::pos_x), placed.x) << "a block never moves; frame " << f;
            ASSERT_EQ(s32(o + object_record::pos_y), placed.y) << "a block never moves; frame " << f;
        }
        const std::int32_t bonus = s32(game_record::field(collisions::token_bonus));
        ASSERT_TRUE(bonus == 0 || (bonus >= 1000 && bonus <= 5000 && bonus % 1000 == 0)) << bonus << ", frame " << f;
        ASSERT_LE(s32(players::token_progress_word), collisions::token_sequence_length) << "frame " << f;
        const std::uint32_t p = player_object();
        if (p != 0) {
            ASSERT_EQ(s32(p + players::latch_count), latched) << "the latch count counts the latched enemies; frame " << f;
        }
        const std::uint32_t r = player_record::at(0);
        const std::uint32_t pad = image.read_word(r + collisions::player_teleport_pad);
        if (pad != last_pad && pad != 0) {
            const std::int32_t now = s32(clock::game_time);
            ASSERT_TRUE(!last_departure || now - *last_departure > teleport_pause) << "a teleport too soon; frame " << f;
            last_departure = now;
        }
        last_pad = pad;
    }

    static constexpr std::uint32_t hurt_spell_flag = players::flag_invulnerable;

    std::array<MetPair, 15> pairs {{
        {"enemy-enemy", address_of::collide_class0_class0, collide_class0_class0},
        {"enemy-prop", address_of::collide_class0_class1, collide_class0_class1},
        {"enemy-player", address_of::collide_class0_class2, collide_class0_class2},
        {"enemy-creature", address_of::collide_class0_class3, collide_class0_class3},
        {"enemy-enemy shot", address_of::collide_class0_class5, collide_class0_class5},
        {"enemy-boss", address_of::collide_class0_class8, collide_class0_class8},
        {"prop-player", address_of::collide_class1_class2, collide_class1_class2},
        {"prop-creature", address_of::collide_class1_class3, collide_class1_class3},
        {"prop-enemy shot", address_of::collide_class1_class5, collide_class1_class5},
        {"player-player", address_of::collide_class2_class2, collide_class2_class2},
        {"player-creature", address_of::collide_class2_class3, collide_class2_class3},
        {"player-enemy shot", address_of::collide_class2_class5, collide_class2_class5},
        {"player-pick-up", address_of::collide_class2_class7, collide_class2_class7},
        {"player-boss", address_of::collide_class2_class8, collide_class2_class8},
        {"creature-enemy shot", address_of::collide_class3_class5, collide_class3_class5},
    }};
    std::array<int, 15> met {};
    std::array<int, 15> effected {};
    std::array<int, 15> effects {};
    std::set<std::uint32_t> staged;
    std::set<std::uint32_t> piled, props_met, tokens_met, pickups_met;
    std::map<std::uint32_t, Point> blocks; // where each block was placed
    std::array<std::uint32_t, 2> pads {};
    std::optional<Point> goal;
    struct Placed {
        std::uint32_t object;
        std::uint8_t cls;
        std::uint32_t type;
    };
    std::vector<Placed> passing; // placed objects that leave once their pair is met
    std::uint32_t last_pad = 0;
    std::optional<std::int32_t> last_departure;
};

TEST_F(CollisionPairsWaveTest, EveryCollisionPairIsMetInAPlayedWaveWithItsEffect) {
    begin();
    call(arena_layout_start);
    ASSERT_TRUE(run_until([&] { return driver->substate() == flow::play_running && player_object() != 0; }, 200));
    run_until([] { return false; }, 5);
    const std::uint32_t second = image.read_word(player_record::at(1) + player_record::object);
    ASSERT_NE(second, 0u) << "the second player plays at once";
    const std::uint32_t post = find(class_prop, layout::post_index);
    ASSERT_NE(post, 0u) << "the layout put its posts";
    ASSERT_NE(find(class_prop, layout::barrier_index), 0u) << "the layout put its barrier";

    // The pairs without the player, away from its walk.
    for (std::size_t k = 0; k < std::size(enemy_types); ++k) {
        put(class_enemy, enemy_types[k], {-22000 + 300 * static_cast<std::int32_t>(k % 5), 20000 + 300 * static_cast<std::int32_t>(k / 5)});
    }
    meet(0);
    take_away();
    pads = {put(class_prop, 8, {-12000, -20000}), put(class_prop, 8, {22000, 14000})};
    passing.clear(); // the pads stay for the player's teleport
    put(class_enemy, 2, {22000, 14000});
    meet(1);
    take_away();
    put(class_enemy, 2, {s32(post + object_record::pos_x) + 200, s32(post + object_record::pos_y) + 200});
    meet(1);
    take_away();
    put(class_enemy, 7, {-26000, -26000});
    put(class_creature, 0, {-26000, -26000});
    meet(3);
    take_away();
    put(class_enemy, 2, {-26000, 0});
    put(class_enemy_shot, 1, {-26000, 0});
    meet(4);
    take_away();
    put(class_enemy, 2, {26000, 24100});
    put(class_boss, 0, {26000, 24000});
    meet(5);
    take_away();
    put(class_prop, 12, {-26000, 12000});
    put(class_creature, 1, {-25900, 12000});
    meet(7);
    take_away();
    put(class_prop, 12, {-10000, 24000});
    put(class_enemy_shot, 7, {-10000, 24000});
    meet(8);
    take_away();
    put(class_creature, 0, {0, 24000});
    put(class_enemy_shot, 8, {0, 24000});
    meet(14);
    take_away();

    // Player 1's walk, its shield off.
    shielded = false;
    image.word(players::power_up_active_word, 0);
    image.word(player_object() + object_record::flags, image.read_word(player_object() + object_record::flags) & ~players::flag_power_up);
    // Health for every hit of the walk.
    image.half(player_object() + object_record::health, 20000);
    walk_to(second, 9);
    // Along the row of pick-ups from its west end.
    go({-21750, 0});
    go({-21750, 6000});
    std::vector<std::uint32_t> row;
    for (std::uint32_t t = 0; t < pickup_types; ++t) {
        row.push_back(put(class_pickup, t, {-18750 + 2500 * static_cast<std::int32_t>(t), 6000}));
    }
    for (const std::uint32_t o : row) {
        walk_to(o, 12);
    }
    row.clear();
    for (std::uint32_t t = 0; t < 4; ++t) {
        row.push_back(put(class_creature, t, {6000 - 4000 * static_cast<std::int32_t>(t), 12000}));
    }
    for (const std::uint32_t o : row) {
        walk_to(o, 10);
    }
    const std::uint32_t latcher = put(class_enemy, latcher_type, {12000, 12000});
    walk_to(latcher, 2);
    // Along the row of props from its west end.
    go({-19000, -3000});
    go({-19000, -6000});
    // A block and a bumper hold the player back: round each from above.
    for (const std::uint32_t type : {14u, 15u}) {
        const std::int32_t x = -16000 + 6000 * static_cast<std::int32_t>(type - 14);
        walk_to(put(class_prop, type, {x, -6000}), 6);
        go({x - 1500, -3000});
        go({x + 3000, -3000});
    }
    for (const std::uint32_t type : {11u, 12u}) {
        fresh();
        walk_to(put(class_prop, type, {-4000 + 6000 * static_cast<std::int32_t>(type - 11), -6000}), 6);
    }
    fresh();
    // The barrier, walked into from the side.
    const std::uint32_t barrier = find(class_prop, layout::barrier_index);
    go({at(barrier).x - 6000, at(barrier).y});
    walk_to(barrier, 6);
    // Away from the barrier (a standing player keeps touching it), then a
    // shot, which lives a short while: it comes when the player is near.
    go({6500, -11000});
    fresh();
    walk_to(put(class_enemy_shot, 1, {4000, -11000}), 11);
    fresh();
    walk_to(put(class_enemy, 2, {-4000, -12000}), 2);
    fresh();
    walk_to(put(class_boss, 0, {0, -24000}), 13);
    // The pad: off to the other one, arriving on it.
    walk_to(pads[0], 6);
    meet(
        6, [&] { return at(player_object()).x == at(pads[1]).x && at(player_object()).y == at(pads[1]).y; },
        "the arrival on the other pad");
    // Off the pad, and at last the warp.
    walk_to(put(class_prop, 9, {22000, 6000}), 6);

    for (std::size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_GT(met[i], 0) << pairs[i].name << " met";
        EXPECT_GT(effects[i], 0) << pairs[i].name << " had its effect";
    }
    EXPECT_EQ(piled, std::set<std::uint32_t>(std::begin(enemy_types), std::end(enemy_types))) << "every enemy type shoved in the pile";
    EXPECT_EQ(props_met, (std::set<std::uint32_t> {8, 9, 11, 12, layout::barrier_index, 14, 15}));
    EXPECT_EQ(tokens_met, (std::set<std::uint32_t> {0, 1, 2, 3}));
    std::set<std::uint32_t> all_pickups;
    for (std::uint32_t t = 0; t < pickup_types; ++t) {
        all_pickups.insert(t);
    }
    EXPECT_EQ(pickups_met, all_pickups);

    // The end state, kept as a regression check.
    std::uint64_t hash = 0xCBF29CE484222325ull;
    const auto add = [&](std::uint32_t address, std::uint32_t size) {
        for (const std::uint8_t b : image.read_bytes(address, size)) {
            hash = (hash ^ b) * 0x100000001B3ull;
        }
    };
    add(player_record::at(0), player_record::size);
    add(player_record::at(1), player_record::size);
    add(object_pool, object_pool_slots * object_record::size);
    add(game_record::base, 0x128);
    std::string text = "frames " + std::to_string(driver->frames()) + "\n";
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        text += std::string(pairs[i].name) + " met " + std::to_string(met[i]) + " with its effect " + std::to_string(effects[i]) + "\n";
    }
    char line[64];
    std::snprintf(line, sizeof line, "state fnv1a64 %016llx\n", static_cast<unsigned long long>(hash));
    harness::expect_golden("collision_pairs_wave_state", text + line);
}

} // namespace
