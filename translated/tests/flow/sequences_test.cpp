// Scripted sequences run from sequence files written by SequenceBuilder,
// with their tracks in the real cache: the time base and its loops, the
// timer, sounds, fades, skips, the camera track's choice, actors, captions,
// callbacks, stop and release, and the limits of the scene record.
#include "harness/animation_resources.h"
#include "harness/definitions.h"
#include "harness/sequence_files.h"

#include "talvex/translated.h"
#include "translated/game/clock.h"
#include "translated/game/definitions.h"
#include "translated/game/flow.h"
#include "translated/game/objects.h"
#include "translated/game/routines.h"
#include "translated/game/sequences.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using harness::AnimationResourceBuilder;
using harness::Args;
using harness::Lines;
using harness::SequenceBuilder;
using namespace harness::defs;
using namespace korvalis::game;
using namespace korvalis::game::sequences;
namespace address_of = korvalis::address_of;

// The three areas lie apart in the image so that they cannot overwrite each other: names fill
// 0x40-byte places from 0x80280000, animation records and loose strings go at 0x80290000, and
// placed files grow upwards from 0x80300000.
constexpr std::uint32_t seq_file_area = 0x80300000u;
constexpr std::uint32_t seq_name_area = 0x80280000u;
constexpr std::uint32_t seq_record_area = 0x80290000u;
constexpr const char* seq_file_name = "SEQ.DEF";

// Track ids with definitions (the directory is faked by id).
constexpr std::int32_t seq_frames_track = 7;  // channel 5 = the frame, 100 frames
constexpr std::int32_t seq_second_track = 8;  // the same
constexpr std::int32_t seq_third_track = 9;   // the same
constexpr std::int32_t seq_caption_text = 20; // a caption's text

// Fixture that runs the real sequence routines on an image of game memory. SetUp installs the
// fakes, load writes one sequence file with the data it names, start also calls sequence_start,
// and run makes one step. Tests then read the scene record back from the image and compare the
// recorded calls.
class ScriptedSequenceTest : public DefinitionTest {
protected:
    // The order matters: the catalog must hold the sequence commands before the table is built
    // from it, and the blanket fakes go in before the particular ones, which give the neighbours
    // the results these tests need.
    void SetUp() override {
        DefinitionTest::SetUp();
        SequenceBuilder::add_commands(catalog);
        table.emplace(catalog, definitions::sequence_commands, SequenceBuilder::command_names());
        fake_all_neighbours();
        // Answers with the address of the text that name_definition stored for the id, or 0 for an
        // id without one. The limit cases with ids 50, 51 and 52 rely on that 0 to get their
        // "names no definition" stops.
        fake(address_of::definition_lookup, [this](std::uint8_t*, cpu_context* ctx) {
            const auto it = named.find(static_cast<std::int32_t>(talvex::a0(ctx)));
            talvex::ret_u32(ctx, it == named.end() ? 0u : it->second);
        });
        // Takes the file name's address in a0 and the address for the size in a1, and returns
        // where the file was placed. For an unknown name it returns 0 and leaves the size word as
        // it was.
        fake(address_of::load_named_file, [this](std::uint8_t*, cpu_context* ctx) {
            const auto it = files.find(image.read_string(talvex::a0(ctx), 256));
            if (it == files.end()) {
                talvex::ret_u32(ctx, 0);
                return;
            }
            image.word(talvex::a1(ctx), it->second.second);
            talvex::ret_u32(ctx, it->second.first);
        });
        // Releasing does nothing, so a placed file keeps its address and content and can be loaded
        // again under the same name.
        fake(address_of::release_file, [](std::uint8_t*, cpu_context*) {});
        // This fake really copies, byte by byte, because the routines under test go on to read
        // what they had copied; a fake that only traced the call would leave the target empty.
        fake(address_of::game_memcpy, [](std::uint8_t* rdram, cpu_context* ctx) {
            for (std::uint32_t i = 0; i < talvex::a2(ctx); ++i) {
                talvex::store_u8(rdram, talvex::a0(ctx) + i, talvex::load_u8(rdram, talvex::a1(ctx) + i));
            }
        });
        // Each caption gets a handle of its own, 100 for the first, 101 for the second and so on
        // up to 106 for the seventh.
        text_objects =
            &fake_routine("text_object_create", address_of::text_object_create, 4).returns_each({100, 101, 102, 103, 104, 105, 106});
        // fade_start(colour, level, speed): the level word takes the level.
        fake(address_of::fade_start, [this](std::uint8_t*, cpu_context* ctx) {
            // The routine has three arguments, so the record's fourth place is filled with 0.
            fade_starts.push_back({{talvex::a0(ctx), talvex::a1(ctx), talvex::a2(ctx), 0}});
            image.word(flow::fade_level_word, talvex::a1(ctx));
        });
        // The pointer leads to the harness's own list of calls, which grows while a sequence runs;
        // frames_shown reads it and empties it.
        camera_frames = &record_calls(address_of::camera_set_rotation_script);
        // Draws give 0 until a test sets another value. The fake also counts its calls, which
        // shows whether a start drew a number at all.
        random = &fake_routine("game_random", address_of::game_random, 0).returns(0);
        // The number beside each routine is how many arguments its trace line prints: two give
        // "instance_set_sequence_mode(0, 1)", none gives "objects_sweep_removed()".
        for (const auto& [name, address, args] : std::initializer_list<std::tuple<const char*, std::uint32_t, int>> {
                 {"light_set_direction", address_of::light_set_direction, 3},
                 {"instance_set_sequence_mode", address_of::instance_set_sequence_mode, 2},
                 {"objects_sweep_removed", address_of::objects_sweep_removed, 0},
                 {"game_strlwr", address_of::game_strlwr, 1},
                 {"font_codes_to_digits", address_of::font_codes_to_digits, 1},
                 {"debug_marker", address_of::debug_marker, 1},
                 {"camera_set_target_script", address_of::camera_set_target_script, 0},
             }) {
            fake_routine(name, address, args);
        }
    }

