// The wave record: the wave definition commands, the group insertion in its
// two modes, the wave file's exchanged halfwords, and a wave definition file
// run by the interpreter against the record the WaveBuilder expects.
#include "harness/definitions.h"
#include "harness/waves.h"

#include "talvex/translated.h"
#include "translated/game/definitions.h"
#include "translated/game/objects.h"
#include "translated/game/routines.h"
#include "translated/game/waves.h"

#include <ostream>
#include <string>
#include <vector>

namespace harness {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of WaveGroupEntry. The byte fields are widened to int because a stream would otherwise print
// them as characters.
void PrintTo(const WaveGroupEntry& e, std::ostream* os) {
    *os << "{kind " << int {e.kind} << " state " << int {e.state} << " type " << int {e.type} << " class " << int {e.cls} << " amount "
        << e.amount << " count " << e.count << " at " << e.x << "," << e.y << "}";
}
} // namespace harness

namespace {

using namespace harness::defs;
using namespace korvalis::game;
using namespace korvalis::game::waves;
using harness::Args;
using harness::WaveBuilder;
using harness::WaveGroupEntry;
namespace address_of = korvalis::address_of;

using harness::scratch;

// A test starts from the record a default WaveBuilder writes, runs a translated routine through
// command, call or insert, and reads the result back from the emulated memory. Tests that need
// existing groups replace the record with table().
class WavesTest : public DefinitionTest {
protected:
    // The base set-up has to run first, since the steps after it use its memory image. The message
    // texts are written here because the stop tests compare the formatted result: "nesters type %d
    // kind %d" becomes "nesters type 10 kind 2".
    void SetUp() override {
        DefinitionTest::SetUp();
        DefinitionImage().load(rdram);
        WaveBuilder().write(image);
        image.string(colour_list_full_message, "colour list full")
            .string(nester_count_message, "nesters type %d kind %d")
            .string(hover_nester_count_message, "hover nesters type %d kind %d")
            .string(group_range_message, "group out of range");
        fake(address_of::debug_print, [](std::uint8_t*, cpu_context*) {});
    }

    std::uint32_t field(std::uint32_t offset) const { return wave_record::field(offset); }
    std::int32_t s32(std::uint32_t a) const { return image.read_s32(a); }
    // A snapshot of the whole record, so that a before and after comparison also catches a stray
    // write into a field the test does not name.
    std::vector<std::uint8_t> wave_bytes() const { return image.read_bytes(wave_record_address, wave_record::size); }

