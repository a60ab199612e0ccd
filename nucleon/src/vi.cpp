// The video state, the VI register computation and the VI Thread.
#include "nucleon/vi.h"

#include "events_internal.h"
#include "nucleon/base/errors.h"
#include "nucleon/external_messages.h"
#include "nucleon/tasks.h"
#include "nucleon/threads.h"
#include "nucleon/time_source.h"
#include "nucleon/timers.h"
#include "runtime_state_internal.h"
#include "talvex/guest_memory.h"
#include "talvex/run_state.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace nucleon {

namespace {

constexpr std::uint64_t ns_per_second = 1'000'000'000;
constexpr std::uint64_t us_per_second = 1'000'000;
// Video frames a second at rate multiplier 1.
constexpr std::uint64_t ticks_per_second = 60;
// A deadline this far ahead of the clock cannot be right (the clock moved
// back): the tick runs at once instead.
constexpr std::uint64_t farthest_deadline_ns = 2 * ns_per_second;

// The placeholder mode: 320 x 240, 16-bit, as the console's boot leaves it.
alignas(4) constexpr std::uint32_t placeholder_mode_words[vi_mode::size / 4] = {
    0x02000000u, // type
    placeholder_control,
    320,         // width
    0x03E52239u, // burst
    0x20D,       // vertical sync (525 lines)
    0x0C15,      // horizontal sync
    0x0C150C15u, // leap
    0x006C02ECu, // horizontal start
    0x200,       // x scale
    0,           // vertical current
    // field 0: origin offset, y scale, vertical start, vertical burst, vertical interrupt
    0x280, 0x400, 0x002501FFu, 0x000E0204u, 2,
    // field 1
    0x280, 0x400, 0x002501FFu, 0x000E0204u, 2,
};

std::uint32_t mode_word(const std::uint8_t* mode, std::uint32_t offset) {
    std::uint32_t v;
    std::memcpy(&v, mode + offset, sizeof v);
    return v;
}

// The two video states, guarded by the events mutex; process-lifetime
// (runtime_state_internal.h): the VI Thread may run until exit.
ViStates& vi_states() {
    return runtime_state().events.video;
}

ViOutput& vi_output() {
    return runtime_state().vi;
}

// The deadline of tick `frame`: the start time plus frame / 60 s, in whole
// microseconds rounded up. Rounded up, a wake-up exactly at the deadline
// already lies in that sixtieth, so the frame counter taken after the sleep
// moves on; rounded down it could land a fraction of a microsecond short and
// the same tick would run twice.
std::uint64_t tick_deadline_ns(std::uint64_t frame) {
    const unsigned __int128 scaled = static_cast<unsigned __int128>(frame) * us_per_second;
    const auto us = static_cast<std::uint64_t>((scaled + ticks_per_second - 1) / ticks_per_second);
    return start_time() + us * 1000;
}

// Whole sixtieths of a second since the start time. Missed ticks are skipped:
// the counter follows the clock.
std::uint64_t sixtieths_since_start() {
    const std::int64_t since = time_since_start();
    const std::uint64_t ns = since > 0 ? static_cast<std::uint64_t>(since) : 0;
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(ns) * ticks_per_second / ns_per_second);
}

} // namespace

const std::uint8_t* placeholder_mode() {
    return reinterpret_cast<const std::uint8_t*>(placeholder_mode_words);
}

ViRegisters compute_vi_registers(const ViState& state) {
    const std::uint8_t* m = state.mode;
    const bool no_offset = (state.state_flags & vi_flag_no_offset) != 0;
    const bool black = (state.state_flags & vi_flag_black) != 0;
    const std::uint32_t field = vi_mode::field0;
    ViRegisters r;
    r.status = state.control;
    r.origin = virtual_to_physical(state.framebuffer) + (no_offset ? 0u : mode_word(m, field + vi_mode::origin_offset));
    r.width = mode_word(m, vi_mode::width);
    r.intr = mode_word(m, field + vi_mode::v_intr);
    r.current = 0;
    r.burst = mode_word(m, vi_mode::burst);
    r.v_sync = mode_word(m, vi_mode::v_sync);
    r.h_sync = mode_word(m, vi_mode::h_sync);
    r.leap = mode_word(m, vi_mode::leap);
    r.h_start = black ? 0u : mode_word(m, vi_mode::h_start);
    r.v_start = mode_word(m, field + vi_mode::v_start);
    r.v_burst = mode_word(m, field + vi_mode::v_burst);
    r.x_scale = mode_word(m, vi_mode::x_scale);
    r.y_scale = no_offset ? 0u : mode_word(m, field + vi_mode::y_scale);
    return r;
}

// ---- Setters ---------------------------------------------------------------------

void register_vi_event(std::uint32_t queue, std::uint32_t message, std::uint32_t retrace_count) {
    std::lock_guard lock(events_mutex());
    ViState& next = vi_states().next();
    next.vi_queue = queue;
    next.vi_message = message;
    next.retrace_count = retrace_count;
}

void set_frame_swap_hook(FrameSwapHook hook) {
    runtime_state().vi.frame_swap_hook.store(hook);
}

FrameSwapHook frame_swap_hook() {
    return runtime_state().vi.frame_swap_hook.load();
}

void set_next_framebuffer(std::uint32_t framebuffer) {
    std::lock_guard lock(events_mutex());
    vi_states().next().framebuffer = framebuffer;
}

