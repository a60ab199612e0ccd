// The animation resource cache over resource files made by
// AnimationResourceBuilder: slots as handles, file names, every channel per
// frame, the camera and instance posing, the builder routines, and the
// stops for names, blocks and a full cache.
#include "harness/animation_resources.h"
#include "harness/harness.h"

#include "talvex/translated.h"
#include "translated/game/clock.h"
#include "translated/game/flow.h"
#include "translated/game/objects.h"
#include "translated/game/routines.h"
#include "translated/game/sequences.h"

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <string>
#include <vector>

namespace {

using harness::AnimationResourceBuilder;
using harness::Args;
using namespace korvalis::game;
using namespace korvalis::game::sequences;
namespace address_of = korvalis::address_of;

// The three guest areas sit well apart. Names occupy 0x80280000 to 0x8028FFFF, since 256 name
// places of 0x100 bytes end just below out_area, and files grow upwards from 0x80300000.
constexpr std::uint32_t file_area = 0x80300000u;
constexpr std::uint32_t name_area = 0x80280000u;
constexpr std::uint32_t out_area = 0x80290000u;

// Floats are compared as bit patterns, so -0.0f and 0.0f count as different. This matters here:
// -2.0f * 0 makes the y channel of frame 0 equal to -0.0f, and sampling must give the sign back.
std::uint32_t bits(float v) {
    return std::bit_cast<std::uint32_t>(v);
}

// Four frames with every position and angle channel moving, and channel 12.
std::vector<AnimationResourceBuilder::Frame> moving_frames() {
    std::vector<AnimationResourceBuilder::Frame> frames;
    for (int i = 0; i < 4; ++i) {
        // The expected numbers in the tests below come from this formula. Frame 2, for example, is
        // position (3, -4, 102) with angles 20, 298 and 4014, and frame 3 is (4.5, -6, 103) with
        // 30, 297 and 4021.
        auto f = AnimationResourceBuilder::frame(1.5f * i, -2.0f * i, 100.0f + i, 10 * i, 300 - i, 4000 + 7 * i);
        // Channel 12 alternates 0, 1, 0, 1, so it changes between frames and cannot be kept as a
        // constant.
        f[visibility_channel] = static_cast<std::uint32_t>(i & 1);
        frames.push_back(f);
    }
    return frames;
}

constexpr std::uint32_t all_sampled = 0x103F; // channels 0-5 and 12

// The fixture replaces the file loader and the file release with fakes that work on `files`, while
// the cache routines under test run against guest memory. Tests place files first, then call get,
// then look at `loads`, `released` and the slot words.
class AnimationCacheTest : public harness::TranslatedTest {
protected:
    void SetUp() override {
        harness::TranslatedTest::SetUp();
        const AnimationResourceBuilder::Names n;
        // The prefix and extensions are written with the builder's own defaults, so the names that
        // the cache puts together match the names under which place() registers the built files.
        image.string(name_prefix, n.prefix).string(base_extension, n.base_extension).string(plain_extension, n.plain_extension);
        image.string(header_extension, n.header).string(int_block_extension, n.int_block).string(float_block_extension, n.float_block);
        fake(address_of::load_named_file, [this](std::uint8_t*, cpu_context* ctx) {
            // The name is recorded before the lookup, so a request for a file that does not exist
            // also appears in `loads`.
            const std::string name = image.read_string(talvex::a0(ctx), 256);
            loads.push_back(name);
            const auto it = files.find(name);
            if (it == files.end()) {
                talvex::ret_u32(ctx, 0);
                return;
            }
            // The byte length goes out through the second argument only when the file is found; a
            // missing file returns address 0 and leaves that word untouched.
            image.word(talvex::a1(ctx), it->second.second);
            talvex::ret_u32(ctx, it->second.first);
        });
        // A release is only recorded. The file stays in `files` and in guest memory, so loading
        // the same name again gives the same address.
        fake(address_of::release_file, [this](std::uint8_t*, cpu_context* ctx) { released.push_back(talvex::a0(ctx)); });
    }

