// A level's round piece by piece: the round definition commands and their
// limits, the round timer and the release of entries into slots, the timed
// formations (rotation, the leader's path, followers, the shrinking end, the
// leader hit and its bonus), the results screen's sums and bonus, the wave
// backdrop's offsets and the attract-mode pilot's choices.
#include "enemy_families_test.h"
#include "harness/frame_driver.h"
#include "harness/text_objects.h"

#include "translated/game/collisions.h"
#include "translated/game/rounds.h"
#include "translated/game/waves.h"

#include <algorithm>
#include <array>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace enemy_test;
using namespace korvalis::game::rounds;
namespace game_record = flow::game_record;
namespace round_record = waves::round_record;
namespace round_group = waves::round_group;

// Each begin_round in a test gets this same block from the fake allocator, so a new round is built
// over the last one. The command buffer and the vectors lie below it, so zeroing the record
// upwards from here cannot wipe them.
constexpr std::uint32_t round_block = harness::arena_scratch + 0x1000; // the heap block the fake allocator hands out
constexpr std::uint32_t command = harness::arena_scratch + 0x200;
constexpr std::uint32_t vector_in = harness::arena_scratch + 0x300;
constexpr std::uint32_t vector_out = harness::arena_scratch + 0x310;

// Base of every fixture here. fatal_report and debug_report are fakes that only record their
// arguments, so a test can run on past a reported limit and check what was stored. Tests of a real
// stop go through expect_fatal_stop instead.
class RoundTest : public EnemyFamiliesTest {
protected:
    void SetUp() override {
        EnemyFamiliesTest::SetUp();
        fatal = &fake_routine("fatal_report", address_of::fatal_report, 3);
        trace_report = &fake_routine("debug_report", address_of::debug_report, 2);
        fake_routine("heap_alloc", address_of::heap_alloc, 1).returns(round_block);
        // Minus one means that no round is active. begin_round replaces it with the new round's
        // index, and the pilot tests set the word themselves to switch circling on or off.
        image.word(waves::wave_record::field(waves::wave_record::round_index), 0xFFFFFFFFu);
    }
    // Runs a definition command with its arguments (words 1..).
    void command_of(std::uint32_t routine, std::vector<std::uint32_t> args) {
        // The commands read their arguments from word 1 on, so word 0 is a filler. Only the words
        // passed are rewritten; words beyond them still hold those of an earlier, longer command.
        args.insert(args.begin(), 0);
        image.words(command, std::span<const std::uint32_t>(args));
        call_at(routine, Args().arg(command));
    }
    void begin_round(std::int32_t limit) { command_of(address_of::round_define_begin, {static_cast<std::uint32_t>(limit)}); }
    std::uint32_t path(std::uint32_t f) const { return round_path::at(round_block, f); }
    std::uint32_t entry(std::uint32_t e) const { return round_entry::at(round_block, e); }
    // Slot counters and tallies are halfwords. The cast keeps the sign, so a counter that fell
    // below 0 would show as negative and not as a value near 65535.
    std::int16_t s16(std::uint32_t a) const { return static_cast<std::int16_t>(image.read_half(a)); }

    harness::Fake* fatal = nullptr;
    harness::Fake* trace_report = nullptr;
};

// ---- Definition commands ---------------------------------------------------------

TEST_F(RoundTest, GridValuesMapOntoTheFloor) {
    struct Case {
        std::int32_t grid;
        std::int32_t world;
    };
    // The floor is 200 grid steps wide with 100 at the centre, so world = (grid - 100) * 320: 1
    // gives -99 * 320 = -31680. Both words start equal and are converted in place, which shows
    // that the two axes share one scale.
    for (const Case c : {Case {0, -32000}, Case {100, 0}, Case {200, 32000}, Case {1, -31680}}) {
        image.word(vector_in, static_cast<std::uint32_t>(c.grid)).word(vector_in + 4, static_cast<std::uint32_t>(c.grid));
        call_at(address_of::grid_to_world_pair, Args().arg(vector_in).arg(vector_in + 4));
        EXPECT_EQ(s32(vector_in), c.world) << c.grid;
        EXPECT_EQ(s32(vector_in + 4), c.world) << c.grid;
    }
}

TEST_F(RoundTest, ARoundIsBuiltFromItsCommands) {
    // The count of rounds defined so far is also the index of the next one: with 2 already there,
    // the new round becomes number 2 and the count goes to 3.
    image.word(count_word, 2);
    // Dirties the record's last word beforehand, so that reading 0 after begin_round proves the
    // clearing reaches the very end of the block.
    image.word(round_block + round_record::size - 4, 0xDEADBEEF);
    begin_round(90);
    EXPECT_EQ(s32(waves::wave_record::field(waves::wave_record::round_index)), 2);
    EXPECT_EQ(s32(count_word), 3);
    EXPECT_EQ(image.read_word(current_record_word), round_block);
    EXPECT_EQ(s32(round_block + round_record::size - 4), 0) << "the record is zeroed";
    EXPECT_EQ(s32(round_block + round_record::time_limit), 90);

    command_of(address_of::round_group_begin, {});
    // A member is a type followed by an offset in steps of 200: 2 becomes 400 and -1 becomes -200.
    // The type, 7, is stored as given.
    command_of(address_of::round_group_add, {7, 2, static_cast<std::uint32_t>(-1)});
    command_of(address_of::round_group_end, {});
    const std::uint32_t g = round_group::at(round_block, 0);
    EXPECT_EQ(s32(g + round_group::member_count), 1);
    EXPECT_EQ(s32(g + round_group::members), 7);
    EXPECT_EQ(s32(g + round_group::members + 4), 400);
    EXPECT_EQ(s32(g + round_group::members + 8), -200);
    EXPECT_EQ(s32(round_block + round_record::group_count), 1);

    command_of(address_of::round_path_begin, {});
    // The first point becomes the path's origin and later points are kept relative to it. (103,
    // 104) is 3 and 4 grid steps away, so 3 * 320 = 960 and 4 * 320 = 1280, and the segment length
    // is the root of 960² + 1280² = 1600.
    command_of(address_of::round_path_add_point, {100, 100});
    command_of(address_of::round_path_add_point, {103, 104});
    // A pause takes up a point of its own: x is the mark -1 and y holds ten times the argument,
    // here 50. That is why the path counts three points after two real ones.
    command_of(address_of::round_path_add_pause, {5});
    command_of(address_of::round_path_end, {});
    const std::uint32_t p = path(0);
    EXPECT_EQ(s32(p + round_path::point_count), 3);
    EXPECT_EQ(s32(round_path::point(p, 0)), 0);
    EXPECT_EQ(s32(round_path::point(p, 1)), 960);
    EXPECT_EQ(s32(round_path::point(p, 1) + 4), 1280);
    EXPECT_EQ(s32(p + round_path::lengths), 0) << "no segment ends at the first point";
    EXPECT_EQ(s32(round_path::segment_length(p, 0)), 1600);
    EXPECT_EQ(s32(round_path::point(p, 2)), -1) << "a pause mark";
    EXPECT_EQ(s32(round_path::point(p, 2) + 4), 50);
    EXPECT_EQ(s32(round_block + round_record::path_count), 1);

    // The command's order is not the record's order: arguments 3 and 4 (the values 3 and 4) land
    // in words 5 and 6, behind 100 and 1024. The distinct values make a swap of those words
    // visible.
    command_of(address_of::round_entry_add, {500, 0, 3, 4, 100, 0, 1024, 6, 700});
    const std::uint32_t e = entry(0);
    const std::vector<std::int32_t> fields {500, 0, 0, 100, 1024, 3, 4, 6, 700};
    for (std::uint32_t k = 0; k < fields.size(); ++k) {
        EXPECT_EQ(s32(e + 4 * k), fields[k]) << "entry word " << k;
    }
    EXPECT_EQ(fatal->calls(), 0u);

    // The round's timer starts from the time limit x 1000.
    call(round_begin);
    // round_begin alone does not show the time. The first timer step loads it from the record and
    // enters the countdown, so the step must come before the two checks.
    call(round_timer_step);
    EXPECT_EQ(s32(round_state::time_left), 90000);
    EXPECT_EQ(s32(round_state::state), round_state::state_countdown);
}