void set_vi_mode(std::uint8_t* rdram, std::uint32_t mode) {
    // The VI Thread reads the whole record through a host pointer at every
    // tick: one that leaves usable guest memory would be read outside it.
    if (!talvex::guest_range_usable(mode, vi_mode::size)) {
        std::fprintf(stderr, "VI mode record 0x%08" PRIX32 " lies outside guest memory\n", mode);
        NUCLEON_FATAL_EXIT(1);
    }
    const std::uint8_t* record = talvex::host_ptr(rdram, mode);
    std::lock_guard lock(events_mutex());
    ViState& next = vi_states().next();
    next.mode = record;
    next.control = mode_word(record, vi_mode::control);
}

void set_vi_special_features(std::uint32_t features) {
    std::lock_guard lock(events_mutex());
    ViState& next = vi_states().next();
    std::uint32_t c = next.control;
    constexpr std::uint32_t gamma = 0x08, gamma_dither = 0x04, divot = 0x10, dither_filter = 0x10000, anti_alias = 0x300;
    if (features & 0x01) {
        c |= gamma;
    }
    if (features & 0x02) {
        c &= ~gamma;
    }
    if (features & 0x04) {
        c |= gamma_dither;
    }
    if (features & 0x08) {
        c &= ~gamma_dither;
    }
    if (features & 0x10) {
        c |= divot;
    }
    if (features & 0x20) {
        c &= ~divot;
    }
    if (features & 0x40) {
        c &= ~(dither_filter | anti_alias);
        c |= dither_filter;
    }
    if (features & 0x80) {
        c &= ~dither_filter;
        // Back to the mode's own anti-alias setting; without a mode there is
        // none to take.
        if (next.mode != nullptr) {
            c |= mode_word(next.mode, vi_mode::control) & anti_alias;
        }
    }
    next.control = c;
}

void set_vi_black(std::uint32_t flag) {
    std::lock_guard lock(events_mutex());
    ViState& next = vi_states().next();
    if ((flag & 0xFFu) != 0) {
        next.state_flags |= vi_flag_black;
    } else {
        next.state_flags &= ~vi_flag_black;
    }
}

std::uint32_t get_current_framebuffer() {
    return vi_output().current_framebuffer.load(std::memory_order_acquire);
}

std::uint32_t get_next_framebuffer() {
    std::lock_guard lock(events_mutex());
    return vi_states().next().framebuffer;
}

// ---- The VI Thread -----------------------------------------------------------------

void run_vi_thread() {
    name_host_thread("VI Thread");
    validate_thread_priority(4);

    ViOutput& output = vi_output();
    std::uint32_t retrace_countdown = 1;
    // The first tick runs at once; under the stepped test clock, which moves
    // the time only between ticks, one video frame after the start instead,
    // so that it never races the game's boot.
    std::uint64_t frame_counter = runtime_state().time.stepped.load() ? 1 : 0;
    unsigned placeholder_index = 0;

    while (!talvex::exit_requested()) {
        // Deadlines come from the fixed start time and the frame counter, never
        // from the previous wake-up, so the ticks do not drift.
        const std::uint64_t now = time_source().now_ns();
        std::uint64_t deadline = tick_deadline_ns(frame_counter);
        if (deadline <= now || deadline - now >= farthest_deadline_ns) {
            deadline = now;
        }
        sleep_until(deadline);
        frame_counter = sixtieths_since_start() + 1;

        const bool game_started = talvex::is_game_started();
        if (!game_started) {
            const std::uint32_t framebuffer = placeholder_framebuffers[placeholder_index];
            placeholder_index ^= 1u;
            {
                std::lock_guard lock(events_mutex());
                ViState& next = vi_states().next();
                next.mode = placeholder_mode();
                next.control = placeholder_control;
                next.framebuffer = framebuffer;
            }
            post_graphics_action(DummyWorkloadAction {framebuffer});
        }

        // The registers of the previous tick: a framebuffer swapped since then
        // reaches the screen one tick later.
        post_graphics_action(ScreenUpdateAction {output.computed_registers});

        {
            std::lock_guard lock(events_mutex());
            ViStates& s = vi_states();
            // Until a mode is set nothing is computed and the states stay put.
            if (s.next().mode != nullptr) {
                output.computed_registers = compute_vi_registers(s.next());
                s.current ^= 1u;
                s.next() = s.now();
                output.current_framebuffer.store(s.now().framebuffer, std::memory_order_release);
            }
        }

        if (game_started) {
            std::lock_guard lock(events_mutex());
            const ViState& current = vi_states().now();
            // A retrace count of 0 leaves the countdown at 0: no further
            // retrace is posted until the game sets a new count, which then
            // starts counting from this tick.
            if (retrace_countdown == 0) {
                retrace_countdown = current.retrace_count;
            }
            if (retrace_countdown != 0 && --retrace_countdown == 0) {
                if (current.vi_queue != 0) {
                    post_external_message(current.vi_queue, current.vi_message, false, talvex::ExternalEvent::Vi);
                }
                retrace_countdown = current.retrace_count;
            }
            const EventRegistration& ai = event_registration_table().ai;
            if (ai.queue != 0) {
                post_external_message(ai.queue, ai.message, false, talvex::ExternalEvent::Ai);
            }
        }

        if (event_callbacks().vi_callback != nullptr) {
            event_callbacks().vi_callback();
        }
        output.ticks_done.fetch_add(1);
    }
}

namespace test_hooks {
std::uint64_t vi_ticks_done() {
    return vi_output().ticks_done.load();
}
std::uint64_t vi_tick_time_ns(std::uint64_t tick) {
    return tick_deadline_ns(tick);
}
ViState next_vi_state() {
    std::lock_guard lock(events_mutex());
    return vi_states().next();
}
ViState current_vi_state() {
    std::lock_guard lock(events_mutex());
    return vi_states().now();
}
} // namespace test_hooks

} // namespace nucleon
