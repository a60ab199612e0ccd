// The test kit's model of the text objects and the fade
// (harness/text_objects.h), met through the routines' addresses as game code
// meets it: records handed out and refused, create-or-update, the flag field,
// the effects that end by themselves, and the fade's level words.
#include "harness/harness.h"
#include "harness/text_objects.h"

#include "translated/game/clock.h"
#include "translated/game/debug.h"
#include "translated/game/flow.h"
#include "translated/game/routines.h"
#include "translated/game/sequences.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace korvalis::game;
namespace address_of = korvalis::address_of;
namespace model = harness::text_objects;
using harness::Args;

// Guest address that create() and the show test write their strings to. Each write replaces the
// last one, so a record that keeps its old text must hold its own copy. The fade test stores a
// colour word here instead.
constexpr std::uint32_t model_text = 0x80300000u;
// Holds a handle in guest memory. The show and destroy routines take this address, not the handle,
// and write the handle back through it.
constexpr std::uint32_t model_handle_word = 0x80300100u;

class TextObjectModelTest : public harness::TranslatedTest {
protected:
    void SetUp() override {
        TranslatedTest::SetUp();
        // Calls to these addresses reach the model, so the tests go through call_at with guest
        // arguments and read results from v0.
        fake_neighbours({address_of::text_object_create, address_of::text_object_show, address_of::text_object_destroy,
            address_of::text_objects_clear_all, address_of::text_object_modify, address_of::text_object_get_flags,
            address_of::text_object_set_string, address_of::text_object_animate, address_of::fade_start, address_of::fade_in,
            address_of::fade_out, address_of::fade_step, address_of::fade_cancel});
        // With "%s" as the format, the stop text is exactly the model's full message, which the
        // capacity test compares.
        image.string(debug::fatal_stop_format, "%s").string(model::full_message, "no free text");
        // A nonzero start time lets a stamped start field be told from one left at 0.
        set_now(1000);
    }
    void set_now(std::int32_t ms) { image.word(clock::now_word, static_cast<std::uint32_t>(ms)); }
    std::int32_t create(const std::string& text, std::int32_t size = 120, std::uint32_t flags = 0) {
        image.string(model_text, text);
        return call_at(address_of::text_object_create, Args().arg(model_text).arg(size).arg(10).arg(flags)).v0();
    }
    // Both words go in one call; bits 18 and up of `set` carry a value rather than flags.
    void modify(std::int32_t handle, std::uint32_t set, std::uint32_t clear) {
        call_at(address_of::text_object_modify, Args().arg(handle).arg(set).arg(clear));
    }
    void animate(std::int32_t handle) {
        // After the handle, 1 to 3 arrive as the position and 4 to 6 as the angles; the scatter
        // check reads them back.
        call_at(address_of::text_object_animate,
            Args().arg(handle).arg(1).arg(2).arg(3).arg(4).arg(5).arg(6).arg(7).arg(0).arg(0).arg(0).arg(1).arg(0).arg(0).arg(24));
    }
    std::int32_t flags(std::int32_t handle) { return call_at(address_of::text_object_get_flags, Args().arg(handle)).v0(); }
};

TEST_F(TextObjectModelTest, RecordsAreHandedOutLowestFirstAndThe31stStops) {
    for (std::int32_t k = 0; k < model::capacity; ++k) {
        // ASSERT, because the stop below is only expected once every record is taken.
        ASSERT_EQ(create("t" + std::to_string(k)), k);
    }
    EXPECT_EQ(expect_fatal_stop([&] { create("one more"); }), "no free text");
    // Frees a record in the middle of a full table, so 7 is the only handle the next create can
    // return.
    image.word(model_handle_word, 7);
    call_at(address_of::text_object_destroy, Args().arg(model_handle_word));
    EXPECT_EQ(image.read_s32(model_handle_word), -1);
    EXPECT_EQ(create("again"), 7) << "the freed record is the lowest free";
    EXPECT_EQ(model::find("again"), 7);
    call_at(address_of::text_objects_clear_all);
    EXPECT_TRUE(model::live().empty());
}