    // The sequence file and the game data the sequences read, then the
    // tracks (100 frames, channel 5 the frame number) under their ids.
    void load(const SequenceBuilder& s) {
        // The file is encoded with the same table that goes into the image, so the command numbers
        // in the file agree with those the interpreter looks up.
        DefinitionImage rom;
        rom.table(*table).file(seq_file_name, s.file(*table)).load(rdram);
        const AnimationResourceBuilder::Names n;
        // The same set of names supplies the game's prefix and extension strings here and the file
        // names of the built tracks below. The name the game puts together for a track therefore
        // matches a key of the files map.
        image.string(name_prefix, n.prefix).string(base_extension, n.base_extension).string(plain_extension, n.plain_extension);
        image.string(header_extension, n.header).string(int_block_extension, n.int_block).string(float_block_extension, n.float_block);
        // The messages are written into the image because the game's reports read their text from
        // there. The one with %d is a format: the limits test sees it come out as "actor 1 has too
        // many events".
        image.string(too_many_actors_message, "too many actors").string(too_many_events_message, "actor %d has too many events");
        image.string(too_many_colour_anims_message, "too many colour animations").string(too_many_captions_message, "too many captions");
        image.string(too_many_callbacks_message, "too many callbacks");
        // With a frame time of 1 a step adds exactly the rate to the sequence time, so a rate of
        // 256 moves it one frame and a rate of 512 two.
        image.word(clock::frame_time, 1);
        std::vector<AnimationResourceBuilder::Frame> frames;
        // The sixth value of each frame is its own number, so whatever the camera routine receives
        // in that channel tells which frame was sampled.
        for (int f = 0; f < 100; ++f) {
            frames.push_back(AnimationResourceBuilder::frame(0.0f, 0.0f, 0.0f, 0, 0, f));
        }
        // Each track needs both halves: a definition text, through which its id leads to a name,
        // and the files placed under that name.
        for (const std::int32_t id : {seq_frames_track, seq_second_track, seq_third_track}) {
            const std::string name = "trk" + std::to_string(id);
            name_definition(id, name);
            place(AnimationResourceBuilder(frames, 0x3F).build(name, n));
        }
        name_definition(seq_caption_text, "Hello 1");
        image.string(seq_name_area, seq_file_name);
    }
    // Gives the id a 0x40-byte place behind the one kept for the sequence file's name: id 7 goes
    // to 0x80280000 + 0x40 + 0x1C0 = 0x80280200. A text with its closing zero must fit in 0x40
    // bytes, or it runs into the next id's place.
    void name_definition(std::int32_t id, const std::string& text) {
        const std::uint32_t at = seq_name_area + 0x40 + 0x40 * static_cast<std::uint32_t>(id);
        image.string(at, text);
        named[id] = at;
    }
    // Writes the words at next_file and notes the address with the size that load_named_file will
    // report. That size is passed separately because a header reports cache_slot::size and not the
    // length of its word list.
    void place(const std::string& name, const std::vector<std::uint32_t>& words, std::uint32_t bytes) {
        image.words(next_file, std::span<const std::uint32_t>(words));
        files[name] = {next_file, bytes};
        // Rounds the length up to 16 bytes to keep each file aligned: 5 words are 20 bytes, and
        // (20 + 15) & ~15 moves on by 32. The pointer is not set back within a test, so a second
        // load writes new copies and the map then points at those.
        next_file += (static_cast<std::uint32_t>(words.size()) * 4 + 15) & ~15u;
    }
    // A track without integer or float data gets no file for that block, so a request for it would
    // be answered with 0.
    void place(const AnimationResourceBuilder::Files& f) {
        place(f.header_name, f.header, cache_slot::size);
        if (!f.int_block.empty()) {
            place(f.int_name, f.int_block, static_cast<std::uint32_t>(f.int_block.size() * 4));
        }
        if (!f.float_block.empty()) {
            place(f.float_name, f.float_block, static_cast<std::uint32_t>(f.float_block.size() * 4));
        }
    }