    // Places a file; returns its address.
    std::uint32_t place(const std::string& name, const std::vector<std::uint32_t>& words, std::uint32_t bytes) {
        const std::uint32_t at = next_file;
        image.words(at, std::span<const std::uint32_t>(words));
        // Each file starts on a 16-byte boundary: 13 words are 52 bytes, and (52 + 15) & ~15 moves
        // the next file on by 64.
        next_file += (static_cast<std::uint32_t>(words.size()) * 4 + 15) & ~15u;
        files[name] = {at, bytes};
        return at;
    }
    AnimationResourceBuilder::Files place(const std::string& name, const AnimationResourceBuilder& builder) {
        const auto f = builder.build(name, {});
        place(f.header_name, f.header, 204);
        // A resource without sampled channels of one type has an empty block, and no file is
        // placed for it. If the cache asked for it anyway, the loader fake would return 0.
        if (!f.int_block.empty()) {
            place(f.int_name, f.int_block, static_cast<std::uint32_t>(f.int_block.size() * 4));
        }
        if (!f.float_block.empty()) {
            place(f.float_name, f.float_block, static_cast<std::uint32_t>(f.float_block.size() * 4));
        }
        return f;
    }
    std::int32_t get(std::int32_t id, const std::string& name) {
        // The low byte of the id picks the place of the name, so ids that differ by a multiple of
        // 256 share one, and a name of 256 characters or more runs into the next place.
        const std::uint32_t at = name_area + 0x100 * static_cast<std::uint32_t>(id & 0xFF);
        image.string(at, name);
        // The result is the slot number, not the id; sample(), the release and the camera and
        // posing calls take this number.
        return call(resource_cache_get, Args().arg(id).arg(at)).v0();
    }
    struct Sample {
        float x, y, z;
        std::int32_t a, b, c;
    };
    // Takes the frame first and the slot second. The routine writes three floats through one
    // pointer and the three angles through a pointer each. The output area is not cleared between
    // calls, so a value that the routine failed to write would be read back from the sample
    // before.
    Sample sample(std::int32_t f, std::int32_t n) {
        call(animation_sample, Args().arg(f).arg(n).arg(out_area).arg(out_area + 12).arg(out_area + 16).arg(out_area + 20));
        return {image.read_f32(out_area), image.read_f32(out_area + 4), image.read_f32(out_area + 8), image.read_s32(out_area + 12),
            image.read_s32(out_area + 16), image.read_s32(out_area + 20)};
    }
    void expect_frame(const Sample& s, const AnimationResourceBuilder::Frame& f, const std::string& where) {
        EXPECT_EQ(bits(s.x), f[0]) << where;
        EXPECT_EQ(bits(s.y), f[1]) << where;
        EXPECT_EQ(bits(s.z), f[2]) << where;
        EXPECT_EQ(static_cast<std::uint32_t>(s.a), f[3]) << where;
        EXPECT_EQ(static_cast<std::uint32_t>(s.b), f[4]) << where;
        EXPECT_EQ(static_cast<std::uint32_t>(s.c), f[5]) << where;
    }