TEST_F(TextObjectModelTest, ShowCreatesOnceAndReplacesAChangedStringOnlyWhenAsked) {
    // A word of -1 means no object yet, so the first show creates one and returns 1; later calls
    // find the handle and return 0.
    image.word(model_handle_word, 0xFFFFFFFFu).string(model_text, "SCORE 100");
    const auto show = [&](const char* text, std::uint32_t refresh) {
        image.string(model_text, text);
        return call_at(address_of::text_object_show, Args().arg(model_handle_word).arg(model_text).arg(160).arg(8).arg(refresh).arg(0x200))
            .v0();
    };
    EXPECT_EQ(show("SCORE 100", 1), 1);
    const std::int32_t h = image.read_s32(model_handle_word);
    ASSERT_GE(h, 0);
    EXPECT_EQ(model::record(h).base_size, 160);
    EXPECT_EQ(model::record(h).flags, 0x200u) << "the flags are set and their set-up runs";
    EXPECT_EQ(model::record(h).reveal_start, 1000);
    // The guest buffer already reads "SCORE 200" here, but with refresh 0 the record keeps its
    // copy.
    EXPECT_EQ(show("SCORE 200", 0), 0);
    EXPECT_EQ(model::record(h).text, "SCORE 100") << "no refresh";
    EXPECT_EQ(show("SCORE 200", 1), 0);
    EXPECT_EQ(model::record(h).text, "SCORE 200");
}

TEST_F(TextObjectModelTest, ModifySetsClearsAndTheFlagFieldReadsSignExtended) {
    const std::int32_t h = create("abc");
    // Flag 0x2 stamps size_start with the clock, while the 5 in bits 18 and up is dropped.
    modify(h, 0x2 | (5u << 18), 0);
    EXPECT_EQ(model::record(h).size_start, 1000);
    EXPECT_EQ(model::record(h).marked, 0) << "the value counts only for the marked-glyph and ring flags";
    modify(h, 0x1000 | (5u << 18), 0x2);
    EXPECT_EQ(model::record(h).marked, 5);
    // Flag 0x2 is cleared, and the value 5 went to `marked` without showing up in the flags.
    EXPECT_EQ(flags(h), 0x1000);
    modify(h, 0x20000, 0);
    // The field is 18 bits wide: 0x21000 has bit 17 set, so bits 18 to 31 read as ones, giving
    // 0xFFFE1000.
    EXPECT_EQ(flags(h), static_cast<std::int32_t>(0xFFFE1000u)) << "bit 17 extends the sign";
    EXPECT_EQ(flags(-1), -1);
    modify(-1, 0x10, 0); // a negative handle does nothing
    EXPECT_EQ(model::live(), std::vector<std::int32_t> {h});
}

// Each effect that ends by itself: still set at the last moment of its time,
// cleared by the animation step after it; the scatter lasts.
TEST_F(TextObjectModelTest, EffectsEndThemselvesInTheAnimationStep) {
    // One effect and its last active moment. A pulse set up at 1000 is still on at 1100 and gone
    // at 1101.
    struct Case {
        std::uint32_t flag;
        std::int32_t last_set; // milliseconds after the set-up
    };
    const Case cases[] = {
        {model::flag_pulse, 100},
        {model::flag_shrink, 100},
        {model::flag_spin, 300}, // "abc": the wave front passes glyph 2 (512) at 300
        {model::flag_blink, 500},
        {model::flag_gather, 50},
        {model::flag_type_in, 224}, // "abc": 3 x 256 revealed at 225
        {model::flag_mark_shrink, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag);
        set_now(1000);
        const std::int32_t h = create("abc", 100);
        modify(h, c.flag, 0);
        set_now(1000 + c.last_set);
        animate(h);
        EXPECT_EQ(model::record(h).flags, c.flag);
        set_now(1001 + c.last_set);
        animate(h);
        EXPECT_EQ(model::record(h).flags, 0u);
        // The size is back at the created 100 once the effect is over.
        EXPECT_EQ(model::record(h).size, 100);
        // Frees the record so that each case starts from a new object with no flags.
        image.word(model_handle_word, static_cast<std::uint32_t>(h));
        call_at(address_of::text_object_destroy, Args().arg(model_handle_word));
    }
    const std::int32_t h = create("abc");
    modify(h, model::flag_scatter, 0);
    // 99 seconds after the set-up, far beyond every time in the table above.
    set_now(100000);
    animate(h);
    EXPECT_EQ(model::record(h).flags, model::flag_scatter);
    EXPECT_EQ(model::record(h).position, (std::array<std::int32_t, 3> {1, 2, 3}));
    EXPECT_EQ(model::record(h).angles, (std::array<std::int32_t, 3> {4, 5, 6}));
    // The loop animated this same lowest record before freeing it, so a count of 1 also shows that
    // create starts it afresh.
    EXPECT_EQ(model::record(h).steps, 1);
}