    // Loads and starts in one go. Tests that must change memory between the two, such as the
    // credits and actor tests, call load and sequence_start themselves.
    void start(const SequenceBuilder& s, std::int32_t colour_mode = -1) {
        load(s);
        call(sequence_start, Args().arg(seq_name_area).arg(colour_mode).arg(10).arg(20).arg(30));
    }
    void run() { call(sequence_run, Args().arg(0)); }
    // Reads the object's address from the actor's record in the image, so it has a meaning only
    // after sequence_start has created the actors.
    std::uint32_t actor_object(std::uint32_t n) const { return image.read_word(scene_actor::at(n) + scene_actor::object); }
    // The trace's lines of the routines named.
    Lines traced(std::initializer_list<std::string> names) const {
        // Keeps the trace's own order whatever the order of the names asked for, so a comparison
        // also checks which call came first.
        Lines out;
        for (const std::string& l : trace()) {
            for (const std::string& n : names) {
                // Tests for a prefix at position 0 only. The opening bracket is part of it, so a
                // name does not also pick up routines whose longer names begin with it.
                if (l.rfind(n + "(", 0) == 0) {
                    out.push_back(l);
                }
            }
        }
        return out;
    }
    // Asks the timer without making a step. In these tests 0 means still running, 1 that the loops
    // are done, and 2 that a skip has ended the sequence.
    std::int32_t timer() { return call(sequence_timer).v0(); }
    std::int32_t scene_word(std::uint32_t offset) const { return image.read_s32(scene_record::base + offset); }
    void set_scene_word(std::uint32_t offset, std::int32_t v) { image.word(scene_record::base + offset, static_cast<std::uint32_t>(v)); }
    // The camera frames sampled since the last call.
    std::vector<std::int32_t> frames_shown() {
        // The third recorded argument of the camera call is the track's channel with the frame
        // number. Emptying the list afterwards lets the next call report only newer samples.
        std::vector<std::int32_t> out;
        for (const auto& c : *camera_frames) {
            out.push_back(static_cast<std::int32_t>(c.a[2]));
        }
        camera_frames->clear();
        return out;
    }

    CommandCatalog catalog = CommandCatalog::engine_commands();
    // Optional because it cannot be built with the fixture: SetUp first has to add the sequence
    // commands to the catalog.
    std::optional<CommandTable> table;
    std::map<std::int32_t, std::uint32_t> named;
    // Maps a file name to its address and its reported size in bytes, in that order.
    std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> files;
    std::uint32_t next_file = seq_file_area;
    harness::Fake* text_objects = nullptr;
    harness::Fake* random = nullptr;
    std::vector<harness::Kit::RecordedCall> fade_starts;
    std::vector<harness::Kit::RecordedCall>* camera_frames = nullptr;
};