    // Mode 0 appends the group and mode 1 puts it in front of the groups of the same class and
    // type. A coordinate of -1, the default, is stored as -1 and not scaled.
    void insert(std::uint32_t mode, std::uint32_t cls, std::uint32_t type, std::uint32_t kind, std::int32_t amount, std::int32_t count,
        std::int32_t x = -1, std::int32_t y = -1) {
        call(wave_spawn_group, Args().arg(mode).arg(cls).arg(type).arg(kind).arg(amount).arg(count).arg(x).arg(y));
    }
    // The group table as entries.
    std::vector<WaveGroupEntry> groups() const {
        std::vector<WaveGroupEntry> out;
        // The loop runs to the stored group count, so free entries (state 0) inside that count are
        // returned too and the indices match the table's slots.
        for (std::int32_t i = 0; i < s32(field(wave_record::group_count)); ++i) {
            const std::uint32_t g = wave_group::at(static_cast<std::uint32_t>(i));
            // The initialisers follow the field order of WaveGroupEntry. The halfwords are cast to
            // signed, so a stored position of -1 reads back as -1 and not as 65535.
            out.push_back({image.read_byte(g + wave_group::kind), image.read_byte(g + wave_group::state), image.read_byte(g + wave_group::type),
                image.read_byte(g + wave_group::object_class), static_cast<std::int16_t>(image.read_half(g + wave_group::amount)),
                static_cast<std::int16_t>(image.read_half(g + wave_group::count)), static_cast<std::int16_t>(image.read_half(g + wave_group::x)),
                static_cast<std::int16_t>(image.read_half(g + wave_group::y))});
        }
        return out;
    }
    // A group table of the entries as given.
    void table(const std::vector<WaveGroupEntry>& entries) {
        // The builder is a fresh one, so writing it replaces the whole record: earlier groups and
        // any field set by hand are lost. Set other fields after calling this.
        WaveBuilder w;
        for (const WaveGroupEntry& e : entries) {
            w.raw_group(e);
        }
        w.write(image);
    }
};

// An entry of class 0 and the type, state 1, kind 0.
WaveGroupEntry entry(std::uint8_t type, std::uint8_t state = 1, std::uint8_t cls = 0) {
    // The parameter order differs from the field order: the class comes last in the call but
    // fourth in the entry. Amount 10 and count 3 differ from what the tests insert, so an old
    // entry can be told from a new one.
    return {0, state, type, cls, 10, 3, -1, -1};
}

// ---- Commands ------------------------------------------------------------------

TEST_F(WavesTest, AStartPointIsPlacedOnTheGridAndMarked) {
    // The grid has 3000 units per step with step 10 at the origin: 10 gives 0 and 0 gives (0 - 10)
    // * 3000 = -30000. The last argument, 1, ends up as 3000 in the third word.
    command(wave_cmd_start_point, {2, 10, 0, 1});
    const std::uint32_t p = field(wave_record::start_points) + 2 * wave_record::start_point_size;
    EXPECT_EQ(s32(p), 0);
    EXPECT_EQ(s32(p + 4), -30000);
    EXPECT_EQ(s32(p + 8), 3000);
    EXPECT_EQ(image.read_byte(field(wave_record::start_point_present) + 2), 1);
    // The neighbouring flag must stay clear, which shows that the index picks a single byte.
    EXPECT_EQ(image.read_byte(field(wave_record::start_point_present) + 1), 0);
}

TEST_F(WavesTest, AStartPointOutsideTheFiveIsIgnored) {
    const std::vector<std::uint8_t> before = wave_bytes();
    // Valid indices are 0 to 4, so 5 is the first one past the end, and -1 covers an index below
    // the start.
    for (const std::int64_t n : {5, 6, -1}) {
        command(wave_cmd_start_point, {n, 10, 10, 1});
    }
    EXPECT_EQ(wave_bytes(), before);
}

TEST_F(WavesTest, NestingGroupsHoldAtMostFiftyObjects) {
    // An empty stop text marks a case that must be accepted. 50 is the last count allowed for the
    // limited types and 51 the first refused, while type 13 takes 200 and so has no such limit.
    const struct {
        std::int64_t type, count;
        std::string stop;
    } cases[] = {
        {10, 50, ""},
        {10, 51, "nesters type 10 kind 2"},
        {12, 51, "nesters type 12 kind 2"},
        {17, 50, ""},
        {19, 51, "hover nesters type 19 kind 2"},
        {13, 200, ""},
    };
    for (const auto& c : cases) {
        // The count is read again for each case because the accepted ones accumulate in the same
        // record.
        const std::int32_t before = s32(field(wave_record::group_count));
        if (c.stop.empty()) {
            command(wave_cmd_group_class0, {c.type, c.count, 2, 4});
            EXPECT_EQ(s32(field(wave_record::group_count)), before + 1) << c.type;
            EXPECT_EQ(groups().back().count, c.count);
        } else {
            EXPECT_EQ(command_stop(wave_cmd_group_class0, {c.type, c.count, 2, 4}), c.stop);
            // An unchanged count shows that the limit is checked before the group is inserted.
            EXPECT_EQ(s32(field(wave_record::group_count)), before);
        }
    }
}

TEST_F(WavesTest, TrickleGroupsOfTheFirstFourTypesTakeTheTuningWord) {
    // The word is added to the count of a kind 2 group: type 2 gets 3 + 5 = 8. Type 6 has the
    // right kind but is past the first four types, and type 1 comes with kind 1, so both keep 3.
    // The last group's amount of 300 is stored as 300 / 100 = 3.
    image.word(trickle_count_tuning_word, 5);
    command(wave_cmd_group_class0, {2, 3, 2, 1});
    command(wave_cmd_group_class0, {6, 3, 2, 1});
    command(wave_cmd_group_class0, {1, 3, 1, 300});
    const std::vector<WaveGroupEntry> g = groups();
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[0].count, 8);
    EXPECT_EQ(g[1].count, 3);
    EXPECT_EQ(g[2].count, 3);
    EXPECT_EQ(g[2].amount, 3);
}

