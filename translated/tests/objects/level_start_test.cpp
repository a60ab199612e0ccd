// Level start: beginning a wave from its wave file, resuming the wave in the
// record, the opening sequence and music, simultaneous play, the attract
// state, and the capacity check's note.
#include "harness/arena.h"
#include "harness/players.h"
#include "harness/waves.h"

#include "talvex/translated.h"
#include "translated/game/clock.h"
#include "translated/game/definitions.h"
#include "translated/game/flow.h"
#include "translated/game/objects.h"
#include "translated/game/players.h"
#include "translated/game/routines.h"
#include "translated/game/waves.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace korvalis::game;
using namespace korvalis::game::objects;
using namespace korvalis::game::waves;
using harness::Args;
using harness::WaveGroupEntry;
namespace address_of = korvalis::address_of;
namespace game_record = flow::game_record;
namespace state_words = flow::game_state_words;
namespace player_record = players::player_record;

// SetUp gives this to the clock, and the begin test expects the same 70000 back as the freeze
// stamp.
constexpr std::uint32_t start_now = 70000;
constexpr std::uint32_t wave_definition = 0x80600000u;
constexpr std::uint32_t sequence_definition = 0x80600100u;
constexpr std::uint32_t wave_block = 0x80610000u;
constexpr std::uint32_t start_round_block = 0x80620000u;
// SetUp puts this id in the definition list, while 23 is known to the fake lookup alone. A test
// reaches 23 by making the wave file name it through file_sequence.
constexpr std::int32_t wave_id = 17;
constexpr std::int32_t sequence_id = 23;
constexpr std::uint32_t scene = 0x80600200u;
constexpr std::uint32_t tunnel_record = 0x80600300u;