// Rate 256 and a frame time of 1: one sequence frame a step. The camera
// shows each step's frame; the timer says 1 at the frame the loops end.
TEST_F(ScriptedSequenceTest, TheTimeBaseLoopsAndTheTimerEnds) {
    // The list of frames also gives the expected number of steps, as each step samples the camera
    // once: 100 for the single pass, 40 + 20 + 22 = 82 for the three passes, and 10 + 1 = 11 for
    // the empty loop.
    struct Case {
        std::int32_t count, start, end;
        std::vector<std::int32_t> frames; // one per step until the timer ends the sequence
    };
    std::vector<std::int32_t> once, three_passes, empty_loop;
    for (int f = 0; f < 100; ++f) {
        once.push_back(f);
    }
    // The first pass runs in from frame 0 up to the loop's end at 40; the next one goes back only
    // to the loop's start at 20.
    for (int f = 0; f < 40; ++f) {
        three_passes.push_back(f);
    }
    for (int f = 20; f < 40; ++f) {
        three_passes.push_back(f);
    }
    three_passes.insert(three_passes.end(), 22, 39); // f = 60..81 holds the last frame
    for (int f = 0; f < 10; ++f) {
        empty_loop.push_back(f);
    }
    empty_loop.push_back(10); // a loop of no frames plays its start
    const Case cases[] = {{1, 0, 100, once}, {3, 20, 40, three_passes}, {2, 10, 10, empty_loop}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "loop " << c.count << " over " << c.start << "-" << c.end);
        // The builder takes the end before the count and the start, unlike the order of the fields
        // in Case; swapping them would still compile, as all are integers.
        start(SequenceBuilder().begin(256, c.end, c.count, c.start, 1000, -1).camera_track(seq_frames_track));
        // Drops anything sampled during the start, so that the comparison holds only the frames
        // shown by run.
        camera_frames->clear();
        int steps = 0;
        // The timer is asked before each step, so the step that would follow the end is not made.
        // The bound of 500, well above the longest case of 100 steps, turns a sequence that does
        // not end into a failed check instead of a hang.
        while (timer() == 0 && steps < 500) {
            run();
            ++steps;
        }
        EXPECT_EQ(frames_shown(), c.frames);
        EXPECT_EQ(steps, static_cast<int>(c.frames.size()));
        // The result stays in the scene record after the call that returned it, and the further
        // run below finds it there.
        EXPECT_EQ(scene_word(scene_record::timer_result), 1);
        run();
        EXPECT_TRUE(frames_shown().empty()) << "an ended sequence's time stands still";
        call(sequence_release_resources);
    }
}

TEST_F(ScriptedSequenceTest, LoopCount999NeverEndsByItsTimer) {
    start(SequenceBuilder().begin(256, 100, 999, 0, 1000, -1).camera_track(seq_frames_track));
    // Frames on both sides of the loop's end, then far beyond it. The largest, 1 << 22, becomes 1
    // << 30 when multiplied by 256 and so still fits a signed word.
    for (const std::int32_t f : {0, 99, 100, 250, 99999, 1 << 22}) {
        set_scene_word(scene_record::time, f * 256);
        EXPECT_EQ(timer(), 0) << f;
    }
    // The loop covers 100 frames from 0, so frame 250 falls in the third pass at 250 - 200 = 50.
    // The step shows 50 and not 51 because the camera is sampled before the time moves on.
    set_scene_word(scene_record::time, 250 * 256);
    run();
    EXPECT_EQ(frames_shown(), std::vector<std::int32_t> {50});
}

// Fades: at frame 0 in sequence_start, later ones at their frame; speeds
// from the rate (a duration of 0: full speed); sounds once each.
TEST_F(ScriptedSequenceTest, FadesAndSoundsFireOnceAtTheirFrames) {
    start(SequenceBuilder()
              .begin(512, 100, 1, 0, 1000, -1)
              .fade(0, fade_full, 1, 2, 3, 10)
              .fade(3, -fade_full, 4, 5, 6, 0)
              .sound(11, 0)
              .sound(9, 2));
    // The game passes the address of the fade's own record as the colour, since the three colour
    // bytes stand at its beginning. Records follow each other at scene_fade::size, which
    // identifies the later fade too.
    const std::uint32_t first = scene_record::base + scene_record::fades;
    ASSERT_EQ(fade_starts.size(), 1u) << "the frame-0 fade runs in sequence_start";
    EXPECT_EQ(fade_starts[0].a[0], first);
    EXPECT_EQ(fade_starts[0].a[1], static_cast<std::uint32_t>(fade_full));
    // Worked out, the speed is 102400 * 512 / 2560 = 20480. Five steps of that cover the full
    // level, and five steps at this rate are the ten frames asked for.
    EXPECT_EQ(fade_starts[0].a[2], 102400u * 512 / (10 * 256));
    EXPECT_EQ(image.read_bytes(first, 3), (std::vector<std::uint8_t> {1, 2, 3}));
    // Clearing the trace after the start shows that even the sound of frame 0 belongs to the first
    // run and not to sequence_start, unlike the frame-0 fade.
    clear_trace();
    // No step lands on frame 3, the second fade's frame. It still fires, at frame 4, so an event
    // is due at its frame or at the first step after it.
    for (int step = 0; step < 4; ++step) { // rate 512: frames 0, 2, 4, 6
        run();
    }
    EXPECT_EQ(traced({"play_sfx"}), (Lines {"play_sfx(11, 0, 1, 0)", "play_sfx(9, 0, 1, 0)"}));
    ASSERT_EQ(fade_starts.size(), 2u);
    EXPECT_EQ(fade_starts[1].a[0], first + scene_fade::size);
    EXPECT_EQ(fade_starts[1].a[2], static_cast<std::uint32_t>(fade_full)) << "a duration of 0 fades in one step";
    EXPECT_EQ(scene_word(scene_record::time), 4 * 512);
}

