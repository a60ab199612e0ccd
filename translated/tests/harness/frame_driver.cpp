#include "harness/frame_driver.h"

#include "flow/play_seam.h"
#include "talvex/overlays.h"
#include "talvex/translated.h"
#include "translated/game/clock.h"
#include "translated/game/flow.h"
#include "translated/game/routines.h"

namespace harness {

namespace {

using namespace talvex;
using namespace korvalis::game;
namespace address_of = korvalis::address_of;
namespace state_words = flow::game_state_words;

// The driver whose frames draw (one at a time): the scheduler stand-ins
// record for it.
FrameDriver* g_drawing_driver = nullptr;

} // namespace

void FrameDriver::record_task(std::uint8_t*, cpu_context* ctx) {
    // gfx_build_task(task, list start, size in bytes, microcode, flags).
    if (g_drawing_driver != nullptr) {
        // The end is the start plus the size in bytes: 0x80200000 with size 0x40 gives
        // {0x80200000, 0x80200040}.
        g_drawing_driver->submitted_ = {a1(ctx), a1(ctx) + a2(ctx)};
    }
}

void FrameDriver::skip_wait(std::uint8_t*, cpu_context*) {
}

FrameDriver& FrameDriver::drawing(bool on) {
    drawing_ = on;
    if (on) {
        g_drawing_driver = this;
        overlays::add_loaded_function(static_cast<std::int32_t>(address_of::gfx_build_task), record_task);
        overlays::add_loaded_function(static_cast<std::int32_t>(address_of::gfx_wait_frame), skip_wait);
    } else if (g_drawing_driver == this) {
        g_drawing_driver = nullptr;
    }
    return *this;
}

FrameDriver::~FrameDriver() {
    // Another driver may have taken over the recording since; its pointer must survive this one's
    // destruction.
    if (g_drawing_driver == this) {
        g_drawing_driver = nullptr;
    }
}

FrameDriver::FrameDriver(std::uint8_t* rdram, std::uint32_t stack) : rdram_(rdram), stack_(stack) {
    ctx_.r[r_sp] = sext32(stack_);
}

FrameDriver& FrameDriver::frame_time(std::uint32_t units) {
    frame_time_ = units;
    return *this;
}

std::int32_t FrameDriver::substate() const {
    return load_s32(rdram_, state_words::play_substate);
}

void FrameDriver::run(std::uint32_t address) {
    call(rdram_, &ctx_, get_function(static_cast<std::int32_t>(address)));
}

void FrameDriver::frame() {
    // Register values of one frame must not reach the next. The reset also clears the stack
    // pointer, so it is set again.
    ctx_ = cpu_context {};
    ctx_.r[r_sp] = sext32(stack_);
    // Read once, before any routine runs: a state change made during this frame counts from the
    // next one.
    const std::int32_t state = load_s32(rdram_, state_words::state);
    const bool playing = state == flow::state_play || state == flow::state_demo;
    if (playing) {
        run(address_of::backdrop_update);
    }
    // Written ahead of the play frame, so play code sees this frame's time.
    store_u32(rdram_, clock::frame_time, frame_time_);
    store_u32(rdram_, clock::game_time, load_u32(rdram_, clock::game_time) + frame_time_);
    if (!playing) {
        return; // out of play (the game-over check leaves it)
    }
    korvalis::flow::play_seam::play_frame(rdram_, &ctx_);
    run(address_of::draw_status_notice);
    run(address_of::fade_step);
    if (drawing_) {
        run(address_of::frame_end_entry);
    }
    ++frames_;
}

} // namespace harness