TEST_F(WavesTest, GroupCommandsByClass) {
    // The commands differ in what they take. The class 8 command has just a type and fixes the
    // rest, including position 0,0. Classes 3, 7 and 1 take type, count, kind and amount. The last
    // command takes class, type, kind, amount and two grid steps, with a count of 1.
    command(wave_cmd_group_class8, {2});
    command(wave_cmd_group_class3, {4, 6, 0, 2});
    command(wave_cmd_group_class7, {1, 2, 5, 0});
    command(wave_cmd_group_class1, {9, 1, 3, 4});
    command(wave_cmd_group_at, {9, 20, 0, 1, 12, 4});
    // For the placed group, grid steps 12 and 4 are (12 - 10) * 3000 = 6000 and (4 - 10) * 3000 =
    // -18000. Division by 256 truncates towards zero, which gives 23 and -70.
    EXPECT_EQ(groups(), (std::vector<WaveGroupEntry> {
                            {1, 1, 2, 8, 100, 1, 0, 0},
                            {0, 1, 4, 3, 2, 6, -1, -1},
                            {5, 1, 1, 7, 0, 2, -1, -1},
                            {3, 1, 9, 1, 4, 1, -1, -1},
                            {0, 1, 20, 9, 1, 1, 6000 / 256, -18000 / 256},
                        }));
}

TEST_F(WavesTest, SettingsCommandsWriteTheirFields) {
    command(wave_cmd_backdrop, {7, 6});
    command(wave_cmd_corner_cut, {1});
    command(wave_cmd_wave_number, {12, 99});
    command(wave_cmd_params3, {1, 2, 3});
    command(wave_cmd_music, {4, 55});
    command(wave_cmd_backdrop_param, {-8});
    command(wave_cmd_arena_layout, {3, 1000, 2000});
    EXPECT_EQ(s32(field(wave_record::backdrop)), 7);
    // The second argument fills two fields: 6 is 4 + 2, and is expected as 2 in the flags and 1 in
    // the scroll word.
    EXPECT_EQ(s32(field(wave_record::backdrop_flags)), 2);
    EXPECT_EQ(s32(field(wave_record::backdrop_scroll)), 1);
    // This word is addressed directly and not through field(), so a comparison of the wave record
    // alone does not cover it.
    EXPECT_EQ(s32(objects::arena_corner_cut), 1);
    EXPECT_EQ(s32(field(wave_record::wave_number)), 12);
    EXPECT_EQ(s32(field(wave_record::wave_number_extra)), 99);
    EXPECT_EQ(s32(field(wave_record::params3) + 8), 3);
    EXPECT_EQ(s32(field(wave_record::music_track)), 4);
    // The command was given 4 and 55. The 1 here comes from neither of them, and 55 goes to the
    // start sequence.
    EXPECT_EQ(s32(field(wave_record::music_argument)), 1);
    EXPECT_EQ(s32(field(wave_record::start_sequence)), 55);
    EXPECT_EQ(s32(field(wave_record::backdrop_param)), -8);
    EXPECT_EQ(s32(field(wave_record::layout_second_time)), 2000);
}