// A skip request (the newly pressed word): ignored in mode -1 and in state
// 12; mode 0 fades out and ends once the fade has settled; mode 1 jumps to
// the end section, which ends at the next timer call.
TEST_F(ScriptedSequenceTest, SkipRequestsFollowTheSkipMode) {
    struct Case {
        // The request is given for one step only; the fields below are what the scene record holds
        // after that step.
        std::int32_t mode, state;
        std::int32_t ending, mode_after, time_after; // after one step with the request
        std::size_t fades;
    };
    const Case cases[] = {
        {skip_ignored, 1, 0, skip_ignored, 256, 0},
        {skip_fades_out, 1, 1, skip_fades_out, 256, 1},
        {skip_jumps, 1, 0, skip_jumped, 50 * 256, 0},
        {skip_fades_out, flow::state_player_out, 0, skip_fades_out, 256, 0},
        {skip_jumps, flow::state_player_out, 0, skip_jumps, 256, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " state " << c.state);
        // The rate is 256 and the end is frame 50, so an ordinary step leaves the time at 256
        // while a jump leaves it at 50 * 256.
        start(SequenceBuilder().begin(256, 50, 1, 0, 1000, c.mode));
        fade_starts.clear();
        // The state is written anew for each case, so the player-out state of one case does not
        // decide the next.
        image.word(flow::game_state_words::state, static_cast<std::uint32_t>(c.state));
        image.word(flow::game_record::field(flow::game_record::pressed_copy), 0x10);
        image.word(flow::fade_level_word, 0);
        run();
        EXPECT_EQ(scene_word(scene_record::ending), c.ending);
        EXPECT_EQ(scene_word(scene_record::skip_mode), c.mode_after);
        EXPECT_EQ(scene_word(scene_record::time), c.time_after);
        ASSERT_EQ(fade_starts.size(), c.fades);
        if (c.fades != 0) {
            EXPECT_EQ(fade_starts[0].a[0], skip_fade_colour);
            EXPECT_EQ(fade_starts[0].a[1], static_cast<std::uint32_t>(-fade_full));
            // The speed is 102400 * 256 / 10240 = 2560, which takes 40 steps, or 40 frames at this
            // rate, to cover the full level.
            EXPECT_EQ(fade_starts[0].a[2], 102400u * 256 / 10240);
            // Nothing steps the fade here, so the test moves the level by hand from the -102400
            // that the fake fade_start stored: -40000 still holds the end back, -1 counts as
            // settled.
            image.word(flow::fade_level_word, static_cast<std::uint32_t>(-40000));
            EXPECT_EQ(timer(), 0) << "the fade is still running";
            image.word(flow::fade_level_word, static_cast<std::uint32_t>(-1));
            EXPECT_EQ(timer(), 2);
        } else if (c.mode_after == skip_jumped) {
            EXPECT_EQ(timer(), 2) << "the end section (no frames) is over";
        } else {
            EXPECT_EQ(timer(), 0);
        }
    }
}

// A credits page (exactly five captions and the page word set): frame-0
// fades are marked done without fading; later ones need level 102400 and
// the page word back at 0.
TEST_F(ScriptedSequenceTest, FiveCaptionsOfACreditsPageHoldTheirFades) {
    SequenceBuilder s;
    // Three fades that fall due in three successive steps and differ in sign: full in, full out,
    // full in. The middle one shows that the level decides as well as the page word.
    s.begin(256, 100, 1, 0, 1000, -1).fade(0, fade_full, 0, 0, 0, 4).fade(1, -fade_full, 0, 0, 0, 4).fade(2, fade_full, 0, 0, 0, 4);
    for (int i = 0; i < 5; ++i) {
        s.caption(seq_caption_text, seq_frames_track, 0, 100, 0);
    }
    // Loading is separate from starting here because the page word must be set before
    // sequence_start, which already decides about the frame-0 fade.
    load(s);
    image.word(flow::credits_page_word, 1);
    call(sequence_start, Args().arg(seq_name_area).arg(-1).arg(0).arg(0).arg(0));
    EXPECT_TRUE(fade_starts.empty());
    const std::uint32_t fades = scene_record::base + scene_record::fades;
    // Being marked done is what keeps the first fade from starting later, once the page word is
    // back at 0.
    EXPECT_EQ(image.read_word(fades + scene_fade::done), 1u);
    // Three steps bring the time past frames 0, 1 and 2, so both remaining fades are due and only
    // the page word holds them.
    run();
    run();
    run();
    EXPECT_TRUE(fade_starts.empty()) << "the page word is set";
    image.word(flow::credits_page_word, 0);
    run();
    ASSERT_EQ(fade_starts.size(), 1u) << "only the full fade-in qualifies";
    EXPECT_EQ(fade_starts[0].a[0], fades + 2 * scene_fade::size);
    // The outward fade is passed over without being marked done, so it is held back by its level
    // and not used up.
    EXPECT_EQ(image.read_word(fades + scene_fade::size + scene_fade::done), 0u);
}

