// The driver tick and its command queue. The synthesizer calls the tick
// through the audio manager's client every 8333 us of output: it advances
// the driver's millisecond clock, runs the commands game threads queued
// since the previous tick and then advances the channels. The queue holds up
// to 512 command types and 8192 argument bytes between two ticks; a command
// that does not fit is dropped whole, and so is every later one until the
// next tick.
#include "audio/driver.h"

#include "translated/game/routines.h"

#include "talvex/overlays.h"
#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game::audio;

// driver_tick() -> 0. The clock advances on every call; commands and
// channels only while the tick runs.
TALVEX_ROUTINE(driver_tick) {
    const std::uint32_t s = load_u32(rdram, clock_frac) + tick_units;
    store_u32(rdram, tick_count, load_u32(rdram, tick_count) + 1);
    store_u32(rdram, clock_ms, load_u32(rdram, clock_ms) + (s >> 16));
    store_u32(rdram, clock_frac, s & 0xFFFFu);
    if (load_u32(rdram, tick_running) != 0) {
        call(rdram, ctx, command_dispatch);
        call(rdram, ctx, sequence_tick);
    }
    ret_u32(ctx, 0);
}

// command_dispatch(): runs the queued commands in order through the command
// table; a command queued by a handler runs in the same pass (the count is
// read again after every handler). Then empties the queue.
TALVEX_ROUTINE(command_dispatch) {
    store_u32(rdram, command_overflow, 0);
    store_u32(rdram, command_read, command_args);
    for (std::uint32_t i = 0; i < load_u32(rdram, command_count); ++i) {
        const std::uint32_t type = load_u8(rdram, command_types + i);
        const std::uint32_t handler = load_u32(rdram, command_table + 4 * type);
        call(rdram, ctx, get_function(static_cast<std::int32_t>(handler)));
    }
    korvalis::audio::driver::LockScope lock(rdram, ctx);
    store_u32(rdram, command_count, 0);
    store_u32(rdram, command_write, command_args);
}

// command_push(type): appends the type's low byte; a full queue sets the
// overflow flag, which refuses everything until the next dispatch.
TALVEX_ROUTINE(command_push) {
    if (load_u32(rdram, command_overflow) != 0) {
        return;
    }
    const std::uint32_t count = load_u32(rdram, command_count);
    if (count < command_capacity) {
        store_u8(rdram, command_types + count, static_cast<std::uint8_t>(a0(ctx)));
        store_u32(rdram, command_count, count + 1);
    } else {
        store_u32(rdram, command_overflow, 1);
    }
}

// command_push_args(source, count): appends argument bytes; when they do not
// fit, sets the overflow flag and takes back the type just queued (its
// arguments already copied are never read).
TALVEX_ROUTINE(command_push_args) {
    const std::uint32_t source = a0(ctx);
    const std::uint32_t count = a1(ctx);
    if (load_u32(rdram, command_overflow) != 0) {
        return;
    }
    const std::uint32_t write = load_u32(rdram, command_write);
    if (command_types - write < count) {
        store_u32(rdram, command_overflow, 1);
        if (const std::uint32_t queued = load_u32(rdram, command_count); queued >= 1) {
            store_u32(rdram, command_count, queued - 1);
        }
        return;
    }
    call(rdram, ctx, byte_copy, write, source, count);
    store_u32(rdram, command_write, write + count);
}

// command_pop_args(destination, count): the next argument bytes of the
// command being run.
TALVEX_ROUTINE(command_pop_args) {
    const std::uint32_t destination = a0(ctx);
    const std::uint32_t count = a1(ctx);
    const std::uint32_t read = load_u32(rdram, command_read);
    call(rdram, ctx, byte_copy, destination, read, count);
    store_u32(rdram, command_read, read + count);
}

// byte_copy(destination, source, count): forward, one byte at a time; a
// count of 0 or below copies nothing.
TALVEX_ROUTINE(byte_copy) {
    const std::uint32_t to = a0(ctx);
    const std::uint32_t from = a1(ctx);
    const std::int32_t count = static_cast<std::int32_t>(a2(ctx));
    for (std::int32_t i = 0; i < count; ++i) {
        store_u8(rdram, to + static_cast<std::uint32_t>(i), load_u8(rdram, from + static_cast<std::uint32_t>(i)));
    }
}

TALVEX_ROUTINE(tick_disable) {
    (void)ctx;
    store_u32(rdram, tick_running, 0);
}

TALVEX_ROUTINE(tick_enable) {
    (void)ctx;
    store_u32(rdram, tick_running, 1);
}

TALVEX_ROUTINE(tick_source_open) {
    (void)ctx;
    store_u32(rdram, tick_running, 0);
    store_u32(rdram, tick_source_ready, 1);
}

TALVEX_ROUTINE(tick_source_close) {
    (void)ctx;
    store_u32(rdram, tick_source_ready, 0);
}

// tick_start_nop(), tick_stop_nop(): the tick source needs nothing started
// or stopped.
TALVEX_ROUTINE(tick_start_nop) {
    (void)rdram;
    (void)ctx;
}

TALVEX_ROUTINE(tick_stop_nop) {
    (void)rdram;
    (void)ctx;
}