TEST_F(WavesTest, TheIgnoredCommandsChangeNothing) {
    const std::vector<std::uint8_t> before = wave_bytes();
    for (translated_func* handler : {wave_cmd_ignored_8001F56C, wave_cmd_ignored_8001F574, wave_cmd_ignored_8001F57C, wave_cmd_ignored_8001F584,
             wave_cmd_ignored_8001F7E4, wave_cmd_ignored_8001F7EC, wave_cmd_ignored_8001F7F4}) {
        // A nonzero argument is passed so that a handler that stored it would change the record.
        command(handler, {77});
    }
    command(wave_cmd_nop_pair, {1, 2});
    call(wave_stub, Args().arg(1).arg(2));
    EXPECT_EQ(wave_bytes(), before);
    // The stop flag is not part of the record bytes, so it is checked separately. It must still be
    // 0 here, or the check after the end command would prove nothing.
    EXPECT_EQ(s32(definitions::stop_flag), 0);
    command(wave_cmd_end);
    EXPECT_EQ(s32(definitions::stop_flag), 1);
}

TEST_F(WavesTest, AFifthColourPairStopsAndTheFourAreApplied) {
    for (std::int64_t k = 0; k < 4; ++k) {
        // The pairs are (0, -1), (1, -2), (2, -3) and (3, -4). They are all different, so the
        // trace below shows order as well as count, and the negative halves show that the sign
        // survives.
        command(wave_cmd_colour, {k, -k - 1});
    }
    EXPECT_EQ(command_stop(wave_cmd_colour, {9, 9}), "colour list full");
    EXPECT_EQ(s32(field(wave_record::colour_count)), 4);
    fake_neighbour(address_of::colour_anim_apply);
    // The trace is emptied so that it holds nothing but the calls made while applying the colours.
    clear_trace();
    call(wave_apply_colours);
    EXPECT_EQ(trace(), (harness::Lines {"colour_anim_apply(0, -1)", "colour_anim_apply(1, -2)", "colour_anim_apply(2, -3)",
                           "colour_anim_apply(3, -4)"}));
}

TEST_F(WavesTest, RearmingWakesOnlyWaitingImmediateGroups) {
    // The first entry, kind 5 in state 2, is the one that may change, and it goes to state 1. The
    // next two have kind 5 but are in state 1 or 0; the last two are in state 2 but have kind 0 or
    // 4.
    table({{5, 2, 1, 0, 0, 1, -1, -1}, {5, 1, 1, 0, 0, 1, -1, -1}, {5, 0, 1, 0, 0, 1, -1, -1}, {0, 2, 1, 0, 0, 1, -1, -1},
        {4, 2, 1, 0, 0, 1, -1, -1}});
    call(wave_rearm_immediate);
    std::vector<std::uint8_t> states;
    for (const WaveGroupEntry& e : groups()) {
        states.push_back(e.state);
    }
    EXPECT_EQ(states, (std::vector<std::uint8_t> {1, 1, 0, 2, 2}));
}

TEST_F(WavesTest, TheSelectionTableHasAWordPerWave) {
    // Wave 17 is at byte offset 4 * 17 = 68. Reading wave 16 as 0 shows that the getter steps by
    // whole words.
    image.word(selection_table + 4 * 17, 3);
    EXPECT_EQ(call(selection_table_get, Args().arg(17)).v0_u32(), 3u);
    EXPECT_EQ(call(selection_table_get, Args().arg(16)).v0_u32(), 0u);
}

// ---- Group insertion -------------------------------------------------------------

TEST_F(WavesTest, AppendingIntoAnEmptyTable) {
    // With no earlier group of its class and type to wait for, the new entry starts in state 1.
    insert(0, 0, 4, 0, 7, 3);
    EXPECT_EQ(groups(), (std::vector<WaveGroupEntry> {{0, 1, 4, 0, 7, 3, -1, -1}}));
}