TEST_F(RoundTest, TheEleventhRoundAndTheFiftyFirstPointStopTheFiftiethEntryTraces) {
    // Nine rounds exist already, so the first begin_round takes the tenth and last place silently,
    // and the second asks for an eleventh.
    image.word(count_word, 9);
    begin_round(1);
    EXPECT_EQ(fatal->calls(), 0u);
    begin_round(1);
    ASSERT_EQ(fatal->calls(), 1u);
    EXPECT_EQ(fatal->arguments()[0][0], too_many_rounds_message);

    // Brings the count back into range; otherwise begin_round would report again and the call
    // numbers checked below would be off.
    image.word(count_word, 0);
    begin_round(1);
    command_of(address_of::round_path_begin, {});
    // Forty-nine points and one pause fill the fifty places, since points and pauses share them.
    // The next command of either kind is one too many.
    for (std::uint32_t i = 0; i < 49; ++i) {
        command_of(address_of::round_path_add_point, {i, i});
    }
    command_of(address_of::round_path_add_pause, {1});
    EXPECT_EQ(fatal->calls(), 1u) << "fifty points fit";
    command_of(address_of::round_path_add_point, {7, 9});
    ASSERT_EQ(fatal->calls(), 2u);
    // The report carries the rejected point as the command gave it, 7 and 9 in grid units, before
    // any conversion to world units.
    EXPECT_EQ(fatal->arguments()[1], (std::vector<std::uint32_t> {too_many_points_message, 7, 9}));
    command_of(address_of::round_path_add_pause, {1});
    ASSERT_EQ(fatal->calls(), 3u);
    EXPECT_EQ(fatal->arguments()[2][0], too_many_pauses_message);
    // The two refused commands stored nothing: the count still stands at 50, though the fake
    // reports returned and let the routine go on.
    EXPECT_EQ(s32(path(0) + round_path::point_count), 50);

    // The trace is a warning, not a refusal. Entries 0 to 48 go in silently; the fiftieth fills
    // the last place and is reported, yet is still stored, as the final count of 50 shows.
    for (std::uint32_t i = 0; i < 49; ++i) {
        command_of(address_of::round_entry_add, {i, 0, 0, 0, 0, 0, 0, 1, 1});
    }
    EXPECT_EQ(trace_report->calls(), 0u);
    command_of(address_of::round_entry_add, {49, 0, 0, 0, 0, 0, 0, 1, 1});
    ASSERT_EQ(trace_report->calls(), 1u);
    EXPECT_EQ(trace_report->arguments()[0][0], entries_full_message);
    EXPECT_EQ(s32(round_block + round_record::entry_count), 50);
}

// Mend: groups, members, paths and entries past their room would write
// past the record (the 51st entry past the heap block); the command stops
// the game naming the round and itself.
TEST_F(RoundTest, ACommandPastItsRoomStopsNamingTheRoundAndTheCommand) {
    // One full counter and the command that would push it over. The tests write the counter
    // directly instead of sending ten or fifty commands first.
    struct Case {
        const char* name;
        std::uint32_t count_field; // 0: the open group's member count
        std::int32_t full;
        std::uint32_t routine;
        std::string message;
    };
    const std::vector<Case> cases {
        {"group", round_record::group_count, 10, address_of::round_group_begin,
            "round_group_begin: round 0 has room for 10 groups; the command asks for number 11"},
        {"member", 0, 10, address_of::round_group_add,
            "round_group_add: round 0 has room for 10 members in a group; the command asks for number 11"},
        {"path", round_record::path_count, 10, address_of::round_path_end,
            "round_path_end: round 0 has room for 10 paths; the command asks for number 11"},
        {"entry", round_record::entry_count, 50, address_of::round_entry_add,
            "round_entry_add: round 0 has room for 50 entries; the command asks for number 51"},
    };
    for (const Case& c : cases) {
        // With the count put back to 0, each case builds round 0 again, which is the number every
        // expected message names.
        image.word(count_word, 0);
        begin_round(1);
        // A group's member count is its first word, so the group's own address serves as the
        // counter for the member case. The other counters lie at fixed offsets in the record.
        const std::uint32_t word = c.count_field == 0 ? round_group::at(round_block, 0) : round_block + c.count_field;
        image.word(word, static_cast<std::uint32_t>(c.full));
        // A guard word directly behind the record. It must survive the refused command, because a
        // stop that came after the write would already have damaged the heap.
        image.word(round_block + round_record::size, 0x5A5A5A5A);
        // Nine arguments are enough for the longest of the four commands, the entry. The shorter
        // ones ignore the rest, so one call serves all cases.
        EXPECT_EQ(expect_fatal_stop([&] { command_of(c.routine, {1, 2, 3, 4, 5, 6, 7, 8, 9}); }), c.message) << c.name;
        EXPECT_EQ(s32(word), c.full) << c.name;
        EXPECT_EQ(image.read_word(round_block + round_record::size), 0x5A5A5A5Au) << c.name << ": nothing past the block";
    }
}

// Mend: a heap without room for the record stops naming the round instead
// of building it at address 0.
TEST_F(RoundTest, ARoundWithoutHeapRoomStops) {
    fake_routine("heap_alloc", address_of::heap_alloc, 1).returns(0);
    // The current record is preset to a known address. Finding it unchanged after the stop shows
    // that the failed allocation is noticed before the null result is stored as the current round.
    // The 4 is the number the message must name.
    image.word(count_word, 4).word(current_record_word, round_block);
    EXPECT_EQ(expect_fatal_stop([&] { begin_round(30); }), "round_define_begin: no heap room for round 4");
    EXPECT_EQ(image.read_word(current_record_word), round_block);
}

// ---- Round timer and entries -----------------------------------------------------

class RoundPlayTest : public RoundTest {
protected:
    void SetUp() override {
        RoundTest::SetUp();
        begin_round(60);
        image.word(game_record::field(next_entry_field), 0).word(game_record::field(play_start_field), enemy_now);
        // The spawned type starts standing (its definition routine); the
        // appearance effect is a real class-9 prop.
        definitions.define(class_enemy, 1, address_of::formation_lead_stop);
        definitions.define(class_effect, appearance_effect, address_of::class9_behaviour);
        call(round_begin);
    }
    // Sends the entry command with its index arguments at 0, so the entry uses the first group and
    // path. count is the number of formations it sends one after another: 2 leaves one still to
    // come after the first.
    void add_entry(std::uint32_t start, std::uint32_t count) {
        command_of(address_of::round_entry_add, {start, 0, 0, 0, 100, 0, 0, count, 500});
    }
    // Moves the game clock and sets the frame time by the same amount, so that code reading either
    // of them sees the same passage of time.
    void step(std::uint32_t units) {
        clock_at(image.read_word(clock::game_time) + units);
        frame_time(units);
        call(round_timer_step);
    }
};