// Fixture that calls level_start against a memory image. The file loader, name formatter and
// definition lookup are fakes, so a test steers a start through the wave builder, file_sequence
// and words poked into the image. It then checks the words left behind and the traced calls.
// Changes to wave made after SetUp still count, because the fake loader takes the record at the
// moment of the load.
class LevelStartTest : public harness::ObjectsTest {
protected:
    void SetUp() override {
        ObjectsTest::SetUp();
        arena().clock(start_now, 20);
        players.emplace(image);
        players->define_player(definitions);
        // File names are built from these pieces: the definition name LEVEL3.DEF with its
        // extension replaced gives the LEVEL3.WAV that the tests expect to be loaded.
        image.string(wave_file_extension, ".WAV")
            .string(round_file_format, "ROUND%d")
            .string(default_sequence_name, "TUNNEL")
            .string(pass_flag_prefix, "PASS")
            .string(wave_definition, "LEVEL3.DEF")
            .string(sequence_definition, "PASSAGE");
        // Wave index 5 selects the list's entry at byte offset 20, which holds id 17, and the fake
        // lookup turns that into the definition named LEVEL3.DEF. Play sub-state 3 is a leftover
        // value, so a start that sets 0 or 1 is visible.
        image.word(definitions::definition_list + 4 * 5, wave_id)
            .word(game_record::field(game_record::wave_index), 5)
            .word(state_words::state, flow::state_play)
            .word(state_words::play_substate, 3)
            .word(flow::scene_record_pointer, scene)
            .word(scene + 0xE8, tunnel_record)
            .word(nester_visit_tuning_word, 4)
            .word(hover_nester_visit_tuning_word, 6);
        wave.start_point(0, 10, 10, 0)
            .start_point(1, 12, 10, 0)
            .music(7, 3)
            .group({.kind = 1, .type = 2, .cls = 0, .amount = 500, .count = 4});
        // A second group, at index 1, whose first value is 5. The resume test expects this group
        // to have become active.
        wave.raw_group({5, 2, 3, 0, 0, 1, -1, -1});

        // The lambda holds its own copy of the map, since the local one is gone when a test makes
        // the call. An id that isn't in the map yields 0, which is how the test with id 999 gets a
        // missing definition.
        std::map<std::int32_t, std::uint32_t> records {{wave_id, wave_definition}, {sequence_id, sequence_definition}};
        fake_routine("definition_lookup", address_of::definition_lookup, 1, [records](std::uint8_t*, cpu_context* ctx) {
            const auto it = records.find(static_cast<std::int32_t>(talvex::a0(ctx)));
            talvex::ret_u32(ctx, it == records.end() ? 0 : it->second);
        });
        // Each requested name is recorded in order. A name starting with ROUND returns the round
        // block with nothing written to it; other names copy the builder's current record to the
        // wave block first.
        fake_routine("load_named_file", address_of::load_named_file, 2, [this](std::uint8_t* rdram, cpu_context* ctx) {
            loaded.push_back(harness_string(rdram, talvex::a0(ctx)));
            const bool round = loaded.back().starts_with("ROUND");
            if (!round) {
                image.bytes(wave_block, wave.record());
                // This must follow the copy of the whole record, which would otherwise overwrite
                // the sequence id. With file_sequence empty, the builder's own value stays.
                if (file_sequence) {
                    image.word(wave_block + wave_record::start_sequence, static_cast<std::uint32_t>(*file_sequence));
                }
            }
            talvex::ret_u32(ctx, round ? start_round_block : wave_block);
        });
        // The format string is ignored: the text is written to the address in the first argument,
        // with the number from the third, so round index 2 gives ROUND2.
        fake_routine("format_text", address_of::format_text, 3,
            [this](std::uint8_t*, cpu_context* ctx) { image.string(talvex::a0(ctx), "ROUND" + std::to_string(talvex::a2(ctx))); });
        fake_routine("release_file", address_of::release_file, 1);
        fake_routine("level_bind_definitions", address_of::level_bind_definitions, 0);
        fake_routine("definitions_prepare_level", address_of::definitions_prepare_level, 1);
        fake_routine("defload_nop", address_of::defload_nop, 0);
    }
    // Reads bytes up to the terminating zero. The offset is the length collected so far, so each
    // push_back also moves the read on by one; the text must be terminated for the loop to end.
    static std::string harness_string(std::uint8_t* rdram, std::uint32_t a) {
        std::string s;
        for (std::uint8_t c; (c = talvex::load_u8(rdram, a + static_cast<std::uint32_t>(s.size()))) != 0;) {
            s.push_back(static_cast<char>(c));
        }
        return s;
    }
    // A begin of 1 loads the wave afresh, while 0 resumes the one already in the record.
    void start(std::uint32_t begin) { call(level_start, Args().arg(begin)); }
    std::int32_t s32(std::uint32_t a) const { return image.read_s32(a); }
    // Matches the start of a trace line, so a test can ask whether a call was made without fixing
    // its arguments, or give a full line to check them too.
    bool traced(const std::string& prefix) const {
        const harness::Lines t = trace();
        return std::any_of(t.begin(), t.end(), [&](const std::string& l) { return l.starts_with(prefix); });
    }

    // Built in SetUp rather than with the fixture, since it works on the image after the base
    // class has set it up.
    std::optional<harness::PlayerFixture> players;
    harness::WaveBuilder wave;
    std::vector<std::string> loaded;
    std::optional<std::int32_t> file_sequence; // the sequence id the wave file names
};

