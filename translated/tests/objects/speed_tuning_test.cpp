// Speed tuning of the chasing types 0-4: the start, the back-off and the
// steps by elapsed tuning interval up to base + 15 steps.
#include "harness/arena.h"

#include "talvex/translated.h"
#include "translated/game/clock.h"
#include "translated/game/definitions.h"
#include "translated/game/objects.h"
#include "translated/game/routines.h"

namespace {

using namespace korvalis::game;
using namespace korvalis::game::objects;
using harness::Args;
namespace class0_record = definitions::class0_record;

constexpr std::uint32_t tuning_now = 100000;
constexpr std::uint32_t tuning_interval = 500;

class SpeedTuningTest : public harness::ObjectsTest {
protected:
    void SetUp() override {
        ObjectsTest::SetUp();
        image.word(clock::game_time, tuning_now);
        image.word(tuning_interval_word, tuning_interval);
    }
    // Type `t` with the base speed and step, tuned with mode 1 now.
    void define_type(std::uint32_t t, std::int32_t base, std::int16_t step) {
        const std::uint32_t d = class0_record::at(t);
        image.word(d + object_definition::walk_speed, static_cast<std::uint32_t>(base));
        image.half(d + object_definition::speed_step, static_cast<std::uint16_t>(step));
        // Speed and interval are filled with a value the start must overwrite, so a start that
        // skips either one is noticed.
        image.half(d + object_definition::current_speed, 0x7FFF);
        image.half(d + object_definition::reaim_interval, 0x7FFF);
        // The call takes no type, so starting one type also tunes the others again. Define every
        // type a test needs before stepping.
        tune(tuning_mode_start);
    }
    void tune(std::uint32_t mode) { call(definition_types_tune, Args().arg(mode)); }
    // One step frame per elapsed interval, `count` times.
    void step_intervals(std::uint32_t count) {
        // The extra 1 matters, as a step needs more than a full interval. The clock gains only 1
        // on the stamp with each pass, so even 25 passes stay far from a second step in one pass.
        for (std::uint32_t n = 0; n < count; ++n) {
            image.word(clock::game_time, image.read_word(clock::game_time) + tuning_interval + 1);
            tune(tuning_mode_step);
        }
    }
    std::int16_t speed(std::uint32_t t) const {
        return static_cast<std::int16_t>(image.read_half(class0_record::at(t) + object_definition::current_speed));
    }
    std::int16_t reaim(std::uint32_t t) const {
        return static_cast<std::int16_t>(image.read_half(class0_record::at(t) + object_definition::reaim_interval));
    }
    std::uint32_t stamp(std::uint32_t t) const { return image.read_word(class0_record::at(t) + object_definition::tuning_stamp); }
};

TEST_F(SpeedTuningTest, StepsRaiseTheSpeedToFifteenStepsAboveTheBaseAndCutTheReaimInterval) {
    // The cap is base + 15 x step, here 20 + 30 = 50. Each step also cuts the interval to three
    // quarters, rounded down: 750, 562, 421 and so on to 9 after fifteen. With step 0 the cap
    // equals the base, so the speed is already there and the interval stays at 750.
    const struct {
        const char* what;
        std::int32_t base;
        std::int16_t step;
        std::uint32_t intervals;
        std::int16_t speed;
        std::int16_t reaim;
    } cases[] = {
        {"no interval elapsed yet", 20, 2, 0, 20, 750},
        {"one step", 20, 2, 1, 22, 562},
        {"fifteen steps reach the cap", 20, 2, 15, 50, 9},
        {"beyond the cap nothing changes", 20, 2, 25, 50, 9},
        {"step 0: the cap test stops every step", 20, 0, 5, 20, 750},
    };
    for (const auto& c : cases) {
        // The row before moved the clock on. The expected stamps count from tuning_now, so every
        // row starts there again.
        image.word(clock::game_time, tuning_now);
        for (std::uint32_t t = 0; t < tuned_type_count; ++t) {
            // The base differs by type, so a speed written to the wrong record would not match.
            define_type(t, c.base + static_cast<std::int32_t>(t), c.step);
        }
        step_intervals(c.intervals);
        for (std::uint32_t t = 0; t < tuned_type_count; ++t) {
            EXPECT_EQ(speed(t), c.speed + static_cast<std::int32_t>(t)) << c.what << ", type " << t;
            EXPECT_EQ(reaim(t), c.reaim) << c.what << ", type " << t;
            // The stamp goes on even at the cap: after 25 intervals it stands 12500 later, though
            // the speed stopped at 50 after fifteen.
            EXPECT_EQ(stamp(t), tuning_now + tuning_interval * c.intervals) << c.what << ": the stamp advances by one interval";
        }
    }
    EXPECT_EQ(class0_record::at(5), class0_record::at(4) + class0_record::size);
}

TEST_F(SpeedTuningTest, AStepWaitsForMoreThanAnIntervalAndCatchesUpOneIntervalPerFrame) {
    define_type(0, 20, 2);
    image.word(clock::game_time, tuning_now + tuning_interval);
    tune(tuning_mode_step);
    EXPECT_EQ(speed(0), 20) << "exactly one interval is not more than it";
    // 1501 have passed since the stamp. Each call takes off 500 and leaves 1001, 501 and then 1,
    // so three calls step and the fourth does not.
    image.word(clock::game_time, tuning_now + 3 * tuning_interval + 1);
    tune(tuning_mode_step);
    tune(tuning_mode_step);
    EXPECT_EQ(speed(0), 24);
    EXPECT_EQ(stamp(0), tuning_now + 2 * tuning_interval);
    tune(tuning_mode_step);
    EXPECT_EQ(speed(0), 26) << "the third interval has elapsed too";
    tune(tuning_mode_step);
    EXPECT_EQ(speed(0), 26);
}

TEST_F(SpeedTuningTest, AReaimIntervalOfOneBecomesZeroAndStays) {
    define_type(2, 20, 1);
    // Three quarters of 1 rounds down to 0, and 0 stays 0. The speed does not depend on it and
    // still rises by 1 with each step, from 20 to 22.
    image.half(class0_record::at(2) + object_definition::reaim_interval, 1);
    step_intervals(1);
    EXPECT_EQ(reaim(2), 0);
    step_intervals(1);
    EXPECT_EQ(reaim(2), 0);
    EXPECT_EQ(speed(2), 22);
}

TEST_F(SpeedTuningTest, BackOffLowersALongWavesSpeedToBasePlusTwoStepsAndResetsTheInterval) {
    define_type(1, 20, 2);
    step_intervals(10);
    ASSERT_EQ(speed(1), 40);
    // A jump far beyond one interval tells the two ways of stamping apart: the back-off sets the
    // stamp to the present time, while a step would add only 500.
    image.word(clock::game_time, tuning_now + 99999);
    tune(tuning_mode_back_off);
    // The limit is 20 + 2 x 2 = 24 and only a higher speed is lowered to it, so the 40 reached
    // after ten steps falls and a fresh 20 stays.
    EXPECT_EQ(speed(1), 24);
    EXPECT_EQ(reaim(1), 750);
    EXPECT_EQ(stamp(1), tuning_now + 99999);
    tune(tuning_mode_back_off);
    EXPECT_EQ(speed(1), 24) << "a slower speed is kept";
    define_type(3, 20, 2);
    tune(tuning_mode_back_off);
    EXPECT_EQ(speed(3), 20) << "at the start of play the back-off changes nothing";
}

} // namespace