TEST_F(WavesTest, AnAppendedGroupWaitsBehindAnEarlierClassMate) {
    // Both class and type have to match for a group to wait. All three entries are class 0, but it
    // is the type 4 entry in the middle that puts the new group in state 2.
    table({entry(1), entry(4), entry(2)});
    insert(0, 0, 4, 0, 7, 3);
    ASSERT_EQ(groups().size(), 4u);
    EXPECT_EQ(groups()[3].state, 2);
}

TEST_F(WavesTest, AFreeFirstEntryIsReused) {
    // The free entry is slot 0, in front of the type 4 entry in slot 1. The new group therefore
    // starts in state 1, and the table does not grow.
    table({entry(1, 0), entry(4), entry(2), entry(3)});
    insert(0, 0, 4, 0, 7, 3);
    ASSERT_EQ(groups().size(), 4u);
    EXPECT_EQ(groups()[0], (WaveGroupEntry {0, 1, 4, 0, 7, 3, -1, -1}));
}

TEST_F(WavesTest, AnAppendedGroupTakesTheFirstFreeEntryAfterTheFirst) {
    table({entry(1), entry(4), entry(2, 0), entry(3)});
    insert(0, 0, 3, 0, 7, 3);
    ASSERT_EQ(groups().size(), 4u);
    EXPECT_EQ(groups()[2], (WaveGroupEntry {0, 1, 3, 0, 7, 3, -1, -1})) << "type 3 later in the table does not make it wait";
}

TEST_F(WavesTest, InsertingPutsTheGroupInFrontOfItsClassMates) {
    const WaveGroupEntry a = entry(2), b = entry(5), c = entry(2);
    table({a, b, c});
    insert(1, 0, 2, 0, 9, 4);
    // The class-mates are expected to move with their contents intact and change only to state 2.
    // The type 5 entry between them keeps state 1, and the new group at the front is the active
    // one.
    WaveGroupEntry waiting_a = a, waiting_c = c;
    waiting_a.state = 2;
    waiting_c.state = 2;
    EXPECT_EQ(groups(), (std::vector<WaveGroupEntry> {{0, 1, 2, 0, 9, 4, -1, -1}, waiting_a, b, waiting_c}));
}

TEST_F(WavesTest, InsertingWithoutAClassMateTakesTheEndOfTheLeadingRun) {
    // The run of used entries ends at slot 2, which is free, so the new group goes there. The type
    // 7 entry stays in slot 3 and the count stays 4.
    table({entry(1), entry(5), entry(1, 0), entry(7)});
    insert(1, 0, 2, 0, 9, 4);
    const std::vector<WaveGroupEntry> g = groups();
    ASSERT_EQ(g.size(), 4u);
    EXPECT_EQ(g[2].type, 2);
    EXPECT_EQ(g[3].type, 7);
}

TEST_F(WavesTest, AmountsByKind) {
    image.word(definitions::class0_record::at(6) + definitions::record::arrival_time, 1250);
    // The random value is fixed at 8 * 1234 because the routine uses it divided by 8. For kind 4,
    // an amount of 1000 gives the range 1000 / 100 = 10 and 1234 mod 10 = 4. An amount of 50 is
    // raised to 100, so the range is 1 and the result is 0.
    fake(address_of::game_random, [](std::uint8_t*, cpu_context* ctx) { talvex::ret_u32(ctx, 8 * 1234); });
    const struct {
        std::uint32_t cls, type, kind;
        std::int32_t amount;
        std::uint8_t stored_kind;
        std::int16_t stored_amount;
    } cases[] = {
        {0, 1, 1, 250, 1, 2},
        {3, 1, 1, 0, 1, 10},
        {0, 6, 1, 0, 1, 12},      // the type's default time / 100
        {7, 1, 1, 0, 1, 0},       // other classes keep 0
        {0, 2, 4, 50, 1, 0},      // at least 100: a delay below 1
        {0, 3, 4, 1000, 1, 4},    // 1234 mod 10
        {0, 4, 2, 250, 2, 250},
    };
    for (const auto& c : cases) {
        // A fresh record for each case keeps the inserted group at index 0, with no earlier entry
        // that could affect it.
        WaveBuilder().write(image);
        insert(0, c.cls, c.type, c.kind, c.amount, 1);
        ASSERT_EQ(groups().size(), 1u);
        EXPECT_EQ(groups()[0].kind, c.stored_kind) << c.type;
        EXPECT_EQ(groups()[0].amount, c.stored_amount) << c.type;
    }
}