TEST_F(RoundPlayTest, NothingIsReleasedDuringTheCountdownThenOneEntryAFrame) {
    command_of(address_of::round_group_begin, {});
    command_of(address_of::round_group_add, {1, 0, 0});
    command_of(address_of::round_path_begin, {});
    command_of(address_of::round_path_add_point, {0, 0});
    command_of(address_of::round_path_add_point, {10, 0});
    // Both entries are due at time 0. Only the limit of one release per frame keeps the second
    // back, and the steps after the countdown show this.
    add_entry(0, 2);
    add_entry(0, 1);
    step(25); // start
    EXPECT_EQ(s32(countdown_word), countdown_length);
    int frames = 0;
    while (s32(round_state::state) != round_state::state_running) {
        step(25);
        ++frames;
        EXPECT_EQ(s32(game_record::field(next_entry_field)), 0) << "no release in the countdown";
        // Stops the test if the countdown never finishes; without it a fault in the timer would
        // hang the whole run.
        ASSERT_LT(frames, 200);
    }
    // The step that started the countdown is not counted. At 25 units a step, 120 steps take off
    // 3000 without passing below 0, and the 121st does.
    EXPECT_EQ(frames, 121) << "the countdown ends once below 0";
    step(25);
    EXPECT_EQ(s32(game_record::field(next_entry_field)), 1);
    EXPECT_EQ(image.read_word(timed_slots::entry(0)), entry(0));
    EXPECT_EQ(s16(timed_slots::required(0)), 2);
    EXPECT_EQ(s16(timed_slots::left(0)), 1) << "released at once, one formation sent";
    EXPECT_EQ(s32(timed_slots::cursor), 1);
    step(25);
    EXPECT_EQ(s32(game_record::field(next_entry_field)), 2);
    EXPECT_EQ(image.read_word(timed_slots::entry(1)), entry(1));
    EXPECT_EQ(s32(round_state::entries_finished), 0);
    // Keeps stepping until an entry has sent all its formations. frames still holds the 121 steps
    // of the countdown, so the limit of 400 covers both loops.
    while (s32(round_state::entries_finished) == 0) {
        step(25);
        ASSERT_LT(++frames, 400);
    }
    EXPECT_EQ(s16(timed_slots::left(0)), 0);
    // Spawn tallies are halfwords indexed by enemy type, so offset 2 is type 1. The first entry
    // sends two formations and the second one, each with a single member, which makes 3.
    EXPECT_EQ(s16(round_state::spawned + 2), 3) << "three formations of one member of type 1";
}

TEST_F(RoundPlayTest, ATimeLimitOfZeroEndsPlayOnTheFirstRunningFrame) {
    // round_begin has already run in SetUp, but the limit is read only by the first timer step, so
    // writing it here still takes effect.
    image.word(round_block + round_record::time_limit, 0);
    image.word(flow::game_state_words::play_substate, flow::play_running);
    step(25);
    while (s32(round_state::state) != round_state::state_running) {
        step(25);
        EXPECT_EQ(s32(flow::game_state_words::play_substate), flow::play_running);
    }
    // The countdown must have left play running; the very next step ends it. The time left then
    // reads 0 and not -25.
    step(25);
    EXPECT_EQ(s32(flow::game_state_words::play_substate), flow::play_wave_cleared);
    EXPECT_EQ(s32(round_state::time_left), 0);
}

// There are eight timed slots used as a ring. Entries 0 to 7 fill slots 0 to 7, the cursor wraps,
// and the ninth entry, entry(8), takes slot 0 and moves the cursor to 1.
TEST_F(RoundPlayTest, ANinthEntryReusesSlotZero) {
    for (std::uint32_t i = 0; i < 9; ++i) {
        add_entry(0, 3);
    }
    // Goes straight to the running state, past the countdown, and gives far more time than the
    // nine steps use (9 * 25 = 225), so the round cannot end before the ninth release.
    image.word(round_state::state, round_state::state_running);
    image.word(round_state::time_left, 100000);
    for (int i = 0; i < 9; ++i) {
        step(25);
    }
    EXPECT_EQ(image.read_word(timed_slots::entry(0)), entry(8));
    EXPECT_EQ(s32(timed_slots::cursor), 1);
}

// ---- Formations ------------------------------------------------------------------

TEST_F(RoundTest, OffsetsTurnWithTheLeadersHeading) {
    struct Case {
        std::int32_t heading;
        std::int32_t x, y;
    };
    // Heading 1024 leaves an offset unturned and other headings turn it by the difference, so at
    // heading 0 the offset (1000, 0) points to -y. The largest cosine is 4095, not 4096, so 1000 *
    // 4095 / 4096 cuts down to 999.
    for (const Case c : {Case {1024, 999, 0}, Case {0, 0, -999}, Case {2048, 0, 999}}) {
        image.word(vector_in, 1000).word(vector_in + 4, 0);
        call_at(address_of::rotate_offset_by_heading, Args().arg(vector_out).arg(vector_in).arg(static_cast<std::uint32_t>(c.heading)));
        EXPECT_EQ(s32(vector_out), c.x) << c.heading;
        EXPECT_EQ(s32(vector_out + 4), c.y) << c.heading;
    }
    // rotate_point in place: (c x + s y, c y - s x) / 4096.
    image.word(vector_in, 300).word(vector_in + 4, 500);
    // The angle is a full turn of 4096 plus 1024 and must act as 1024. Source and target are the
    // same address, so both inputs have to be read before the first result is stored: a y made
    // from the new x, 499, would come out as -498 and not -299.
    call_at(address_of::rotate_point, Args().arg(vector_in).arg(vector_in).arg(1024 + 4096));
    EXPECT_EQ(s32(vector_in), 500 * 4095 / 4096);
    EXPECT_EQ(s32(vector_in + 4), -(300 * 4095 / 4096));
}

// Fixture for tests that call the formation behaviours directly on single objects. The path and
// the leader's state are written into memory by hand, so a test can start at any point of a path
// without the timer or the slots.
class FormationTest : public RoundTest {
protected:
    void SetUp() override {
        RoundTest::SetUp();
        begin_round(60);
        definitions.ensure(class_enemy, 1);
    }
    // A path with the given segment lengths along +x from the origin.
    void straight_path(const std::vector<std::int32_t>& lengths) {
        const std::uint32_t p = path(0);
        std::int32_t x = 0;
        image.word(round_path::point(p, 0), 0).word(round_path::point(p, 0) + 4, 0);
        for (std::uint32_t k = 0; k < lengths.size(); ++k) {
            x += lengths[k];
            image.word(round_path::point(p, k + 1), static_cast<std::uint32_t>(x)).word(round_path::point(p, k + 1) + 4, 0);
            // The segment lengths are stored beside the points and the leader uses the stored
            // values, so both must be kept in step here. Point k + 1 ends segment k.
            image.word(round_path::segment_length(p, k), static_cast<std::uint32_t>(lengths[k]));
        }
        image.word(p + round_path::point_count, static_cast<std::uint32_t>(lengths.size() + 1));
        image.word(round_block + round_record::path_count, 1);
    }
    // A coordinate of a path point as the leader sees it: turned by the
    // entry's angle 0, that is scaled by the fixed cosine 4095 / 4096.
    static std::int32_t turned(std::int32_t v) { return v * 4095 / 4096; }
    // Both end points are turned, and so rounded, before the distance is interpolated, and the
    // expected value has to round in the same order. For 0 to 100000 at 5420: the end becomes
    // 99975, and 99975 * 5420 / 100000 = 5418.
    static std::int32_t along(std::int32_t a, std::int32_t b, std::int32_t d, std::int32_t length) {
        return turned(a) + (turned(b) - turned(a)) * d / length;
    }
    // Sets up a leader in the middle of its path. private_4c is the segment index, private_50 the
    // distance along that segment, and the bounds_exempt word carries the address of the round
    // entry, from which the speed and the path are found.
    std::uint32_t leader_at(std::int32_t segment, std::int32_t along, std::int32_t speed) {
        image.word(entry(0) + round_entry::speed, static_cast<std::uint32_t>(speed));
        const std::uint32_t o = make(class_enemy, 1);
        image.word(o + object_record::behaviour, address_of::formation_lead_path)
            .word(o + object_record::private_4c, static_cast<std::uint32_t>(segment))
            .word(o + object_record::private_50, static_cast<std::uint32_t>(along))
            .word(o + object_record::bounds_exempt, entry(0));
        return o;
    }
    void lead(std::uint32_t o) { call_at(address_of::formation_lead_path, Args().arg(o).arg(0)); }
};

