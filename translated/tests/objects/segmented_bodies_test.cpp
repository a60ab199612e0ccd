// The chasers' segment histories and ring bodies: what an entry records, which
// entries become rings and how large, where a ring is placed, and that every
// chaser has a buffer of its own or none.
#include "harness/arena.h"

#include "talvex/translated.h"
#include "translated/game/camera.h"
#include "translated/game/objects.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include <vector>

namespace {

using namespace korvalis::game;
using namespace korvalis::game::objects;
using harness::Args;
namespace address_of = korvalis::address_of;
namespace history = segment_history;

// One draw_trail_segment call, with the angle from a0 and the size from a1. The tests compare
// whole lists of these, so the order of the calls counts too: newest entry first.
struct Ring {
    std::int32_t angle;
    std::int32_t size;
};

class SegmentedBodiesTest : public harness::ObjectsTest {
protected:
    void SetUp() override {
        ObjectsTest::SetUp();
        // K = 700: a render coordinate is trunc(world x 2) x 12.
        image.f32(effect_scale_divisor, 700.0f);
        // Nine different bytes, three to a colour, so the colour test can tell from the values
        // which triple was picked.
        image.bytes(history::colour_table, {10, 20, 30, 40, 50, 60, 70, 80, 90});
        // With every buffer free, the first attach of a test gets buffer 0, and the tests that
        // read history::buffers directly depend on that.
        for (std::uint32_t k = 0; k < history::buffer_count; ++k) {
            image.byte(history::in_use_bytes + k, 0);
        }
        fake(address_of::draw_trail_segment, [this](std::uint8_t*, cpu_context* ctx) {
            rings_.push_back({static_cast<std::int32_t>(talvex::a0(ctx)), static_cast<std::int32_t>(talvex::a1(ctx))});
        });
    }
    // Places a creature with a definition of its own but no history buffer. A test must call
    // attach before record and draw have any effect on it.
    std::uint32_t chaser(std::uint32_t index = 5) {
        definitions.ensure(class_creature, index).animation(1);
        return arena().place(class_creature, index, {});
    }
    void attach(std::uint32_t o) { call(segment_history_attach, Args().arg(o)); }
    void release(std::uint32_t o) { call(segment_history_release, Args().arg(o)); }
    // Records `count` entries whose headings are 100 + the entry number.
    void record(std::uint32_t o, std::int32_t count) {
        for (std::int32_t n = 0; n < count; ++n) {
            // The number comes from the object's own entry count, so headings run on over several
            // calls: twenty entries carry 100 to 119, and a ring's angle names the entry it came
            // from.
            image.half(o + object_record::heading, static_cast<std::uint16_t>(100 + image.read_s32(o + history::entry_count)));
            call(segment_history_record, Args().arg(o));
        }
    }
    // Clears the rings of earlier calls first, so the result belongs to this draw alone. The
    // default frame 0 of 10 takes nothing off the sizes.
    std::vector<Ring> draw(std::uint32_t o, std::int32_t frame = 0, std::int32_t frames = 10) {
        rings_.clear();
        call(draw_segmented_effect, Args().arg(o).arg(static_cast<std::uint32_t>(frame)).arg(static_cast<std::uint32_t>(frames)));
        return rings_;
    }
    std::uint8_t in_use(std::uint32_t k) const { return image.read_byte(history::in_use_bytes + k); }