TEST_F(WavesTest, PositionsAreStoredInUnitsOf256) {
    const struct {
        std::int32_t x;
        std::int16_t stored;
    } cases[] = {{-1, -1}, {-300, -1}, {-200, 0}, {25600, 100}, {25855, 100}};
    // -1 is kept as it is, although -1 / 256 would be 0. Other values truncate towards zero: -200
    // becomes 0, 25855 becomes 100, and -300 becomes -1, the same stored value as for the special
    // case.
    for (const auto& c : cases) {
        WaveBuilder().write(image);
        insert(0, 0, 1, 0, 1, 1, c.x, c.x);
        EXPECT_EQ(groups().at(0).x, c.stored) << c.x;
        EXPECT_EQ(groups().at(0).y, c.stored) << c.x;
    }
}

TEST_F(WavesTest, ACountOfZeroAddsNothingAndOutOfRangeValuesStop) {
    const std::vector<std::uint8_t> before = wave_bytes();
    insert(0, 0, 1, 0, 5, 0);
    insert(1, 0, 1, 0, 5, 0);
    EXPECT_EQ(wave_bytes(), before);
    // 0x8000 is 32768, one more than a signed halfword holds. In the third stop the amount is
    // scaled first: for kind 1, 3276800 / 100 is again 32768, so the limit applies to the value to
    // be stored.
    EXPECT_EQ(expect_fatal_stop([&] { insert(0, 0, 1, 0, 0x8000, 1); }), "group out of range");
    EXPECT_EQ(expect_fatal_stop([&] { insert(0, 0, 1, 0, 5, -1); }), "group out of range");
    EXPECT_EQ(expect_fatal_stop([&] { insert(0, 0, 1, 1, 3276800, 1); }), "group out of range");
    // The record is still unchanged after the three stops, so the range check comes before any
    // write.
    EXPECT_EQ(wave_bytes(), before);
}

TEST_F(WavesTest, AFullTableDropsTheNewGroupInBothModes) {
    std::vector<WaveGroupEntry> full;
    for (std::uint32_t i = 0; i < wave_record::group_capacity; ++i) {
        // Types repeat every seven entries, so the first entry of type 3, the type inserted below,
        // is in slot 3.
        full.push_back(entry(static_cast<std::uint8_t>(i % 7)));
    }
    auto& reports = record_calls(address_of::debug_report);
    for (const std::uint32_t mode : {0u, 1u}) {
        table(full);
        // The marker has to be written after table(), which rewrites the record, and before the
        // snapshot, so that a write one entry too far shows up in the comparison.
        image.word(field(wave_record::arena_layout), 0x5A5A5A5Au); // the word behind the table
        const std::vector<std::uint8_t> before = wave_bytes();
        insert(mode, 0, 3, 0, 1, 1);
        EXPECT_EQ(wave_bytes(), before) << "mode " << mode << ": nothing moved, nothing written past the table";
        // The reports accumulate over both modes: one after mode 0, two after mode 1.
        ASSERT_EQ(reports.size(), mode + 1);
        EXPECT_EQ(reports.back().a[0], group_table_full_message);
    }
    // A free entry behind the class-mate still makes room.
    full[200].state = 0;
    table(full);
    // Slots 3 to 199 move down by one and the last of them fills the free slot 200, so the count
    // stays at 256. The old type 3 entry ends in slot 4 and has to wait.
    insert(1, 0, 3, 0, 1, 1);
    EXPECT_EQ(s32(field(wave_record::group_count)), 256);
    EXPECT_EQ(groups()[3], (WaveGroupEntry {0, 1, 3, 0, 1, 1, -1, -1}));
    EXPECT_EQ(groups()[4].type, 3);
    EXPECT_EQ(groups()[4].state, 2);
}