    // File name to guest address and announced byte length.
    std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> files;
    std::vector<std::string> loads;
    std::vector<std::uint32_t> released;
    std::uint32_t next_file = file_area;
};

TEST_F(AnimationCacheTest, OneIdTwiceTouchesNoFileAndEveryChannelSamplesPerFrame) {
    const auto frames = moving_frames();
    const auto f = place("walk", AnimationResourceBuilder(frames, all_sampled));
    ASSERT_EQ(get(40, "walk"), 0);
    EXPECT_EQ(loads, (std::vector<std::string> {f.header_name, f.int_name, f.float_name}));
    EXPECT_EQ(released, (std::vector<std::uint32_t> {files[f.header_name].first})) << "the header file goes at once";
    EXPECT_EQ(image.read_word(current_slot_word), cache_slot::at(0));
    EXPECT_EQ(image.read_s32(cache_slot::at(0) + cache_slot::key), 40);

    loads.clear();
    // The word is cleared first, because slot 0 is already current and a hit that wrote it again
    // could not be told from one that left it alone.
    image.word(current_slot_word, 0);
    // Name address 0 proves the hit: the same call with an id that is not cached stops with "has
    // no name".
    EXPECT_EQ(call(resource_cache_get, Args().arg(40).arg(0u)).v0(), 0) << "a hit reads no name";
    EXPECT_TRUE(loads.empty());
    EXPECT_EQ(image.read_word(current_slot_word), 0u) << "a hit leaves the current slot";

    // Both the float and the integer block are walked over the full frame range, which would show
    // a wrong row width from frame 1 on.
    for (std::int32_t i = 0; i < 4; ++i) {
        expect_frame(sample(i, 0), frames[static_cast<std::size_t>(i)], "frame " + std::to_string(i));
    }
    // Frames outside the resource sample the nearest one it has.
    expect_frame(sample(-3, 0), frames[0], "frame -3");
    expect_frame(sample(9, 0), frames[3], "frame 9");
}

TEST_F(AnimationCacheTest, AReleaseFreesTheLowestSlotAndItsBlocks) {
    const auto frames = moving_frames();
    for (const char* name : {"a", "b", "c", "d"}) {
        place(name, AnimationResourceBuilder(frames, all_sampled));
    }
    ASSERT_EQ(get(1, "a"), 0);
    ASSERT_EQ(get(2, "b"), 1);
    ASSERT_EQ(get(3, "c"), 2);
    released.clear();
    const std::uint32_t slot = cache_slot::at(1);
    // The argument is a slot number: slot 1 holds id 2, the resource "b".
    call(resource_cache_release, Args().arg(1));
    // The block addresses are read from the slot after the release, so this also relies on the
    // release leaving them there. The integer block goes first, then the float block.
    EXPECT_EQ(released,
        (std::vector<std::uint32_t> {image.read_word(slot + cache_slot::int_block), image.read_word(slot + cache_slot::float_block)}));
    EXPECT_EQ(image.read_word(slot + cache_slot::in_use), 0u);
    EXPECT_EQ(get(4, "d"), 1) << "the lowest free slot";
    // By now slots 0, 1 and 2 hold ids 1, 4 and 3, so "b" lands in slot 3.
    EXPECT_EQ(get(2, "b"), 3) << "a released id loads again";

    released.clear();
    // The cache has 25 slots, 0 to 24, so 25 is the first number past the end.
    for (const std::int32_t n : {-1, 25, 1000}) {
        call(resource_cache_release, Args().arg(n));
    }
    EXPECT_TRUE(released.empty()) << "a slot outside the cache is left alone";
}

TEST_F(AnimationCacheTest, AHeaderOnlyResourceLoadsOneFileAndSamplesItsConstants) {
    // Three equal frames make channels 0 to 5 constant. Their values then travel in the header,
    // and neither block file is needed.
    const std::vector<AnimationResourceBuilder::Frame> frames(3, AnimationResourceBuilder::frame(7.0f, 8.0f, 9.0f, 11, 12, 13));
    const auto f = place("still", AnimationResourceBuilder(frames, 0x3F));
    ASSERT_EQ(get(5, "still"), 0);
    EXPECT_EQ(loads, (std::vector<std::string> {f.header_name}));
    expect_frame(sample(2, 0), frames[0], "constant");
}

TEST_F(AnimationCacheTest, FileNamesFollowTheNameRule) {
    struct Case {
        const char* name;
        const char* header;
    };
    // The name is cut at its first dot, not its last: "x.y.z" becomes "x" before the prefix and
    // the extension are added.
    const Case cases[] = {{"walk", "anm/walk.hdr"}, {"walk.old", "anm/walk.hdr"}, {"x.y.z", "anm/x.hdr"}};
    std::int32_t id = 1;
    for (const Case& c : cases) {
        loads.clear();
        const std::vector<AnimationResourceBuilder::Frame> frames(1, AnimationResourceBuilder::frame(0, 0, 0, 0, 0, 0));
        place(c.name, AnimationResourceBuilder(frames, 0));
        get(id++, c.name);
        // A new id for each case forces a miss; a hit would load nothing and leave no name to
        // check.
        ASSERT_FALSE(loads.empty());
        EXPECT_EQ(loads[0], c.header) << c.name;
    }
}

TEST_F(AnimationCacheTest, RefusedNamesBlocksAndAFullCacheStop) {
    EXPECT_EQ(expect_fatal_stop([&] { call(resource_cache_get, Args().arg(77).arg(0u)); }), "resource_cache_get: resource 77 has no name");
    const std::string long_name(260, 'q');
    EXPECT_NE(expect_fatal_stop([&] { get(78, long_name); }).find("the name of resource 78 is too long"), std::string::npos);
    // The 60 characters fit by themselves, but "anm/" and ".hdr" bring the file name to 68.
    EXPECT_NE(expect_fatal_stop([&] { get(79, std::string(60, 'r')); }).find("is too long"), std::string::npos)
        << "a file name past 63 characters";

    auto f = AnimationResourceBuilder(moving_frames(), all_sampled).build("short", {});
    place(f.header_name, f.header, 204);
    // The integer block has one row per frame with channels 3, 4, 5 and 12, so 4 frames of 4 words
    // are 64 bytes; the file is announced as 60. The float file is not placed, so the size check
    // must stop the load before that file is needed.
    place(f.int_name, f.int_block, static_cast<std::uint32_t>(f.int_block.size() * 4) - 4);
    EXPECT_EQ(
        expect_fatal_stop([&] { get(80, "short"); }), "resource_cache_get: anm/short.int holds 60 bytes; 4 frames of 4 words need 64");

    const std::vector<AnimationResourceBuilder::Frame> one(1, AnimationResourceBuilder::frame(0, 0, 0, 0, 0, 0));
    place("one", AnimationResourceBuilder(one, 0));
    // The slots are marked as used by hand, with keys 1000 to 1024, so that id 81 matches none of
    // them and finds no free slot.
    for (std::int32_t id = 0; id < 25; ++id) {
        image.word(cache_slot::at(static_cast<std::uint32_t>(id)) + cache_slot::in_use, 1)
            .word(cache_slot::at(static_cast<std::uint32_t>(id)) + cache_slot::key, static_cast<std::uint32_t>(1000 + id));
    }
    // With the report faked the call can return, so its argument and the untouched file list can
    // be checked.
    auto& report = fake_routine("fatal_report", address_of::fatal_report, 1);
    loads.clear();
    get(81, "one");
    EXPECT_EQ(report.arguments(), (std::vector<std::vector<std::uint32_t>> {{cache_full_message}})) << "the game's cache-full report";
    EXPECT_TRUE(loads.empty()) << "no file is read for a full cache";
}

TEST_F(AnimationCacheTest, CameraTrackDrivesTheCameraAndIsLevelInState8) {
    const auto frames = moving_frames();
    place("cam", AnimationResourceBuilder(frames, all_sampled));
    ASSERT_EQ(get(9, "cam"), 0);
    auto& target = fake_routine("camera_set_target_script", address_of::camera_set_target_script, 3);
    auto& rotation = fake_routine("camera_set_rotation_script", address_of::camera_set_rotation_script, 3);
    std::vector<float> floats;
    target.then([&](std::uint8_t*, cpu_context* ctx) {
        // The first two floats arrive in the float registers f12 and f14, but the third is passed
        // as raw bits in the integer register a2.
        floats = {talvex::f12(ctx), talvex::f14(ctx), std::bit_cast<float>(talvex::a2(ctx))};
    });
    // The caption count starts at 5, so that both keeping it in state 2 and dropping it to 0 later
    // can be seen.
    image.word(flow::scene_record_pointer, scene_record::base).word(scene_record::base + scene_record::caption_count, 5);
    image.word(flow::game_state_words::state, 2);
    call(camera_track_apply, Args().arg(2).arg(0));
    EXPECT_EQ(floats, (std::vector<float> {3.0f, -4.0f, 102.0f}));
    // For frame 2 the first angle is negated (20 gives -20), the second is turned by 2048, and the
    // third passes unchanged.
    EXPECT_EQ(rotation.arguments().back(), (std::vector<std::uint32_t> {static_cast<std::uint32_t>(-20), 298 + 2048, 4014}));
    EXPECT_EQ(image.read_s32(scene_record::base + scene_record::caption_count), 5);

    image.word(flow::game_state_words::state, flow::state_high_scores);
    call(camera_track_apply, Args().arg(2).arg(0));
    // The level view clears the target's y and the first angle; x, z and the other two angles
    // still follow the track.
    EXPECT_EQ(floats, (std::vector<float> {3.0f, 0.0f, 102.0f}));
    EXPECT_EQ(rotation.arguments().back(), (std::vector<std::uint32_t> {0, 298 + 2048, 4014}));
    EXPECT_EQ(image.read_s32(scene_record::base + scene_record::caption_count), 0) << "the captions are dropped";
}

TEST_F(AnimationCacheTest, CachedAnimationPosesTheInstanceByDefinitionKind) {
    const auto frames = moving_frames();
    place("pose", AnimationResourceBuilder(frames, all_sampled));
    ASSERT_EQ(get(3, "pose"), 0);
    constexpr std::uint32_t object = 0x802A0000u;
    constexpr std::uint32_t definition = 0x802A0100u;
    // The posing finds the instance number 17 in the object, and the kind that selects the case
    // through the object's definition pointer.
    image.half(object + objects::object_record::instance, 17).word(object + objects::object_record::definition, definition);
    image.word(clock::game_time, 1234);
    std::vector<std::string> calls;
    std::vector<float> position;
    auto record = [&](const char* name, std::uint32_t address) {
        // `name` is captured by value because it is a parameter of `record` and is gone when the
        // fake runs. The position is read inside the fake, while the pointer passed to it is still
        // in use.
        fake(address, [&calls, &position, name, this](std::uint8_t*, cpu_context* ctx) {
            calls.push_back(std::string(name) + "(" + std::to_string(talvex::a0(ctx)) + ", " +
                std::to_string(static_cast<std::int32_t>(talvex::a1(ctx))) + ")");
            if (std::string(name) == "pos") {
                position = {image.read_f32(talvex::a1(ctx)), image.read_f32(talvex::a1(ctx) + 4), image.read_f32(talvex::a1(ctx) + 8)};
            }
        });
    };
    record("pos", address_of::instance_set_position);
    record("rx", address_of::instance_set_rot_x);
    record("ry", address_of::instance_set_rot_y);
    record("rz", address_of::instance_set_rot_z);
    record("vis", address_of::instance_set_visible);

    struct Case {
        std::uint8_t kind;
        float y;
        std::vector<std::string> turns;
    };
    // These are the results for frame 3, whose y is -6 and whose channel 4 is 297. The y rotation
    // is 1024 - 297 = 727. Kind 0x83 sinks by 5 to -11 and turns by minus the game time instead,
    // without x and z rotations; 0x84 and 0x86 are raised by 16 to 10.
    const Case cases[] = {
        {0x10, -6.0f, {"rx(17, 30)", "ry(17, 727)", "rz(17, 4021)", "vis(17, 1)"}},
        {0x83, -11.0f, {"ry(17, -1234)", "vis(17, 1)"}},
        {0x84, 10.0f, {"rx(17, 30)", "ry(17, 727)", "rz(17, 4021)", "vis(17, 1)"}},
        {0x86, 10.0f, {"rx(17, 30)", "ry(17, 727)", "rz(17, 4021)", "vis(17, 1)"}},
    };
    for (const Case& c : cases) {
        calls.clear();
        image.byte(definition + objects::object_definition::index, c.kind);
        // Here 3 is the frame and 0 the slot; that the resource id is also 3 plays no part.
        call(apply_cached_animation, Args().arg(3).arg(0).arg(object));
        ASSERT_FALSE(calls.empty());
        // Only the start is compared, since the second argument of this call is a guest address
        // and not a value to check.
        EXPECT_EQ(calls.front().rfind("pos(17, ", 0), 0u) << calls.front();
        EXPECT_EQ(position, (std::vector<float> {4.5f, c.y, 103.0f})) << int {c.kind};
        EXPECT_EQ(std::vector<std::string>(calls.begin() + 1, calls.end()), c.turns) << int {c.kind};
    }
    calls.clear();
    call(apply_cached_animation, Args().arg(3).arg(0).arg(0u));
    EXPECT_TRUE(calls.empty()) << "object 0";
}

TEST_F(AnimationCacheTest, TheBuilderRoutinesMakeAResourceThatSamplesBack) {
    const auto frames = moving_frames();
    constexpr std::uint32_t raw = 0x802B0000u;
    constexpr std::uint32_t values = 0x802B1000u;
    constexpr std::uint32_t first = 0x802B1100u;
    constexpr std::uint32_t counters = 0x802B1200u; // int, float
    constexpr std::uint32_t int_block = 0x802B2000u;
    constexpr std::uint32_t float_block = 0x802B3000u;
    const std::uint32_t slot = cache_slot::at(4);
    // The scan and assign routines are not all handed the slot, so current_slot_word must point at
    // it before the first call. The present mask 0x3F leaves channel 12 out of this resource.
    image.word(current_slot_word, slot).word(slot + cache_slot::frame_count, 4).word(slot + cache_slot::present_mask, 0x3F);
    // All 13 channels start as constant, and the scan clears the bit of a channel once its value
    // changes: 0x1FFF without channels 0 to 5 is 0x1FC0.
    image.word(slot + cache_slot::constant_mask, 0x1FFF)
        .word(slot + cache_slot::int_block, int_block)
        .word(slot + cache_slot::float_block, float_block);
    for (std::uint32_t i = 0; i < 4; ++i) {
        // A raw frame is 13 channels of 4 bytes, hence the step of 52.
        image.words(raw + 52 * i, std::span<const std::uint32_t>(frames[i]));
    }
    image.words(counters, {0, 0});
    for (std::uint32_t c = 0; c < 13; ++c) {
        // The first values start at -1 in the type of the channel: 0xBF800000 is -1.0f, 0xFFFFFFFF
        // the integer -1. No value that channels 0 to 5 take in these frames equals it.
        image.word(first + 4 * c, c < 3 ? 0xBF800000u : 0xFFFFFFFFu);
    }
    // The frames are scanned in order with the channels inside, so each channel is compared over
    // time as it would be in a recording.
    for (std::uint32_t i = 0; i < 4; ++i) {
        for (std::uint32_t c = 0; c < 6; ++c) {
            call(c < 3 ? anim_build_scan_float : anim_build_scan_int,
                Args().arg(values + 4 * c).arg(frames[i][c]).arg(first + 4 * c).arg(c));
        }
    }
    EXPECT_EQ(image.read_word(slot + cache_slot::float_row), 3u);
    EXPECT_EQ(image.read_word(slot + cache_slot::int_row), 3u);
    EXPECT_EQ(image.read_word(slot + cache_slot::constant_mask), 0x1FC0u);
    // The assignment follows the complete scan because it depends on the final constant mask.
    // Float and integer channels draw on separate counters, and the word at slot + 4 * c receives
    // the place that the copy below passes on.
    for (std::uint32_t c = 0; c < 13; ++c) {
        const bool is_float = c < 3;
        call(is_float ? anim_build_assign_float : anim_build_assign_int,
            Args().arg(first + 4 * c).arg(0u).arg(0u).arg(counters + (is_float ? 4u : 0u)).arg(slot + 4 * c).arg(c));
        image.word(slot + cache_slot::constants + 4 * c, image.read_word(first + 4 * c));
    }
    EXPECT_EQ(image.read_word(slot + cache_slot::constant_mask), 0x1FC0u) << "absent channels take their default";
    for (std::uint32_t c = 0; c < 6; ++c) {
        // The last argument is the row width that the scan counted: three moving channels of
        // either type, the same as float_row and int_row.
        call(
            c < 3 ? anim_build_copy_float : anim_build_copy_int, Args().arg(c).arg(image.read_word(slot + 4 * c)).arg(raw + 4 * c).arg(3u));
    }
    for (std::int32_t i = 0; i < 4; ++i) {
        // Sampling from slot 4 closes the circle: the values must survive the scan, the assignment
        // and the copy bit for bit.
        expect_frame(sample(i, 4), frames[static_cast<std::size_t>(i)], "built frame " + std::to_string(i));
    }
}

} // namespace