TEST_F(LevelStartTest, BeginningAWaveLoadsItsFileResetsTheArenaAndStartsItsSequenceAndMusic) {
    // Leftovers of an earlier wave: every value seeded here and in the next lines must be gone
    // after the start, so none of them may begin at its expected result.
    image.word(level_summary::child_cursor_a, 9).word(class0_live_count(2), 3).word(game_record::field(game_record::boss_fight), 1);
    // Marks the previous wave as a boss wave, the condition under which the boss health of 500 is
    // expected to be cleared.
    image.word(level_summary::flags, summary_word_boss);
    image.word(player_record::at(0) + player_record::boss_health, 500);
    image.byte(player_record::at(0) + player_record::start_offset, 3);
    start(1);
    EXPECT_EQ(loaded, (std::vector<std::string> {"LEVEL3.WAV"}));
    EXPECT_EQ(image.read_bytes(wave_record_address, wave_record::size), wave.record());
    // The 4 and the 6 below are the two tuning words from SetUp, copied into the child tables by
    // the reset.
    EXPECT_EQ(image.read_word(level_summary::child_table_a + 4 * 49), 4u);
    EXPECT_EQ(image.read_word(level_summary::child_table_b), 6u);
    EXPECT_EQ(s32(level_summary::child_cursor_a), 0);
    EXPECT_EQ(image.read_half(class0_live_count(2)), 0u);
    EXPECT_EQ(s32(game_record::field(game_record::boss_fight)), 0);
    EXPECT_EQ(s32(player_record::at(0) + player_record::boss_health), 0) << "the previous wave had a boss";
    EXPECT_EQ(image.read_byte(player_record::at(0) + player_record::start_offset), 0);
    EXPECT_EQ(image.read_byte(player_record::at(0) + player_record::wave_started), 1);
    EXPECT_EQ(s32(game_record::field(game_record::freeze_stamp)), static_cast<std::int32_t>(start_now));
    // The clock was set up with a frame time of 20, so the 1 comes from the start itself.
    EXPECT_EQ(s32(clock::frame_time), 1);
    EXPECT_TRUE(traced("sequence_start(0x"));
    EXPECT_EQ(image.read_word(tunnel_record), static_cast<std::uint32_t>(address_of::draw_sequence_tunnel));
    EXPECT_TRUE(traced("music_start(7, 1, 0)"));
    // Sub-state 1 goes with an opening sequence that was started; the starts without one end at 0.
    EXPECT_EQ(s32(state_words::play_substate), 1);
    EXPECT_EQ(s32(state_words::state), flow::state_play);
    EXPECT_NE(image.read_word(player_record::at(0) + player_record::object), 0u) << "the player was spawned";
}

// The default opening sequence names its tunnel object through its second
// actor; without one nothing is written (the word would be address 0).
TEST_F(LevelStartTest, AnOpeningSequenceWithoutASecondActorSetsNoTunnel) {
    // The sequence itself doesn't depend on this word: it must still start, with just the tunnel
    // write left out.
    image.word(scene + 0xE8, 0);
    start(1);
    EXPECT_TRUE(traced("sequence_start(0x"));
    EXPECT_EQ(image.read_word(tunnel_record), 0u);
}

TEST_F(LevelStartTest, ResumingInAOnePlayerGameKeepsTheGroupsAndOnlyReArmsImmediateOnes) {
    // Nothing is loaded on a resume, so the wave has to be in the record beforehand.
    wave.write(image);
    image.word(state_words::play_substate, 4);
    start(0);
    EXPECT_TRUE(loaded.empty());
    EXPECT_FALSE(traced("sequence_start"));
    EXPECT_FALSE(traced("music_start"));
    EXPECT_FALSE(traced("definitions_prepare_level"));
    EXPECT_EQ(s32(state_words::play_substate), 0);
    EXPECT_EQ(image.read_byte(wave_group::at(1) + wave_group::state), group_active) << "the waiting immediate group";
    EXPECT_EQ(image.read_byte(wave_group::at(0) + wave_group::state), group_active);
    EXPECT_EQ(image.read_half(wave_group::at(0) + wave_group::count), 4u);
}

TEST_F(LevelStartTest, AWaveWithoutMusicKeepsTheCurrentMusic) {
    wave.music(0, 0);
    start(1);
    EXPECT_FALSE(traced("music_start"));
}

TEST_F(LevelStartTest, TheAttractStateStaysWithSubStateZeroAndNoSequence) {
    // SetUp left music and a default sequence ready to start, so their absence below is due to
    // this state alone.
    image.word(state_words::state, 6);
    start(1);
    EXPECT_EQ(s32(state_words::state), 6);
    EXPECT_EQ(s32(state_words::play_substate), 0);
    EXPECT_FALSE(traced("sequence_start"));
    EXPECT_FALSE(traced("music_start"));
}