// ---- The wave file and the wave definition file ---------------------------------

WaveBuilder sample_wave() {
    // Both file tests use this wave. Its third group repeats the class and type of the first, so
    // the table includes a waiting entry. The bindings and the wave and round indices are left out
    // and added by the byte exchange test alone.
    WaveBuilder w;
    w.trickle_tuning(2)
        .start_point(0, 10, 10, 0)
        .start_point(3, 2, 18, 1)
        .backdrop(5, 7)
        .backdrop_param(12)
        .corner_cut(1)
        .wave_number(14, 3)
        .params3(1, -2, 3)
        .music(6, 40)
        .arena_layout(2, 500, 900)
        .colour(10, 20)
        .colour(-5, 300)
        .group({.kind = 2, .type = 1, .cls = 0, .amount = 4, .count = 6})
        .group({.kind = 1, .type = 9, .cls = 0, .amount = 1500, .count = 20})
        .group({.kind = 0, .type = 1, .cls = 0, .amount = 3, .count = 2})
        .group({.kind = 1, .type = 2, .cls = 3, .amount = 0, .count = 4})
        .group({.kind = 5, .type = 3, .cls = 7, .amount = 0, .count = 1})
        .group({.kind = 3, .type = 8, .cls = 1, .amount = 2, .count = 5})
        .group({.kind = 0, .type = 30, .cls = 9, .amount = 1, .count = 1, .x = 6000, .y = -3000})
        .boss(1);
    return w;
}

TEST_F(WavesTest, TheWaveFileIsTheRecordWithItsPairsExchanged) {
    WaveBuilder w = sample_wave();
    w.binding(12, -7).binding(3, 400).wave_index(17).round_index(2);
    image.bytes(scratch, w.wave_file());
    // Without this check the test would also pass if the file and the record were the same bytes
    // and the exchange did nothing.
    EXPECT_NE(image.read_bytes(scratch, wave_record::size), w.record());
    // The exchange works in place, so the result is read back from the same address.
    call(data_file_byteswap, Args().arg(scratch));
    EXPECT_EQ(image.read_bytes(scratch, wave_record::size), w.record());
}

TEST_F(WavesTest, AWaveDefinitionFileBuildsTheBuildersRecord) {
    CommandCatalog catalog = CommandCatalog::engine_commands();
    // The wave commands must be in the catalog before the command table is built from it.
    WaveBuilder::add_commands(catalog);
    const CommandTable commands(catalog, definitions::nested_file_3_commands, WaveBuilder::command_names());
    // One builder supplies both the definition file and the expected record, so the test compares
    // the interpreter's result with the builder's.
    const WaveBuilder wave = sample_wave();
    DefinitionImage rom;
    rom.table(commands).file("WAVE7.DEF", wave.definition_file(commands)).load(rdram);
    // The record is reset to the default so that the fields compared below come from running the
    // file.
    WaveBuilder().write(image);
    // This must equal the trickle_tuning(2) of sample_wave. The builder counts it into the first
    // group, where 6 + 2 = 8, and the command reads it from this word.
    image.word(trickle_count_tuning_word, 2);
    image.string(scratch, "WAVE7.DEF");
    call(run_definition_file, Args().arg(scratch).arg(commands.address()).arg(0));
    EXPECT_EQ(wave_bytes(), wave.record());
    EXPECT_EQ(groups()[2].state, 2) << "the second type-1 enemy group waits";
    EXPECT_EQ(groups()[0].count, 8);
}

} // namespace