// The fade model is held to the game's own fade routines: each case runs
// against both.
class FadeContractTest : public TextObjectModelTest, public ::testing::WithParamInterface<bool> {
protected:
    // The base set-up installs the fakes first; the Game case then switches to the real rendering
    // routines, so this order matters.
    void SetUp() override {
        TextObjectModelTest::SetUp();
        if (GetParam()) {
            use_real_routines("rendering");
        }
    }
};

INSTANTIATE_TEST_SUITE_P(ModelAndGame, FadeContractTest, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? std::string("Game") : std::string("Model"); });

// The sign of the level gives the direction: negative levels rise and stop at -1, positive ones
// fall and stop at 0. Every routine called here except fade_cancel has its returned level checked.
TEST_P(FadeContractTest, TheFadeStepsItsLevelWords) {
    // A step moves the level by speed times this frame time, so speed 18 moves it 180.
    image.word(clock::frame_time, 10);
    image.words(sequences::skip_fade_colour, {0x10203000u});
    // fade_out(22): speed 102400 / 5632 = 18 a unit, from -102400 up to -1.
    EXPECT_EQ(call_at(address_of::fade_out, Args().arg(22)).v0(), -sequences::fade_full);
    EXPECT_EQ(image.read_s32(flow::fade_speed_word), 18);
    EXPECT_EQ(image.read_word(flow::fade_colour_word), image.read_word(sequences::skip_fade_colour));
    EXPECT_EQ(call_at(address_of::fade_step).v0(), -sequences::fade_full + 180);
    // -100 + 180 would give 80 and cross zero, so the step stops at -1.
    image.word(flow::fade_level_word, static_cast<std::uint32_t>(-100));
    EXPECT_EQ(call_at(address_of::fade_step).v0(), -1) << "held fully faded";
    EXPECT_EQ(call_at(address_of::fade_step).v0(), -1);
    // fade_in(1): 400 a unit down to 0.
    EXPECT_EQ(call_at(address_of::fade_in, Args().arg(1)).v0(), sequences::fade_full);
    // 3000 - 400 x 10 would give -1000, a fade-out level, so the step stops at 0.
    image.word(flow::fade_level_word, 3000);
    EXPECT_EQ(call_at(address_of::fade_step).v0(), 0);
    // fade_start: its own level after a step at speed 0, then its speed.
    image.words(model_text, {0x11223344u});
    // A first step at speed 7 would have returned 4930; 5000 shows that the speed is stored after
    // it.
    EXPECT_EQ(call_at(address_of::fade_start, Args().arg(model_text).arg(5000).arg(7)).v0(), 5000);
    EXPECT_EQ(image.read_word(flow::fade_colour_word), 0x11223344u);
    EXPECT_EQ(image.read_s32(flow::fade_speed_word), 7);
    call_at(address_of::fade_cancel);
    EXPECT_EQ(image.read_s32(flow::fade_level_word), 0);
}

} // namespace