    std::vector<Ring> rings_;
};

// EXPECT_EQ on a vector of rings needs this. It sits in the namespace of Ring so that the lookup
// from inside the library templates finds it.
bool operator==(const Ring& a, const Ring& b) {
    return a.angle == b.angle && a.size == b.size;
}

TEST_F(SegmentedBodiesTest, EntriesHoldTheRenderPositionTimesTwelveAndTheHeading) {
    const std::uint32_t o = chaser();
    attach(o);
    // Three different values show the axis order as well as the scale: x 100 gives 200 x 12 =
    // 2400, y -7 gives -14 x 12 = -168 and z 3 gives 6 x 12 = 72.
    image.words(o + object_record::pos_x, {100, static_cast<std::uint32_t>(-7), 3});
    image.half(o + object_record::heading, static_cast<std::uint16_t>(-5));
    call(segment_history_record, Args().arg(o));
    const std::uint32_t entry = history::buffers; // buffer 0, entry 0
    EXPECT_EQ(image.read_s32(entry), 2400);
    EXPECT_EQ(image.read_s32(entry + 4), 72) << "height (world z) is the second axis";
    EXPECT_EQ(image.read_s32(entry + 8), -168);
    EXPECT_EQ(image.read_s32(entry + 12), -5) << "the heading widened from s16";
    EXPECT_EQ(image.read_s32(o + history::entry_count), 1);
}

TEST_F(SegmentedBodiesTest, RingsAtEverySecondOfTheLastSixteenEntriesShrinkTowardsTheTail) {
    // Drawing starts at the newest entry and goes back two at a time, with the size falling by one
    // from 16. Only sixteen entries are kept, so twenty recorded ones give eight rings, 119 down
    // to 105. During the death a share of 16 comes off each size: frame 5 of 10 takes 8, which
    // turns 16 to 9 into 8 to 1.
    const struct {
        const char* what;
        std::int32_t entries;
        std::uint8_t animation;
        std::int32_t frame;
        std::vector<Ring> rings;
    } cases[] = {
        {"one entry", 1, 0, 0, {{100, 16}}},
        {"two entries: only the newest", 2, 0, 0, {{101, 16}}},
        {"twenty entries: the ring wrapped", 20, 0, 0,
            {{119, 16}, {117, 15}, {115, 14}, {113, 13}, {111, 12}, {109, 11}, {107, 10}, {105, 9}}},
        {"halfway through the death", 20, 1, 5, {{119, 8}, {117, 7}, {115, 6}, {113, 5}, {111, 4}, {109, 3}, {107, 2}, {105, 1}}},
        {"near the end of the death: sizes stop at 0", 5, 1, 9, {{104, 1}, {102, 0}, {100, 0}}},
        {"no entries", 0, 0, 0, {}},
    };
    for (const auto& c : cases) {
        const std::uint32_t o = chaser();
        attach(o);
        record(o, c.entries);
        // Set after the recording, because only the drawing depends on it here: with animation 1
        // the frame argument shrinks the rings.
        image.byte(o + object_record::animation, c.animation);
        EXPECT_EQ(draw(o, c.frame), c.rings) << c.what;
        // Gives the buffer back, so that a later row can be handed one that was already written
        // to. The last row then shows that an object with no entries draws none of what is left
        // there.
        release(o);
    }
}

TEST_F(SegmentedBodiesTest, ARingIsPlacedAtHalfItsOffsetFromTheCameraTurnedByTheView) {
    const std::uint32_t o = chaser(6);
    attach(o);
    // Two entries of opposite orientation: a body that has just turned.
    image.words(o + object_record::pos_x, {10, 20, 30});
    image.half(o + object_record::heading, 0);
    // Recorded twice because only every second entry becomes a ring. The newest is entry 2, so the
    // next one drawn is entry 0, and entry 1 is skipped.
    call(segment_history_record, Args().arg(o));
    call(segment_history_record, Args().arg(o));
    image.words(o + object_record::pos_x, {static_cast<std::uint32_t>(-10), 20, 30});
    image.half(o + object_record::heading, 2048);
    call(segment_history_record, Args().arg(o));
    // An x of 241 makes both x offsets odd and negative, so the rounding of the halved value shows
    // in the result.
    image.words(camera_reference_point, {241, 0, 0});
    // The view swaps the first two axes.
    constexpr std::uint32_t one = 0x8000;
    // With 0x8000 as the matrix element an offset comes out halved: the height 30 is stored as 720
    // and lands as 360. The swap puts that height first and the x offset second.
    image.words(camera::view_rotation_matrix, {0, one, 0, one, 0, 0, 0, 0, one});
    std::vector<std::vector<std::int32_t>> placed;
    // The translation is copied during the call, so each ring keeps its own values even if the
    // same block is filled again for the next one.
    fake(address_of::dl_load_model_matrix, [&](std::uint8_t* rdram, cpu_context* ctx) {
        const std::uint32_t t = talvex::a0(ctx) + rendering::transform_block::translation;
        placed.push_back({talvex::load_s32(rdram, t), talvex::load_s32(rdram, t + 4), talvex::load_s32(rdram, t + 8)});
        EXPECT_EQ(talvex::a1(ctx), camera::view_rotation_matrix);
    });
    std::vector<std::uint32_t> colour;
    fake(address_of::effect_set_color, [&](std::uint8_t*, cpu_context* ctx) {
        colour = {talvex::a0(ctx), talvex::a1(ctx), talvex::a2(ctx)};
    });

    EXPECT_EQ(draw(o), (std::vector<Ring> {{2048, 16}, {0, 15}}));
    EXPECT_EQ(colour, (std::vector<std::uint32_t> {70, 80, 90})) << "the triple of definition index 6";
    // Entry x -240 - 241 = -481 halves (arithmetic) to -241; 240 - 241 to -1.
    EXPECT_EQ(placed, (std::vector<std::vector<std::int32_t>> {{360, -241, 240}, {360, -1, 240}}));
}

TEST_F(SegmentedBodiesTest, EveryChaserOwnsABufferOrNone) {
    std::vector<std::uint32_t> owners;
    // Takes every buffer in turn. The checks below count on owner k holding buffer k, and three
    // entries each give a body of two rings.
    for (std::uint32_t k = 0; k < history::buffer_count; ++k) {
        owners.push_back(chaser());
        attach(owners.back());
        record(owners.back(), 3);
    }
    // No buffer is free any more, so this attach must leave the object without one. The next
    // chaser reaches the same state by not attaching at all.
    const std::uint32_t refused = chaser();
    attach(refused);
    const std::uint32_t never_attached = chaser();
    // Buffer 0 is the one to watch, since a missing buffer that was taken for index 0 would write,
    // draw or free there.
    const std::vector<std::uint8_t> buffer0 = image.read_bytes(history::buffers, history::buffer_size);

    for (const std::uint32_t o : {refused, never_attached}) {
        image.words(o + object_record::pos_x, {999, 999, 999});
        record(o, 2);
        EXPECT_EQ(image.read_bytes(history::buffers, history::buffer_size), buffer0) << "writes into no other chaser's buffer";
        EXPECT_TRUE(draw(o).empty()) << "draws nothing";
        release(o);
        EXPECT_EQ(in_use(0), 1u) << "frees nothing";
    }
    EXPECT_EQ(draw(owners[0]).size(), 2u) << "buffer 0's owner still draws its own body";

    release(owners[7]);
    EXPECT_EQ(in_use(7), 0u);
    // A second release with nothing held. It is repeated below once buffer 7 has a new owner,
    // where a leftover index would free the buffer under that owner.
    release(owners[7]);
    const std::uint32_t late = chaser();
    attach(late);
    EXPECT_EQ(in_use(7), 1u) << "the freed buffer goes to the next chaser";
    release(owners[7]);
    EXPECT_EQ(in_use(7), 1u) << "a chaser that gave its buffer up cannot free it again";
    EXPECT_TRUE(draw(owners[7]).empty());
    // One record gives one ring, so the three entries the former owner wrote to buffer 7 do not
    // count for the new one.
    record(late, 1);
    EXPECT_EQ(draw(late).size(), 1u);
}

} // namespace
