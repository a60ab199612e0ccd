// The game clock: time steps from the console clock, the cap, pausing, the
// measurement's restart and the derived rate values.
#include "harness/harness.h"

#include "translated/game/clock.h"
#include "translated/game/flow.h"
#include "translated/game/frame.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace talvex;
using namespace korvalis::game;
namespace address_of = korvalis::address_of;
using harness::Lines;

constexpr std::uint64_t clock_rate = 46'875'000;
constexpr double rate_constant = 12.0;

class ClockTest : public harness::TranslatedTest {
protected:
    void SetUp() override {
        TranslatedTest::SetUp();
        image.words(frame::console_clock_rate, {0, static_cast<std::uint32_t>(clock_rate)});
        image.f64(clock::rate_constant, rate_constant);
        fake_neighbour(address_of::colour_anim_step);
        fake(address_of::guest_get_time, [this](std::uint8_t*, cpu_context* ctx) { ret_u64(ctx, now_ms_ * (clock_rate / 1000)); });
    }

    void at_ms(std::uint64_t ms) { now_ms_ = ms; }
    std::int32_t word(std::uint32_t address) const { return image.read_s32(address); }

    std::uint64_t now_ms_ = 0;
};

TEST_F(ClockTest, InitStartsTheClockWithAStepOfOne) {
    image.word(clock::sample_count, 5);
    at_ms(1234);
    call(clock_init);
    EXPECT_EQ(word(clock::now_word), 1234);
    EXPECT_EQ(word(clock::frame_time), 1);
    EXPECT_EQ(word(clock::sample_count), 0);
}

TEST_F(ClockTest, StepsFromTheTimeSinceTheLastStep) {
    const struct {
        const char* name;
        std::int32_t pause;    // the pause word before the step
        std::uint64_t ms;      // the frame's length
        bool restart_midway;   // frame_timer_restart 10 ms before the step
        std::int32_t measured; // before the cap
        std::int32_t capped;   // after the cap, also while paused
        std::int32_t frame;    // the step the game moves by
        std::int32_t pause_after;
    } cases[] = {
        {"16 ms", 0, 16, false, 12, 12, 12, 0},
        {"500 ms", 0, 500, false, 375, 100, 100, 0},
        {"paused", 1, 16, false, 12, 12, 0, 1},
        {"pause word 11", 11, 16, false, 12, 12, 12, 0},
        {"pause word -1", -1, 16, false, 12, 12, 12, 0},
        {"restart", 0, 500, true, 7, 7, 7, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        constexpr std::int32_t game_time = 1000;
        image.word(flow::game_state_words::pause, static_cast<std::uint32_t>(c.pause)).word(clock::game_time, game_time);
        at_ms(10'000);
        call(frame_timer_restart); // the previous step
        if (c.restart_midway) {
            at_ms(10'000 + c.ms - 10);
            call(frame_timer_restart);
        }
        at_ms(10'000 + c.ms);
        call(clock_step);
        EXPECT_EQ(word(clock::measured_step), c.measured);
        EXPECT_EQ(word(clock::capped_step), c.capped);
        EXPECT_EQ(word(clock::frame_time), c.frame);
        EXPECT_EQ(word(clock::game_time), game_time + (c.pause_after != 0 ? 0 : c.frame));
        EXPECT_EQ(word(flow::game_state_words::pause), c.pause_after);
        EXPECT_EQ(word(clock::now_word), static_cast<std::int32_t>(10'000 + c.ms));
        EXPECT_EQ(word(clock::last_sample), c.measured);
        // The next frame measures from this step.
        EXPECT_EQ(word(clock::measure_start), static_cast<std::int32_t>(10'000 + c.ms));
        EXPECT_EQ(word(clock::sample_count), 1);
        EXPECT_FLOAT_EQ(image.read_f32(clock::rate_value), static_cast<float>(rate_constant / c.measured));
    }
    EXPECT_EQ(trace().size(), std::size(cases)) << "the colour animation steps first, once per step";
}

TEST_F(ClockTest, AStepOfZeroMakesTheRateInfiniteAndTheRatioZero) {
    at_ms(100);
    call(frame_timer_restart);
    at_ms(101); // 1 ms: 0.75 units
    call(clock_step);
    EXPECT_EQ(word(clock::frame_time), 0);
    EXPECT_EQ(image.read_f32(clock::rate_value), std::numeric_limits<float>::infinity());
    EXPECT_EQ(image.read_f32(clock::rate_ratio), 0.0f);
}

TEST_F(ClockTest, ANegativeHistoryCountTakesTheSampleItself) {
    // No game routine writes a negative count; with one the weights would
    // sum to 0 (a division by zero in the game).
    at_ms(100);
    call(frame_timer_restart);
    image.word(clock::sample_count, static_cast<std::uint32_t>(-1));
    at_ms(116);
    call(clock_step);
    EXPECT_EQ(word(clock::sample_count), 0);
    EXPECT_EQ(word(clock::frame_time), 12);
}

} // namespace