TEST_F(FormationTest, TheSpeedWordGivesTheLeadersStep) {
    struct Case {
        std::int32_t speed;
        std::int32_t step;
    };
    // The segment is long enough for a start at 5000 to stay inside it for every speed below,
    // forwards or backwards.
    straight_path({100000});
    // The steps come in whole sixties, one for each full 14 of speed: 100 / 14 = 7, so 420, while
    // 7 gives nothing and the leader stands still. Negative speeds round toward 0 as well: -100
    // gives -420, not -480.
    for (const Case c : {Case {100, 420}, Case {7, 0}, Case {14, 60}, Case {-100, -420}}) {
        const std::uint32_t o = leader_at(0, 5000, c.speed);
        lead(o);
        EXPECT_EQ(s32(o + object_record::private_50), 5000 + c.step) << c.speed;
        EXPECT_EQ(s32(o + object_record::pos_x), along(0, 100000, 5000 + c.step, 100000)) << c.speed;
        EXPECT_EQ(s32(o + object_record::pos_y), 0);
        EXPECT_EQ(heading(o), 0);
    }
}

TEST_F(FormationTest, AStepCrossesShortSegmentsAndTheLastPointEndsThePath) {
    straight_path({1000, 100, 200, 5000, 50});
    // The step is 420, so the distance is 990 + 420 = 1410. Taking off 1000, 100 and 200 leaves
    // 110 in segment 3, which runs from 1300 to 6300. One frame may thus cross several segments,
    // and a single check would leave the leader beyond the end of one.
    const std::uint32_t o = leader_at(0, 990, 100);
    lead(o);
    EXPECT_EQ(s32(o + object_record::private_4c), 3) << "segments 1 and 2 passed over";
    EXPECT_EQ(s32(o + object_record::private_50), 110);
    EXPECT_EQ(s32(o + object_record::pos_x), along(1300, 6300, 110, 5000));

    // Entering segment N - 1 (the last) starts the shrinking spin.
    const std::uint32_t end = leader_at(3, 4700, 100);
    // 4700 + 420 runs 120 past segment 3, more than the 50 that the final segment has, so the
    // leader runs off the path within this one step.
    lead(end);
    EXPECT_EQ(image.read_word(end + object_record::behaviour), address_of::formation_shrink_spin);
    // The shrinking end uses the same two words for other things: private_50 changes from distance
    // to size and private_4c from segment index to spin speed. Both must be reset at the switch,
    // or the spin would start from leftover path values.
    EXPECT_EQ(s32(end + object_record::private_50), shrink_start_size);
    EXPECT_EQ(s32(end + object_record::private_4c), 0);
}

// Mend: a segment of length 0 reached by a negative step leaves the leader
// at the segment's start (it divided by 0).
TEST_F(FormationTest, AZeroLengthSegmentKeepsTheLeaderAtItsStart) {
    straight_path({0, 1000});
    // Moves the path's first point away from the origin, so the expected position, 299 after
    // scaling, differs from the 0 that the other points of a zero-length start would give.
    image.word(round_path::point(path(0), 0), 300);
    const std::uint32_t o = leader_at(0, 0, -100);
    lead(o);
    EXPECT_EQ(s32(o + object_record::private_50), -420);
    EXPECT_EQ(s32(o + object_record::pos_x), turned(300));
}

TEST_F(FormationTest, AShrinkingObjectIsRemovedOnIts227thStepAtFrameTime1) {
    const std::uint32_t o = make(class_enemy, 1);
    image.half(class0_live_count(1), 3);
    // A second argument of 1 is the set-up call. It loads the starting size and takes nothing off,
    // so the steps are counted from the next call on.
    call_at(address_of::formation_shrink_spin, Args().arg(o).arg(1));
    frame_time(1);
    // Each step at frame time 1 takes 15 from the size: after 226 steps 4096 - 3390 = 706 remains
    // and the object lives on. The next step brings it to 691, which is small enough for removal.
    for (int i = 1; i <= 226; ++i) {
        call_at(address_of::formation_shrink_spin, Args().arg(o).arg(0));
        ASSERT_EQ(removal(o), 0) << "step " << i;
    }
    EXPECT_EQ(s32(o + object_record::private_50), 4096 - 15 * 226);
    call_at(address_of::formation_shrink_spin, Args().arg(o).arg(0));
    EXPECT_EQ(removal(o), remove_now);
    // Removal must also take the object out of its type's live count, exactly once: 3 becomes 2.
    // The count is set by hand above so that the drop can be seen.
    EXPECT_EQ(s16(class0_live_count(1)), 2);
    EXPECT_EQ(s32(o + object_record::private_4c), 227) << "spin speed";
}

TEST_F(FormationTest, FollowersMirrorTheirLeader) {
    const std::uint32_t leader = make(class_enemy, 1, {5000, 6000, 70});
    image.half(leader + object_record::heading, 0).word(leader + object_record::behaviour, address_of::formation_lead_path);
    const std::uint32_t f = make(class_enemy, 1);
    // A follower keeps its offset from the leader in private_4c and private_50, the words a leader
    // uses for its place on the path. With the leader at heading 0, the offset (1000, 0) turns to
    // (0, -999); the height is copied unchanged.
    image.word(f + object_record::parent, leader).word(f + object_record::private_4c, 1000).word(f + object_record::private_50, 0);
    call_at(address_of::formation_follow, Args().arg(f).arg(0));
    EXPECT_EQ(s32(f + object_record::pos_x), 5000);
    EXPECT_EQ(s32(f + object_record::pos_y), 6000 - 999);
    EXPECT_EQ(s32(f + object_record::pos_z), 70);

    // Followers get no message. They look at the leader's behaviour word on each step, so changing
    // that word alone is enough to make them shrink as well.
    image.word(leader + object_record::behaviour, address_of::formation_shrink_spin);
    call_at(address_of::formation_follow, Args().arg(f).arg(0));
    EXPECT_EQ(image.read_word(f + object_record::behaviour), address_of::formation_shrink_spin);

    // A fresh follower is needed, because the first one has already switched to the shrinking
    // behaviour.
    const std::uint32_t g = make(class_enemy, 1);
    image.word(g + object_record::parent, leader);
    image.word(leader + object_record::behaviour, address_of::formation_lead_stop);
    call_at(address_of::formation_follow, Args().arg(g).arg(0));
    EXPECT_EQ(removal(g), remove_now) << "a stopped leader's followers vanish";
}