TEST_F(LevelStartTest, ARoundWavePlaysTheSequenceItNamesAndItsNameSetsThePassFlag) {
    // A round index brings a second load, of ROUND2, after the wave file.
    wave.round_index(2);
    file_sequence = sequence_id;
    start(1);
    EXPECT_EQ(loaded, (std::vector<std::string> {"LEVEL3.WAV", "ROUND2"}));
    EXPECT_EQ(image.read_word(current_round_record_word), start_round_block);
    EXPECT_TRUE(traced("sequence_start(0x80600100, 0, -100, 100, -70)"));
    // The named sequence is PASSAGE, which begins with the prefix PASS, so the flag becomes 1.
    EXPECT_EQ(s32(flow::scene_pass_flag_word), 1);
    EXPECT_EQ(s32(state_words::play_substate), 1);
}

TEST_F(LevelStartTest, AnOpeningSequenceThatNamesNoDefinitionStartsNoneAndClearsThePassFlag) {
    wave.round_index(2);
    // Set beforehand so that the clearing can be seen.
    image.word(flow::scene_pass_flag_word, 1);
    // The fake lookup returns 0 for this id. The default sequence isn't used in its place, as the
    // trace shows no sequence_start at all.
    file_sequence = 999;
    start(1);
    EXPECT_FALSE(traced("sequence_start"));
    EXPECT_EQ(s32(flow::scene_pass_flag_word), 0);
    EXPECT_EQ(s32(state_words::play_substate), 0) << "no sequence to wait for";
}

TEST_F(LevelStartTest, SimultaneousPlaySpawnsBothPlayers) {
    players->game(2, flow::play_mode_simultaneous);
    start(1);
    EXPECT_NE(image.read_word(player_record::at(0) + player_record::object), 0u);
    EXPECT_NE(image.read_word(player_record::at(1) + player_record::object), 0u);
}

TEST_F(LevelStartTest, TheCapacityCheckNotesATypeWhoseDemandReachesHalfItsFrames) {
    constexpr std::uint32_t buffer = 0x80600400u;
    harness::WaveBuilder w;
    // The 3 and the 4 add up to the demand of 7 for class 0, type 2, the definition set up below.
    w.raw_group({0, 1, 2, 0, 3, 4, -1, -1});
    w.write(image);
    definitions.define(0, 2).render_type(42).animation(0, {.resource = 5});
    fake_routine(
        "resource_frame_count", address_of::resource_frame_count, 1, [](std::uint8_t*, cpu_context* ctx) { talvex::ret_u32(ctx, 14); });
    image.word(buffer, 0);
    call(arena_reset, Args().arg(buffer).arg(100));
    EXPECT_EQ(image.read_word(buffer), 42u) << "demand 7 against 14 / 2";
    image.word(buffer, 0);
    // With 16 frames half is 8, which a demand of 7 doesn't reach, so the buffer keeps its 0. With
    // 14 the half is exactly 7, and equality is enough for the note.
    fake_routine(
        "resource_frame_count", address_of::resource_frame_count, 1, [](std::uint8_t*, cpu_context* ctx) { talvex::ret_u32(ctx, 16); });
    call(arena_reset, Args().arg(buffer).arg(100));
    EXPECT_EQ(image.read_word(buffer), 0u);
}

TEST_F(LevelStartTest, TheWaveSectionLookUpFindsTheSectionBeforeTheFirstThatStartsLater) {
    namespace group = definitions::group;
    image.word(definitions::group_count_word, 1);
    EXPECT_EQ(call(wave_section_lookup, Args().arg(3)).v0_u32(), 0u) << "one section";
    image.word(definitions::group_count_word, 3);
    // Each pair is a start and a definition id. For 12 the first later start is 20, so the section
    // before it, starting at 10 with id 101, is chosen.
    image.words(group::at(0), {0, 100}).words(group::at(1), {10, 101}).words(group::at(2), {20, 102});
    // Drops the calls recorded so far, as the whole trace is compared below.
    clear_trace();
    EXPECT_EQ(call(wave_section_lookup, Args().arg(12)).v0_u32(), 1u);
    EXPECT_EQ(trace(), (harness::Lines {"definition_lookup(101)"}));
    // No section starts after 25, so the search has no later neighbour to stop at and the result
    // is 0.
    EXPECT_EQ(call(wave_section_lookup, Args().arg(25)).v0_u32(), 0u) << "the last section";
}

} // namespace