// One camera track draws no random number; three choose by (random >> 3) % 3.
TEST_F(ScriptedSequenceTest, TheCameraTrackIsChosenAtStart) {
    start(SequenceBuilder().begin(256, 100, 1, 0, 1000, -1).camera_track(seq_frames_track));
    EXPECT_EQ(random->calls(), 0u);
    EXPECT_EQ(scene_word(scene_record::chosen_camera_track), 0);
    // Frees the first sequence's resources before another one is started in the same scene record.
    call(sequence_release_resources);
    random->returns(0x28); // 5 % 3 = 2
    start(SequenceBuilder()
              .begin(256, 100, 1, 0, 1000, -1)
              .camera_track(seq_frames_track)
              .camera_track(seq_second_track)
              .camera_track(seq_third_track));
    EXPECT_EQ(random->calls(), 1u);
    EXPECT_EQ(scene_word(scene_record::chosen_camera_track), 2);
    // The second word of a camera track's record is its cache slot. Following it to the slot's key
    // gives id 9, so record 2 belongs to the third camera command of the file.
    const std::int32_t slot = scene_word(scene_record::camera_tracks + 2 * scene_record::camera_track_size + 4);
    EXPECT_EQ(image.read_s32(cache_slot::at(static_cast<std::uint32_t>(slot)) + cache_slot::key), seq_third_track);
}