TEST_F(FormationTest, TheBonusStepStaysAtFiveAndTheTokenBonusIsPaidPerSlot) {
    // The popups are effects 10 to 14, one for each bonus step. All five need definitions before
    // the first hit asks for one.
    for (std::uint32_t i = 10; i <= 14; ++i) {
        definitions.define(class_effect, i, address_of::class9_behaviour);
    }
    image.word(bonus_step_word, 1);
    image.word(game_record::field(collisions::token_bonus), 1000);
    image.word(game_record::field(game_record::current_player), 0);
    const std::uint32_t player = players::player_record::at(0);
    std::vector<std::uint32_t> popups;
    for (int i = 0; i < 6; ++i) {
        // A slot that requires one hit and has none yet is completed by a single hit, so each pass
        // pays the bonus. The counters are set again every time because the hit raises the shot
        // count.
        image.half(timed_slots::required(2), 1).half(timed_slots::shot(2), 0);
        const std::uint32_t o = make(class_enemy, 1, {100, 200, 900});
        // private_54 holds the number of the timed slot that sent the leader; the hit is counted
        // in that slot.
        image.word(o + object_record::behaviour, address_of::formation_lead_path).word(o + object_record::private_54, 2);
        const std::size_t before = arena().listed().size();
        call_at(address_of::formation_leader_hit, Args().arg(o).arg(player));
        EXPECT_EQ(image.read_word(o + object_record::behaviour), address_of::formation_lead_stop);
        EXPECT_EQ(s32(o + object_record::pos_z), 900) << "height restored";
        ASSERT_EQ(arena().listed().size(), before + 1) << "a popup";
        // A newly created object stands at the front of the arena's list, so front() is the popup
        // just made and not the leader.
        const std::uint32_t popup = arena().listed().front();
        popups.push_back(image.read_byte(image.read_word(popup + object_record::definition) + object_definition::index));
        EXPECT_EQ(s32(popup + object_record::pos_z), 0) << "on the floor";
    }
    // The popup's index is 9 plus the bonus step. Steps 1 to 5 give 10 to 14, and since the step
    // stops at 5 the sixth hit shows 14 again instead of asking for an effect 15. The points do
    // not grow with the step: six hits pay 6 * 1000.
    EXPECT_EQ(popups, (std::vector<std::uint32_t> {10, 11, 12, 13, 14, 14}));
    EXPECT_EQ(s32(bonus_step_word), 5);
    EXPECT_EQ(s32(player + players::player_record::score), 6000);

    // Only a leader on its path hears of the hit.
    const std::uint32_t follower = make(class_enemy, 1);
    image.word(follower + object_record::behaviour, address_of::formation_follow).word(follower + object_record::private_54, 2);
    call_at(address_of::formation_leader_hit, Args().arg(follower).arg(player));
    // The count is still the 1 left by the last leader's hit, so the follower's hit added nothing
    // to the slot.
    EXPECT_EQ(s16(timed_slots::shot(2)), 1);
}

// Mend: a formation whose leader cannot be created sends no followers
// (they would stand in the arena as enemies for good); with its leader the
// whole group comes.
TEST_F(FormationTest, AFormationWithoutItsLeaderSendsNoFollowers) {
    definitions.define(class_effect, appearance_effect, address_of::class9_behaviour);
    command_of(address_of::round_group_begin, {});
    // The first member added is the group's leader, so the failure of the first creation below is
    // the failure of the leader.
    for (const std::int32_t x : {0, 1, -1}) {
        command_of(address_of::round_group_add, {1, static_cast<std::uint32_t>(x), 0});
    }
    command_of(address_of::round_group_end, {});
    command_of(address_of::round_path_begin, {});
    command_of(address_of::round_path_add_point, {100, 100});
    command_of(address_of::round_path_add_point, {120, 100});
    command_of(address_of::round_path_end, {});
    command_of(address_of::round_entry_add, {0, 0, 0, 0, 100, 0, 0, 1, 500});
    for (const bool leader_made : {false, true}) {
        int spawns = 0;
        // Stands in for the creation routine, counts its calls and passes them on to the real one.
        // Only the first call of the first pass returns 0, which is how a failed creation looks to
        // the caller.
        fake_indirect(address_of::func_8001AF44, [&](std::uint8_t* rdram, cpu_context* ctx) {
            if (spawns++ == 0 && !leader_made) {
                talvex::ret_u32(ctx, 0);
                return;
            }
            func_8001AF44(rdram, ctx);
        });
        harness::Args a;
        a.arg(3).arg(round_group::at(round_block, 0)).arg(entry(0)).arg(0).arg(0).arg(0);
        call_at(address_of::formation_spawn, a);
        std::vector<std::uint32_t> members;
        // The arena also holds the appearance effects and objects waiting to be swept, so only
        // live objects of the enemy class are counted.
        for (const std::uint32_t o : arena().listed()) {
            if (image.read_byte(o + object_record::object_class) == class_enemy && image.read_byte(o + object_record::remove) == 0) {
                members.push_back(o);
            }
        }
        // One call in the failing pass shows that the followers are not even tried, rather than
        // made and taken away again.
        EXPECT_EQ(spawns, leader_made ? 3 : 1) << leader_made;
        EXPECT_EQ(members.size(), leader_made ? 3u : 0u) << leader_made;
        // Clears the arena between the passes, so that the second count holds only what the second
        // call created.
        for (const std::uint32_t o : members) {
            image.byte(o + object_record::remove, remove_now);
        }
        call(objects_sweep_removed);
    }
}

// Mend: an entry's indices and counts come from round data; outside the
// record's room they stop the game naming the round entry.
TEST_F(FormationTest, AnEntryOutsideTheRecordsRoomStops) {
    struct Case {
        const char* name;
        std::uint32_t address_offset; // from the record
        std::int32_t value;
        std::string message;
    };
    // Each value is the first one out of range on its side. The first two cases write fields of
    // entry 1; the last two write the first word of group 0 and of path 0, their counts, which
    // entry 1 refers to because its own indices are zero.
    const std::vector<Case> cases {
        {"group", round_record::entries + round_entry::size + round_entry::group, 10,
            "timed_slot_step: round entry 1: group index 10 is outside 0..9"},
        {"path", round_record::entries + round_entry::size + round_entry::path, -1,
            "timed_slot_step: round entry 1: path index -1 is outside 0..9"},
        {"members", round_record::groups, 11, "timed_slot_step: round entry 1: member count 11 is outside 0..10"},
        {"points", round_record::paths, 51, "timed_slot_step: round entry 1: point count 51 is outside 0..50"},
    };
    for (const Case& c : cases) {
        // Wipes the value of the case before; otherwise the earlier error would be met first and
        // its message repeated.
        image.fill(round_block, round_record::size, 0);
        image.word(round_block + c.address_offset, static_cast<std::uint32_t>(c.value));
        // Slot 4 is made due at once: one formation left and its timer at 0. The slot's number
        // differs from the entry's, so the message shows that the entry, 1, is the one named.
        image.word(timed_slots::entry(4), entry(1)).half(timed_slots::left(4), 1).word(timed_slots::timer(4), 0);
        EXPECT_EQ(expect_fatal_stop([&] { call_at(address_of::timed_slot_step, Args().arg(4)); }), c.message) << c.name;
    }
}

// ---- Results screen ---------------------------------------------------------------

class ResultsTest : public RoundTest {
protected:
    void SetUp() override {
        RoundTest::SetUp();
        image.string(title_text, "RESULTS")
            .string(type_line_format, "%d OF %d X%d %d")
            .string(waiting_line_format, "-")
            .string(share_format, "SHARE %d%c %d")
            .string(share_waiting_format, "SHARE")
            .string(bonus_full_format, "%cALL %d")
            .string(bonus_high_format, "%cHIGH %d")
            .string(bonus_mid_format, "%c%cMID %d")
            .string(bonus_none_format, "%c%cNONE")
            .string(bonus_waiting_format, "BONUS")
            .string(total_format, "TOTAL %d");
        image.word(game_record::field(game_record::current_player), 0);
        for (std::uint32_t t = 0; t < round_state::type_count; ++t) {
            definitions.ensure(class_enemy, t);
        }
        call(round_begin);
    }
    void tally(std::uint32_t type, std::int16_t spawned, std::int16_t destroyed) {
        image.half(round_state::spawned + 2 * type, static_cast<std::uint16_t>(spawned));
        image.half(round_state::destroyed + 2 * type, static_cast<std::uint16_t>(destroyed));
    }
    std::int32_t score() const { return s32(players::player_record::at(0) + players::player_record::score); }
    // The texts shown now, by line.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (std::uint32_t i = 0; i < round_state::text_lines; ++i) {
            // A negative text number means that the line is not shown. It is listed as an empty
            // string, so positions in the result stay equal to line numbers.
            const std::int32_t h = s32(round_state::text(i));
            out.push_back(h < 0 ? "" : harness::text_objects::record(h).text);
        }
        return out;
    }
    struct Screen {
        int frames = 0;
        // Counts the frames in which the score moved. A total paid in parts, or twice, would give
        // more than 1 even if the final sum looked right.
        int score_changes = 0;
        std::string last_total;
        std::vector<std::string> last_lines;
    };
    // Runs the screen from its reset to its end, 25 units a frame.
    Screen run_screen(const std::function<void(std::uint32_t)>& each_frame = {}) {
        call(round_reset);
        Screen screen;
        std::int32_t before = score();
        for (;;) {
            clock_at(image.read_word(clock::game_time) + 25);
            frame_time(25);
            // Taken before the call, because the screen may restart its step clock while it runs.
            const std::uint32_t t = image.read_word(clock::game_time) - image.read_word(round_state::step_clock);
            const bool done = call(round_end_screen).v0() == 1;
            // The score is compared before the loop can leave, so a payment made in the very last
            // frame is counted too.
            if (score() != before) {
                ++screen.score_changes;
                before = score();
            }
            if (done) {
                break;
            }
            // The ending call destroys the texts. Copying the lines on every earlier frame leaves
            // the final complete picture in last_lines.
            screen.last_lines = lines();
            for (const std::string& l : screen.last_lines) {
                if (l.rfind("TOTAL", 0) == 0) {
                    screen.last_total = l;
                }
            }
            if (each_frame) {
                each_frame(t);
            }
            if (++screen.frames > 3000) {
                ADD_FAILURE() << "the screen never ends";
                break;
            }
        }
        return screen;
    }
};

