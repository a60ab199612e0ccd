// The draw-routine protocol: which routine an instance gets, what it is
// called with, and when its size counts as drawn.
#include "harness/harness.h"

#include "rendering/draw_protocol.h"

#include "translated/game/objects.h"
#include "translated/game/rendering.h"

#include "talvex/translated.h"

#include <gtest/gtest.h>

namespace {

using namespace talvex;
using namespace korvalis::game;
namespace instance_fields_ns = korvalis::game::rendering::render_instance;
using harness::Args;
using harness::Fake;
using harness::Lines;

// Where the test puts a model callback and a routine that object code
// installs (any addresses the function table can hold), and the owner.
constexpr std::uint32_t model_callback = 0x8003A548u;
constexpr std::uint32_t object_routine = 0x8000C760u;
constexpr std::uint32_t owner_object = objects::object_record::at(2);

// What the scene pass does around the protocol: choose, then call from its frame.
TALVEX_ROUTINE(protocol_test_pass) {
    const std::uint32_t record = a0(ctx);
    const std::uint32_t callback = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t routine = korvalis::rendering::choose_draw_routine(rdram, record, callback);
    ret_u32(ctx, korvalis::rendering::call_draw_routine(rdram, ctx, routine, record));
}

class DrawProtocolTest : public harness::TranslatedTest {
protected:
    void SetUp() override {
        TranslatedTest::SetUp();
        image.half(record + instance_fields_ns::instance_size, 30);
        image.word(rendering::drawn_size_total, 100);
    }

    Fake& callback() { return fake_routine("draw_cb_model", model_callback, 2); }
    Fake& routine() { return fake_routine("draw_light_bar", object_routine, 2); }
    std::uint32_t pass() { return call(protocol_test_pass, Args().arg(record).arg(model_callback)).v0_u32(); }
    std::int32_t drawn() const { return image.read_s32(rendering::drawn_size_total); }

    const std::uint32_t record = instance_fields_ns::at(12);
};

TEST_F(DrawProtocolTest, WithoutAnOwnerObjectTheModelCallbackDraws) {
    callback().returns(1);
    routine();
    // Owner words 0 and 1 are no object; an object whose draw word is 0 has no routine.
    image.word(owner_object + objects::object_record::draw_routine, 0);
    for (const std::uint32_t owner : {0u, 1u, owner_object}) {
        image.word(record + instance_fields_ns::owner, owner);
        EXPECT_EQ(pass(), 1u);
    }
    EXPECT_EQ(trace(),
        (Lines {harness::format_call("draw_cb_model", std::vector<std::uint32_t> {0, record}),
            harness::format_call("draw_cb_model", std::vector<std::uint32_t> {1, record}),
            harness::format_call("draw_cb_model", std::vector<std::uint32_t> {owner_object, record})}));
    EXPECT_EQ(drawn(), 190);
}

TEST_F(DrawProtocolTest, AnOwnersDrawWordIsTheRoutine) {
    callback();
    routine().returns(1);
    image.word(record + instance_fields_ns::owner, owner_object).word(owner_object + objects::object_record::draw_routine, object_routine);
    EXPECT_EQ(pass(), 1u);
    EXPECT_EQ(trace(), (Lines {harness::format_call("draw_light_bar", std::vector<std::uint32_t> {owner_object, record})}));
    EXPECT_EQ(drawn(), 130);
}

TEST_F(DrawProtocolTest, OnlyANonZeroResultOutsideSequenceModeCounts) {
    auto& draw = callback();
    image.word(record + instance_fields_ns::owner, 1);
    const struct {
        std::uint32_t result;
        std::uint8_t sequence_mode;
        std::int32_t drawn;
    } cases[] = {{0, 0, 100}, {0, 1, 100}, {7, 1, 100}, {0xFFFFFFFFu, 0, 130}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        image.word(rendering::drawn_size_total, 100).byte(record + instance_fields_ns::sequence_mode, c.sequence_mode);
        draw.returns(c.result);
        EXPECT_EQ(pass(), c.result);
        EXPECT_EQ(drawn(), c.drawn);
    }
}

} // namespace