// Past the room of the scene record, or with ids that name nothing: a stop
// naming the file and the command or id; the game's own limits report
// through its fatal report.
TEST_F(ScriptedSequenceTest, TheLimitsOfTheSceneRecordStop) {
    struct Case {
        const char* what;
        std::function<void(SequenceBuilder&)> add;
        std::string report;
    };
    // Turns a step that adds one entry into one that adds n of them, passing the index along. The
    // step is captured by copy because the lambda handed in is a temporary that is gone when the
    // case runs.
    const auto times = [](int n, const std::function<void(SequenceBuilder&, int)>& f) {
        return [n, f](SequenceBuilder& s) {
            for (int i = 0; i < n; ++i) {
                f(s, i);
            }
        };
    };
    // The counts are one past the room: 6 tracks for 5, 31 sounds for 30, 4 fades for 3. The actor
    // ids 244 and -1 lie just outside the range 0..243 on either side.
    const Case cases[] = {
        {"camera tracks", times(6, [](SequenceBuilder& s, int) { s.camera_track(seq_frames_track); }),
            "SEQ.DEF: seqscript_camera_track: more than 5 camera tracks"},
        {"sounds", times(31, [](SequenceBuilder& s, int i) { s.sound(i, i); }), "SEQ.DEF: seqscript_sound: more than 30 sound events"},
        {"fades", times(4, [](SequenceBuilder& s, int i) { s.fade(i, 0, 0, 0, 0, 1); }),
            "SEQ.DEF: seqscript_fade: more than 3 fade events"},
        {"actor past the records", [](SequenceBuilder& s) { s.actor(244, 0); },
            "SEQ.DEF: seqscript_actor: definition 244 is outside 0..243"},
        {"negative actor", [](SequenceBuilder& s) { s.actor(-1, 0); }, "SEQ.DEF: seqscript_actor: definition -1 is outside 0..243"},
        {"caption text", [](SequenceBuilder& s) { s.caption(50, seq_frames_track, 0, 0, 0); },
            "SEQ.DEF: caption text 50 names no definition"},
        {"caption track", [](SequenceBuilder& s) { s.caption(seq_caption_text, 51, 0, 0, 0); },
            "SEQ.DEF: caption track 51 names no definition"},
        {"camera track id", [](SequenceBuilder& s) { s.camera_track(52); }, "SEQ.DEF: camera track 52 names no definition"},
        {"actors", times(11, [](SequenceBuilder& s, int) { s.actor(1, 0); }), "too many actors"},
        {"events",
            [](SequenceBuilder& s) {
                // Two actors are added and the events go to the second, so the number in the
                // report must come from the actor concerned and not be a constant 0.
                s.actor(1, 0).actor(1, 0);
                for (int i = 0; i < 11; ++i) {
                    s.actor_event(1, i, i);
                }
            },
            "actor 1 has too many events"},
        {"colour animations", times(4, [](SequenceBuilder& s, int) { s.colour_anim(-1, 0); }), "too many colour animations"},
        {"captions", times(8, [](SequenceBuilder& s, int) { s.caption(seq_caption_text, seq_frames_track, 0, 0, 0); }),
            "too many captions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SequenceBuilder s;
        s.begin(256, 100, 1, 0, 1000, -1);
        c.add(s);
        load(s);
        // sequence_load alone must stop, since the limits are checked while the file is read. No
        // actor or caption of a refused file has to be started first.
        EXPECT_EQ(expect_fatal_stop([&] { call(sequence_load, Args().arg(seq_name_area)); }), c.report);
    }
}

// Actors: created from their class-9 records with the sequence flag; the
// phase follows the time at the animation's rate; events fire from their
// frame on; stop removes them, release frees the camera and animation slots
// and marks the definitions for instantiating again, keeping caption tracks.
TEST_F(ScriptedSequenceTest, ActorsArePosedUntilStoppedAndReleased) {
    SequenceBuilder s;
    // Three actors of one definition: the first uses animation 2, the other two animation 3, and
    // only the last is given a position. Together they cover the three ways an actor's mode is
    // chosen.
    s.begin(256, 100, 1, 0, 1000, -1)
        .camera_track(seq_frames_track)
        .actor(5, 2)
        .actor(5, 3)
        .actor(5, 3)
        .actor_position(2, 1.0f, 2.0f, 3.0f)
        .actor_event(0, 2, 77)
        .caption(seq_caption_text, seq_second_track, 0, 5, 0);
    load(s);
    const std::uint32_t definition = definitions::class9_record::at(5);
    const std::uint32_t record_cached = seq_record_area;
    const std::uint32_t record_plain = seq_record_area + 0x20;
    // The definition holds a table of record addresses, one word per animation, so animation 2 is
    // found 8 bytes into it and animation 3 at 12.
    image.word(definition + objects::object_definition::animations + 4 * 2, record_cached);
    image.word(definition + objects::object_definition::animations + 4 * 3, record_plain);
    // A non-zero value to begin with, so that the 0 expected at the end can only come from the
    // release.
    image.half(definition + objects::object_definition::instantiate, 0x8000);
    // Slot 24 makes the first record a cached animation, while 0xFFFF in the second stands for no
    // slot.
    image.half(record_cached + objects::animation_record::cached_slot, 24)
        .half(record_cached + objects::animation_record::rate, 8)
        .half(record_cached + objects::animation_record::resource, 0xFFFF);
    image.half(record_plain + objects::animation_record::cached_slot, 0xFFFF)
        .half(record_plain + objects::animation_record::resource, 0xFFFF);
    // No track is loaded into slot 24, so it is marked as in use by hand; otherwise the check
    // after the release would pass without anything being freed.
    image.word(cache_slot::at(24) + cache_slot::in_use, 1);
    call(sequence_start, Args().arg(seq_name_area).arg(-1).arg(0).arg(0).arg(0));
    EXPECT_EQ(traced({"object_create"}).size(), 3u);
    EXPECT_EQ(traced({"instance_set_sequence_mode"}), (Lines {"instance_set_sequence_mode(0, 1)", "instance_set_sequence_mode(0, 2)"}))
        << "cached: mode 1; neither cached nor placed: 2; placed: none";
    const std::uint32_t actor0 = actor_object(0);
    EXPECT_NE(image.read_word(actor0 + objects::object_record::flags) & objects::flag_animation_frozen, 0u);
    // The word after pos_x is the second coordinate, 2.0 of the position 1, 2, 3. It differs from
    // its neighbours, so a shifted read would show.
    EXPECT_EQ(image.read_f32(actor_object(2) + objects::object_record::pos_x + 4), 2.0f);
    clear_trace();
    for (int step = 0; step < 5; ++step) {
        run();
        // rate 8: one animation frame per two sequence frames (time / 512).
        EXPECT_EQ(image.read_s32(actor0 + objects::object_record::anim_phase), (step / 2) * 256) << step;
    }
    // The event frame (2) is reached at animation frame 2: steps 4 and on.
    EXPECT_EQ(traced({"instance_stub_d"}), (Lines {"instance_stub_d(0, 77)"}));

    // Both slot numbers are read before the stop and the release, because the test needs them
    // afterwards to look at the cache slots themselves.
    const std::int32_t caption_slot = image.read_s32(scene_caption::at(0) + scene_caption::slot);
    const std::int32_t camera_slot = scene_word(scene_record::camera_tracks + 4);
    clear_trace();
    call(sequence_stop);
    // Stopping only marks the object for removal; taking it away is left to objects_sweep_removed,
    // which is why that call appears in the trace below.
    EXPECT_EQ(image.read_byte(actor0 + objects::object_record::remove), 2);
    EXPECT_EQ(traced({"text_object_destroy", "objects_sweep_removed", "backdrop_set", "fade_cancel"}),
        (Lines {harness::line("text_object_destroy", {scene_caption::at(0) + scene_caption::text_object}), "objects_sweep_removed()",
            "backdrop_set(0, 0, 10, 0, 0)", "fade_cancel()"}));
    call(sequence_release_resources);
    EXPECT_EQ(image.read_word(cache_slot::at(static_cast<std::uint32_t>(camera_slot)) + cache_slot::in_use), 0u);
    EXPECT_EQ(image.read_word(cache_slot::at(24) + cache_slot::in_use), 0u);
    EXPECT_EQ(image.read_word(cache_slot::at(static_cast<std::uint32_t>(caption_slot)) + cache_slot::in_use), 1u) << "caption tracks stay";
    EXPECT_EQ(image.read_half(definition + objects::object_definition::instantiate), 0u);
}

// Callbacks run once, when the time passes their frame; a fourth stops.
TEST_F(ScriptedSequenceTest, CallbacksRunOnceAsTheTimePassesTheirFrame) {
    start(SequenceBuilder().begin(256, 100, 1, 0, 1000, -1));
    constexpr std::uint32_t callback = 0x80143000u; // a callback stand-in at an address of its own
    // The fake is registered at the same address that is handed to the sequence, so a call through
    // the stored pointer arrives here and is counted.
    harness::Fake& leave = fake_routine("callback", callback, 1);
    call(sequence_add_callback, Args().arg(callback).arg(3));
    // The steps take the time from 0 to 256, 512 and 768. Frame 3 is 3 * 256 = 768, so the third
    // step is the one that reaches it.
    for (int step = 0; step < 3; ++step) {
        run();
    }
    EXPECT_EQ(leave.calls(), 1u) << "time 512 -> 768 passes frame 3";
    EXPECT_EQ(leave.arguments()[0][0], 0u);
    run();
    run();
    EXPECT_EQ(leave.calls(), 1u);
    // These two fill the record's room of three together with the first callback, although that
    // one has already run: a callback that is done keeps its place.
    call(sequence_add_callback, Args().arg(address_of::scene_caption_leave).arg(10));
    call(sequence_add_callback, Args().arg(address_of::scene_caption_leave).arg(11));
    EXPECT_EQ(
        expect_fatal_stop([&] { call(sequence_add_callback, Args().arg(address_of::scene_caption_leave).arg(12)); }), "too many callbacks");
}

// caption_update: the track's position scaled into text units, the angles,
// parameter A scaled, the look word and parameter B.
TEST_F(ScriptedSequenceTest, ACaptionFollowsItsTrack) {
    load(SequenceBuilder().begin(256, 100, 1, 0, 1000, -1));
    const AnimationResourceBuilder::Names n;
    // A track of a single frame with a different value in each channel, so that an exchange of two
    // channels would change the result.
    place(AnimationResourceBuilder({AnimationResourceBuilder::frame(1400.0f, 2800.0f, -700.0f, 5, 6, 7)}, 0x3F).build("cap", n));
    image.string(seq_record_area, "cap");
    // The track goes through the real cache, and the slot it returns is what caption_update reads
    // from.
    const std::int32_t slot = call(resource_cache_get, Args().arg(30).arg(seq_record_area)).v0();
    image.f32(caption_scale, 2.0f).f64(caption_param_scale, 0.5).word(caption_look_word, 4);
    clear_trace();
    call(caption_update, Args().arg(3).arg(slot).arg(0).arg(9).arg(0).arg(0).arg(0).arg(33));
    // With this scale the position is divided by 700: 1400 gives 2, -700 gives -1 as the second
    // value, and 2800 gives -4, negated, as the third. The first angle gains 2048 (5 becomes
    // 2053), the others pass unchanged. Parameter A, 9 * 0.5 = 4.5, arrives as 4.
    EXPECT_EQ(traced({"text_object_animate"}), (Lines {"text_object_animate(3, 2, -1, -4, 2053, 6, 7, 4, 0, 0, 0, 1, 4, 32767, 33)"}));
}

} // namespace