TEST_F(ResultsTest, TheShareSetsTheBonusAndTheTotalIsPaidOnce) {
    struct Case {
        const char* name;
        std::vector<std::array<std::int16_t, 3>> tallies; // type, spawned, destroyed
        std::int32_t total;
        const char* bonus_line;
    };
    // Each enemy destroyed gives 100 and each percent of the share another 100: 80 of 100 gives
    // 8000 + 8000, plus a bonus of 25000. From 81 the bonus is 50000. A full share doubles the
    // points but not its bonus of 100000: 2 * (500 + 10000) + 100000 = 121000. With nothing
    // spawned the share is 0.
    const std::vector<Case> cases {
        {"nothing spawned", {}, 0, "SHARE 0% 0"},
        {"all destroyed", {{0, 3, 3}, {2, 2, 2}}, 2 * (100 * 5 + 10000) + 100000, "%ALL 100000"},
        {"half", {{0, 4, 2}}, 200 + 5000, "%%NONE"},
        {"eighty", {{0, 100, 80}}, 8000 + 8000 + 25000, "%%MID 25000"},
        {"eighty-one", {{0, 100, 81}}, 8100 + 8100 + 50000, "%HIGH 50000"},
    };
    for (const Case& c : cases) {
        // Clears the tallies of the case before. The half case sets only type 0, so the type 2
        // counts of the case ahead of it would otherwise enter its share.
        call(round_begin);
        // A score other than 0 shows that the total is added to what the player has and does not
        // replace it.
        image.word(players::player_record::at(0) + players::player_record::score, 1000);
        for (const auto& t : c.tallies) {
            tally(static_cast<std::uint32_t>(t[0]), t[1], t[2]);
        }
        const Screen screen = run_screen();
        EXPECT_EQ(score(), 1000 + c.total) << c.name;
        EXPECT_EQ(screen.score_changes, c.total == 0 ? 0 : 1) << c.name << ": paid once";
        EXPECT_EQ(screen.last_total, "TOTAL " + std::to_string(c.total)) << c.name;
        const std::vector<std::string>& shown = screen.last_lines;
        const bool has_bonus_line =
            std::find_if(shown.begin(), shown.end(), [&](const std::string& l) { return l == c.bonus_line; }) != shown.end();
        if (c.total != 0) {
            EXPECT_TRUE(has_bonus_line) << c.name;
        }
        EXPECT_EQ(s32(round_state::bonus_pending), 0) << c.name;
        EXPECT_TRUE(harness::text_objects::live().empty()) << c.name << ": every text destroyed";
        for (std::uint32_t t = 0; t < round_state::type_count; ++t) {
            EXPECT_EQ(s32(round_state::model(t)), -1) << c.name << " model " << t;
        }
    }
}

TEST_F(ResultsTest, ATypeLineCountsOnePer30UnitsToItsDestroyedCount) {
    tally(3, 12, 10);
    std::vector<std::string> seen;
    bool model_seen = false;
    run_screen([&](std::uint32_t) {
        const std::string line = lines()[1];
        if (seen.empty() || seen.back() != line) {
            seen.push_back(line);
        }
        model_seen = model_seen || s32(round_state::model(3)) != -1;
    });
    ASSERT_GE(seen.size(), 11u);
    // A frame is 25 units and a count lasts 30, so no frame can skip a count and all eleven texts
    // from 0 to 10 must turn up. The points follow the count shown, 100 for each. Type lines are
    // compared in the form font_digits gives.
    for (std::int32_t c = 0; c <= 10; ++c) {
        const std::string want = harness::text_objects::font_digits(std::to_string(c) + " OF 12 X100 " + std::to_string(100 * c));
        EXPECT_NE(std::find(seen.begin(), seen.end(), want), seen.end()) << c;
    }
    EXPECT_EQ(seen.back(), harness::text_objects::font_digits("10 OF 12 X100 1000")) << "stops at the destroyed count";
    EXPECT_TRUE(model_seen) << "the type's model turns beside its line";
}

// Mend: a fifth type with spawned enemies would need an eleventh line whose
// text number is the bonus-pending word; types past the fourth count in the
// sums and points but are not shown.
TEST_F(ResultsTest, TypesPastTheFourthCountButAreNotShown) {
    for (std::uint32_t t = 0; t < 5; ++t) {
        tally(t, 1, 1);
    }
    image.word(players::player_record::at(0) + players::player_record::score, 0);
    std::size_t most_texts = 0;
    const Screen screen = run_screen([&](std::uint32_t) { most_texts = std::max(most_texts, harness::text_objects::live().size()); });
    EXPECT_EQ(most_texts, 8u) << "title, four types, share, bonus, total";
    // The sum includes the fifth type: five destroyed out of five is 100 * 5 and a full share,
    // although only four lines were shown.
    EXPECT_EQ(score(), 2 * (100 * 5 + 10000) + 100000);
    EXPECT_EQ(screen.score_changes, 1);
    EXPECT_EQ(s32(round_state::model(4)), -1);
}

// The play frame's sub-states 5 and 6: the reset with its cue, then the
// screen each frame (its first step in the reset's frame) until it ends in
// sub-state 8.
TEST_F(ResultsTest, TheFrameDriverRunsTheScreenThenTheNextLevel) {
    tally(0, 2, 1);
    image.word(players::player_record::at(0) + players::player_record::score, 0);
    // Enters play at the reset sub-state, so the driver itself performs the reset. The test does
    // not call round_reset as run_screen does.
    image.word(flow::game_state_words::state, flow::state_play).word(flow::game_state_words::play_substate, flow::play_round_reset);
    harness::Fake& sounds = fake_neighbour(address_of::play_sfx);
    harness::FrameDriver driver(rdram);
    driver.frame_time(25);
    driver.frame();
    EXPECT_EQ(driver.substate(), flow::play_round_results);
    const auto played = sounds.arguments();
    ASSERT_GE(played.size(), 1u);
    EXPECT_EQ(played[0], (std::vector<std::uint32_t> {results_cue, 0, 1, 0})) << "the cue before the screen's own sounds";
    EXPECT_EQ(std::count_if(played.begin(), played.end(), [](const auto& a) { return a[0] == results_cue; }), 1) << "the cue once";
    int frames = 0;
    // Lets the driver carry the screen to its end, with a limit on the frames so that a screen
    // that never finishes fails the test instead of hanging it.
    while (driver.substate() == flow::play_round_results) {
        driver.frame();
        ASSERT_LT(++frames, 2000);
    }
    EXPECT_EQ(driver.substate(), flow::play_next_level);
    EXPECT_EQ(s32(flow::game_state_words::phase), 0);
    EXPECT_EQ(score(), 100 * 1 + 100 * 50) << "half destroyed: the line and the share, no bonus";
    EXPECT_TRUE(harness::text_objects::live().empty());
}

