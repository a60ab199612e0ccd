// The game clock: the game advances objects, timers and animations by a time
// step measured each frame from the console clock. One game time unit is
// 4/3 ms (elapsed milliseconds × 75 ÷ 100); a step is capped at 100 units and
// is 0 while the game is paused. The measurement restarts after each game
// state's set-up phase, so a long set-up does not make one huge step.
#include "translated/game/clock.h"
#include "translated/game/flow.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;
namespace by_address = korvalis::by_address;

namespace {

// Milliseconds since the console clock started.
std::int32_t now_ms(std::uint8_t* rdram, cpu_context* ctx) {
    return call(rdram, ctx, elapsed_ms, 0u).v0_s32();
}

} // namespace

// clock_init(): the clock starts now with a step of 1 and an empty history.
TALVEX_ROUTINE(clock_init) {
    GuestStackFrame frame(rdram, ctx, 0);
    store_u32(rdram, clock::now_word, static_cast<std::uint32_t>(now_ms(rdram, ctx)));
    store_u32(rdram, clock::frame_time, 1);
    store_u32(rdram, clock::sample_count, 0);
    call(rdram, ctx, clock_init_nop_a);
    call(rdram, ctx, clock_init_nop_b);
}

// frame_timer_restart(): the next step measures from now.
TALVEX_ROUTINE(frame_timer_restart) {
    GuestStackFrame frame(rdram, ctx, 0);
    store_u32(rdram, clock::sample_count, 0);
    store_u32(rdram, clock::measure_start, static_cast<std::uint32_t>(now_ms(rdram, ctx)));
}

// clock_step(): the frame's time step from the time since the last step.
TALVEX_ROUTINE(clock_step) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, by_address::colour_anim_step);
    const std::int32_t pause = load_s32(rdram, flow::game_state_words::pause);
    if (pause < 0 || pause > clock::pause_word_max) {
        store_u32(rdram, flow::game_state_words::pause, 0);
    }

    const std::int32_t now = now_ms(rdram, ctx);
    store_u32(rdram, clock::now_word, static_cast<std::uint32_t>(now));
    store_u32(rdram, clock::frame_time, 0);
    const std::int32_t sample =
        div_s32(mul32(sub32(now, load_s32(rdram, clock::measure_start)), clock::step_numerator), clock::step_denominator).quotient;
    store_u32(rdram, clock::last_sample, static_cast<std::uint32_t>(sample));
    store_u32(rdram, clock::sample_history, static_cast<std::uint32_t>(sample)); // a one-entry history: nothing to shift

    const std::int32_t old_count = load_s32(rdram, clock::sample_count);
    const std::int32_t count = old_count >= 0 ? 1 : add32(old_count, 1);
    store_u32(rdram, clock::sample_count, static_cast<std::uint32_t>(count));
    // The weighted average of the history, newest first with weights count,
    // count - 1, ... 1, by an unsigned division. The history count is never
    // negative in the game, but a negative one would leave the weights' sum
    // at 0: the sample itself is the step then, not a trap.
    std::uint32_t weighted = 0;
    std::uint32_t weights = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        const auto weight = static_cast<std::uint32_t>(count - k);
        weighted += weight * load_u32(rdram, clock::sample_history + 4 * static_cast<std::uint32_t>(k));
        weights += weight;
    }
    std::uint32_t step = weights == 0 ? static_cast<std::uint32_t>(sample) : div_u32(weighted, weights).quotient;
    store_u32(rdram, clock::frame_time, step);

    // A step of 0 makes the rate infinite and the ratio 0, as the game has it.
    const auto rate = static_cast<float>(load_f64(rdram, clock::rate_constant) / static_cast<double>(step));
    store_f32(rdram, clock::rate_value, rate);
    store_f32(rdram, clock::rate_ratio, static_cast<float>(30.0 / static_cast<double>(rate)));

    store_u32(rdram, clock::measured_step, step);
    if (step > clock::step_cap) {
        step = clock::step_cap;
        store_u32(rdram, clock::frame_time, step);
    }
    store_u32(rdram, clock::measure_start, static_cast<std::uint32_t>(now));
    store_u32(rdram, clock::capped_step, step);
    if (load_s32(rdram, flow::game_state_words::pause) != 0) {
        store_u32(rdram, clock::frame_time, 0);
    } else {
        store_u32(rdram, clock::game_time, load_u32(rdram, clock::game_time) + step);
    }
}

// clock_stub(): calls an empty routine. Nothing calls it.
TALVEX_ROUTINE(clock_stub) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, clock_nop_c);
}