// ---- Wave backdrop ----------------------------------------------------------------

class BackdropTest : public RoundTest {
protected:
    void SetUp() override {
        RoundTest::SetUp();
        // Only backdrop 5 has a definition here. Any other number gets 0, the answer for a missing
        // one, and the rebuild test relies on that with number 7.
        fake_routine("definition_lookup", address_of::definition_lookup, 1,
            [](std::uint8_t*, cpu_context* ctx) { talvex::ret_u32(ctx, talvex::a0(ctx) == 5 ? 0x80123450u : 0u); });
        colours = &fake_neighbour(address_of::colour_table_init);
        draws = &fake_routine("wave_step_nop_b", address_of::wave_step_nop_b, 4);
        nothing = &fake_routine("frame_submit_nop", address_of::frame_submit_nop, 1);
        // The getters write the angle to the address they are given.
        fake_routine("camera_get_rot_x", address_of::camera_get_rot_x, 1,
            [this](std::uint8_t* rdram, cpu_context* ctx) { talvex::store_f32(rdram, talvex::a0(ctx), rx); });
        fake_routine("camera_get_rot_y", address_of::camera_get_rot_y, 1,
            [this](std::uint8_t* rdram, cpu_context* ctx) { talvex::store_f32(rdram, talvex::a0(ctx), ry); });
        // With position, speed and acceleration at 0 the drift adds nothing, so the offsets drawn
        // come from the camera angles alone until a test starts the drift.
        image.f32(drift_position_word, 0).f32(drift_speed_word, 0).f32(drift_acceleration_word, 0).f32(drift_speed_limit, 2.0f);
        frame_time(25);
    }
    // In flags, 1 draws the backdrop on each update and 2 rebuilds its colours. The tests use them
    // alone and together.
    void set(std::int32_t id, std::int32_t flags, std::int32_t mode, std::int32_t fourth, std::int32_t scroll) {
        harness::Args a;
        a.arg(id).arg(flags).arg(mode).arg(fourth).arg(scroll);
        call_at(address_of::backdrop_set, a);
    }
    void update() { call(backdrop_update); }
    std::vector<std::uint32_t> last_draw() const { return draws->arguments().back(); }
    float rx = 0;
    float ry = 0;
    harness::Fake* colours = nullptr;
    harness::Fake* draws = nullptr;
    harness::Fake* nothing = nullptr;
};

TEST_F(BackdropTest, ANewBackdropIsAppliedOnceThenDrawnEveryStep) {
    ry = 0.1f;
    set(5, 3, 0, 1, 1);
    EXPECT_EQ(static_cast<std::int16_t>(image.read_half(backdrop_record::fourth)), 1);
    update();
    EXPECT_EQ(colours->calls(), 1u);
    // With both flags set, the id becomes -1 once the colours are built. This marks the work as
    // done and keeps later updates from building them again.
    EXPECT_EQ(static_cast<std::int16_t>(image.read_half(backdrop_record::id)), -1);
    ASSERT_EQ(draws->calls(), 1u);
    EXPECT_EQ(last_draw(), (std::vector<std::uint32_t> {15, 0, 0, 1})) << "camera-scrolled: (y, x, 0, 1)";
    update();
    update();
    EXPECT_EQ(colours->calls(), 1u) << "later steps do not rebuild";
    EXPECT_EQ(draws->calls(), 3u);
    EXPECT_EQ(nothing->calls(), 0u);
}

TEST_F(BackdropTest, RebuildWithoutShowRebuildsEveryStepAndDrawsNothing) {
    set(5, 2, 0, 1, 1);
    // Without the draw flag the id stays at 5 after a rebuild, so each update builds the colours
    // again and calls the empty submit routine in place of the draw.
    for (int i = 0; i < 3; ++i) {
        update();
    }
    EXPECT_EQ(colours->calls(), 3u);
    EXPECT_EQ(static_cast<std::int16_t>(image.read_half(backdrop_record::id)), 5);
    EXPECT_EQ(draws->calls(), 0u);
    EXPECT_EQ(nothing->calls(), 3u);

    // A missing definition: no rebuild (mend), the backdrop is cleared.
    set(7, 3, 0, 1, 1);
    update();
    EXPECT_EQ(colours->calls(), 3u);
    EXPECT_EQ(static_cast<std::int16_t>(image.read_half(backdrop_record::id)), 0);
    EXPECT_EQ(trace_report->calls(), 1u);
    EXPECT_EQ(draws->calls(), 0u);
}

TEST_F(BackdropTest, TheScrollOffsetWrapsIntoTheStrip) {
    struct Case {
        float rx;
        std::int32_t x;
    };
    // x is the angle times 100, cut toward 0 and brought into 0..479: 5.004 gives 500 - 480 = 20,
    // -0.03 gives -3 + 480 = 477, and -0.005 cuts to 0 and needs no wrap.
    for (const Case c : {Case {5.004f, 20}, Case {-0.005f, 0}, Case {-0.03f, 477}, Case {4.5f, 450}}) {
        rx = c.rx;
        set(5, 1, 0, 1, 1);
        update();
        EXPECT_EQ(static_cast<std::int32_t>(last_draw()[1]), c.x) << c.rx;
        EXPECT_EQ(s32(drift_scroll_x_word), c.x) << c.rx;
    }
    // Fixed modes.
    image.word(backdrop_fixed_offset_word, 123);
    set(5, 1, 9, 0, 0);
    // The camera angle is still 4.5, which would scroll to 450. Drawing 123 here, and zeros in
    // mode 10, shows that these modes leave the camera out.
    update();
    EXPECT_EQ(last_draw()[0], 0u);
    EXPECT_EQ(last_draw()[1], 123u);
    set(5, 1, 10, 0, 0);
    update();
    EXPECT_EQ(last_draw(), (std::vector<std::uint32_t> {0, 0, 0, 0}));
}

TEST_F(BackdropTest, TheDriftGrowsInPlayAndFallsOutsideIt) {
    image.f32(drift_acceleration_word, 0.5f);
    image.word(flow::game_state_words::state, flow::state_play).word(flow::game_state_words::play_substate, flow::play_running);
    set(5, 1, 0, 1, 1);
    std::vector<float> speeds;
    std::vector<float> positions;
    for (int i = 0; i < 5; ++i) {
        update();
        speeds.push_back(image.read_f32(drift_speed_word));
        positions.push_back(image.read_f32(drift_position_word));
    }
    // The speed grows by 0.5 a step up to the limit of 2. The position moves back by the new speed
    // times the 25 units of the frame: 0 - 12.5 + 480 = 467.5, then 467.5 - 25 = 442.5.
    EXPECT_EQ(speeds, (std::vector<float> {0.5f, 1.0f, 1.5f, 2.0f, 2.0f}));
    EXPECT_EQ(positions, (std::vector<float> {467.5f, 442.5f, 405.0f, 355.0f, 305.0f})) << "480 added once below 0";
    image.word(flow::game_state_words::play_substate, flow::play_wave_cleared);
    update();
    // Outside running play the speed falls by 5 * 0.5 = 2.5 a step, so 2 becomes -0.5. Once it is
    // below 0 it is left alone, as the next update shows.
    EXPECT_EQ(image.read_f32(drift_speed_word), -0.5f) << "five accelerations a step, ending below 0";
    update();
    EXPECT_EQ(image.read_f32(drift_speed_word), -0.5f);
}

// ---- Attract-mode pilot -----------------------------------------------------------

class PilotTest : public RoundTest {
protected:
    static constexpr std::uint32_t velocity = harness::arena_scratch + 0x400;
    static constexpr std::int32_t speed = 200;
    // Put into both velocity words before each call. If it is still there afterwards, the pilot
    // wrote no velocity, which is its way of standing still; a written 0 would look different.
    static constexpr std::uint32_t untouched = 7;
    void SetUp() override {
        RoundTest::SetUp();
        record = players::player_record::at(0);
        image.word(record + players::player_record::weapon_kind, 0xFFFFFFFFu);
        image.word(waves::wave_record::field(waves::wave_record::round_index), 0); // a round: no circling
        self = player_at({0, 0, 0});
    }
    struct Choice {
        std::uint32_t enemy;
        std::int32_t vx, vy;
    };
    Choice pilot() {
        image.word(velocity, untouched).word(velocity + 4, untouched);
        harness::Args a;
        a.arg(record).arg(self).arg(velocity).arg(velocity + 4).arg(speed);
        // The routine answers in two ways: the enemy it found is the return value, and the
        // velocity goes to the two addresses passed in.
        const std::uint32_t e = static_cast<std::uint32_t>(call_at(address_of::player_demo_pilot, a).v0());
        return {e, s32(velocity), s32(velocity + 4)};
    }
    // The expected directions come from the game's own fixed-point routines, so they carry the
    // same rounding as the pilot's results.
    std::int32_t trig(std::uint32_t routine, std::int32_t a) { return call_at(routine, Args().arg(a)).v0(); }
    std::int32_t trig(std::uint32_t routine, std::int32_t a, std::int32_t b) { return call_at(routine, Args().arg(a).arg(b)).v0(); }
    // The velocity of direction g at the pilot's speed.
    std::pair<std::int32_t, std::int32_t> heading_velocity(std::int32_t g) {
        return {speed * trig(address_of::fixed_cos, g) / 4096, speed * trig(address_of::fixed_sin, g) / 4096};
    }
    void at(std::int32_t x, std::int32_t y) {
        image.word(self + object_record::pos_x, static_cast<std::uint32_t>(x))
            .word(self + object_record::pos_y, static_cast<std::uint32_t>(y));
    }
    std::uint32_t record = 0;
    std::uint32_t self = 0;
};

TEST_F(PilotTest, AThreatIsNearBelow93StepsOf32) {
    struct Case {
        std::int32_t x;
        bool flees;
    };
    const std::uint32_t e = make(class_enemy, 5);
    // The distance is divided by 32 and cut toward 0: 2975 / 32 = 92 is near and 2976 / 32 = 93 is
    // not. The negative cases guard the rounding, since a plain right shift would turn -2975 into
    // -93 and lose the threat.
    for (const Case c : {Case {2975, true}, Case {2976, false}, Case {-2975, true}, Case {-2976, false}}) {
        image.word(e + object_record::pos_x, static_cast<std::uint32_t>(c.x));
        const Choice got = pilot();
        EXPECT_EQ(got.enemy, e);
        if (c.flees) {
            // The flight is directly away from the enemy: one at +x sends the pilot toward -x,
            // which is angle 2048, and one at -x sends it to angle 0.
            const auto v = heading_velocity(c.x > 0 ? 2048 : 0);
            EXPECT_EQ(got.vx, v.first) << c.x;
            EXPECT_EQ(got.vy, v.second) << c.x;
        } else {
            EXPECT_EQ(got.vx, static_cast<std::int32_t>(untouched)) << c.x << ": stands at the centre in a round";
        }
    }
}

TEST_F(PilotTest, WithNothingAboutItStandsNearTheCentreAndWalksBackFromAfar) {
    struct Case {
        std::int32_t x, y;
        bool walks;
    };
    // The walk home starts above 2976 units. 2976 and 2977 both give 93 when divided by 32, so
    // this limit, unlike the threat's, is checked on the full distance.
    for (const Case c : {Case {0, 0, false}, Case {2976, 0, false}, Case {2977, 0, true}, Case {0, -4000, true}}) {
        at(c.x, c.y);
        const Choice got = pilot();
        EXPECT_EQ(got.enemy, 0u);
        // Adding 256 and masking with 0xE00 rounds to the nearest multiple of 512 and wraps at a
        // full turn. From (0, -4000) the way home is 1024; 1024 + 256 = 1280, and the mask brings
        // it back to 1024.
        if (c.walks) {
            // Toward the centre, one of the eight directions.
            const std::int32_t g = (trig(address_of::fixed_atan2, -c.y, -c.x) + 256) & 0xE00;
            const auto v = heading_velocity(g);
            EXPECT_EQ(got.vx, v.first) << c.x << "," << c.y;
            EXPECT_EQ(got.vy, v.second) << c.x << "," << c.y;
        } else {
            EXPECT_EQ(got.vx, static_cast<std::int32_t>(untouched)) << c.x;
            EXPECT_EQ(got.vy, static_cast<std::int32_t>(untouched)) << c.x;
        }
    }
}

TEST_F(PilotTest, AGoalBendsTheFlightByAtMost768) {
    make(class_enemy, 5, {1000, 0, 0}); // flee angle 2048
    definitions.ensure(class_creature, 1);
    struct Case {
        harness::Vec3 token;
        std::int32_t g;
    };
    // A token straight behind the enemy is half a turn from the flight, so the direction gives way
    // by the full 768, to 1280. The other two tokens are 512 to either side of 2048, within the
    // limit, and are flown at directly.
    for (const Case c : {Case {{10000, 0, 0}, 2048 - 768}, Case {{-5000, 5000, 0}, 1536}, Case {{-5000, -5000, 0}, 2560}}) {
        const std::uint32_t token = arena().place(class_creature, 1, c.token);
        const Choice got = pilot();
        const auto v = heading_velocity(c.g);
        EXPECT_EQ(got.vx, v.first) << c.g;
        EXPECT_EQ(got.vy, v.second) << c.g;
        // Sweeps the token away, so the next case has a single goal and its direction cannot be
        // mixed with the last one's.
        image.byte(token + object_record::remove, remove_now);
        call(objects_sweep_removed);
    }
}

TEST_F(PilotTest, PickupsAreIgnoredWhileAWeaponIsHeld) {
    definitions.ensure(class_pickup, 2);
    arena().place(class_pickup, 2, {5000, 0, 0});
    Choice got = pilot();
    const auto v = heading_velocity(0);
    EXPECT_EQ(got.vx, v.first);
    EXPECT_EQ(got.vy, v.second);
    // With a weapon in hand the same pickup no longer draws the pilot, and as it is at the centre
    // in a round it has nothing else to do.
    image.word(record + players::player_record::weapon_kind, 2);
    got = pilot();
    EXPECT_EQ(got.vx, static_cast<std::int32_t>(untouched));
    EXPECT_EQ(got.vy, static_cast<std::int32_t>(untouched));
}

TEST_F(PilotTest, TheNearestEnemyIsReturnedAtAnyDistanceAndCirclingNeedsNoRound) {
    const std::uint32_t far = make(class_enemy, 35, {25000, 25000, 0});
    image.word(waves::wave_record::field(waves::wave_record::round_index), 0xFFFFFFFFu);
    // The point on the circle depends on the clock, so the time is fixed at 0 to make the expected
    // direction known.
    image.word(clock::now_word, 0);
    const Choice got = pilot();
    // The enemy is far beyond the range that makes the pilot flee, but it is still returned, so
    // the caller gets a target while the pilot goes on circling.
    EXPECT_EQ(got.enemy, far);
    const auto v = heading_velocity(1024); // toward (0, 23994): the circle's point at time 0
    EXPECT_EQ(got.vx, v.first);
    EXPECT_EQ(got.vy, v.second);
}

} // namespace
