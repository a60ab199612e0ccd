// Replacements of the console SDK's time, timer and 64-bit arithmetic
// routines, and of the routines that have nothing to do on the host.
#include "nucleon/sdk.h"

#include "nucleon/timers.h"
#include "talvex/translated.h"

using namespace talvex;

namespace {

// A 64-bit operand from a register pair, high word first.
std::uint64_t pair_u64(std::uint32_t high, std::uint32_t low) {
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

// A 32-bit result that the game reads as unsigned: zero-extended into v0.
void ret_zero_extended(cpu_context* ctx, std::uint32_t v) {
    ctx->r[r_v0] = v;
}

} // namespace

// ---- Time and timers -------------------------------------------------------------

TALVEX_ROUTINE(guest_get_count) {
    (void)rdram;
    ret_zero_extended(ctx, static_cast<std::uint32_t>(nucleon::count_now()));
}

TALVEX_ROUTINE(guest_get_time) {
    (void)rdram;
    ret_u64(ctx, nucleon::os_time_now());
}

TALVEX_ROUTINE(guest_set_timer) {
    const std::uint64_t countdown = pair_u64(a2(ctx), a3(ctx));
    const std::uint64_t interval = pair_u64(arg_u32(rdram, ctx, 4), arg_u32(rdram, ctx, 5));
    ret_s32(ctx, nucleon::arm_timer(rdram, a0(ctx), countdown, interval, arg_u32(rdram, ctx, 6), arg_u32(rdram, ctx, 7)));
}

// ---- 64-bit arithmetic -----------------------------------------------------------

TALVEX_ROUTINE(guest_u64_divide) {
    (void)rdram;
    ret_u64(ctx, div_u64(pair_u64(a0(ctx), a1(ctx)), pair_u64(a2(ctx), a3(ctx))).quotient);
}

TALVEX_ROUTINE(guest_s64_divide) {
    (void)rdram;
    const auto a = static_cast<std::int64_t>(pair_u64(a0(ctx), a1(ctx)));
    const auto b = static_cast<std::int64_t>(pair_u64(a2(ctx), a3(ctx)));
    ret_u64(ctx, static_cast<std::uint64_t>(div_s64(a, b).quotient));
}

TALVEX_ROUTINE(guest_u64_remainder) {
    (void)rdram;
    ret_u64(ctx, div_u64(pair_u64(a0(ctx), a1(ctx)), pair_u64(a2(ctx), a3(ctx))).remainder);
}

TALVEX_ROUTINE(guest_s64_multiply) {
    (void)rdram;
    // The low 64 bits of the product are the same for signed and unsigned
    // operands; unsigned arithmetic wraps without undefined behaviour.
    ret_u64(ctx, pair_u64(a0(ctx), a1(ctx)) * pair_u64(a2(ctx), a3(ctx)));
}

// ---- Nothing to do ------------------------------------------------------------------
// On the host there is no cache to maintain, no interrupt to mask (game
// threads run one at a time and host threads never touch guest state
// directly) and no hardware to initialise.

TALVEX_ROUTINE(guest_os_initialize) {
    (void)rdram;
    (void)ctx;
}

TALVEX_ROUTINE(sdk_noop_80060720_talvex) {
    (void)rdram;
    (void)ctx;
}

TALVEX_ROUTINE(guest_data_cache_range) {
    (void)rdram;
    (void)ctx;
}

TALVEX_ROUTINE(guest_set_interrupt_mask) {
    (void)rdram;
    (void)ctx;
}

TALVEX_ROUTINE(guest_disable_interrupts) {
    (void)rdram;
    (void)ctx;
}

TALVEX_ROUTINE(guest_restore_interrupts) {
    (void)rdram;
    (void)ctx;
}

TALVEX_ROUTINE(sdk_return_zero_800669A0_talvex) {
    (void)rdram;
    ret_s32(ctx, 0);
}

TALVEX_ROUTINE(sdk_noop_800673E0_talvex) {
    (void)rdram;
    (void)ctx;
}

TALVEX_ROUTINE(sdk_noop_80067360_talvex) {
    (void)rdram;
    (void)ctx;
}

TALVEX_ROUTINE(sdk_noop_8006B320_talvex) {
    (void)rdram;
    (void)ctx;
}

// The VI manager thread turns retrace interrupts into messages on the console;
// here the VI Thread does that, so there is nothing to create.
TALVEX_ROUTINE(guest_create_vi_manager) {
    (void)rdram;
    (void)ctx;
}

TALVEX_ROUTINE(sdk_noop_float_80064CE0_talvex) {
    (void)rdram;
    (void)ctx;
}

// RSP tasks are taken whole when they start and run to their end: loading
// does nothing, and no task ever yields.
TALVEX_ROUTINE(guest_sp_task_load) {
    (void)rdram;
    (void)ctx;
}

TALVEX_ROUTINE(guest_sp_task_yield) {
    (void)rdram;
    (void)ctx;
}

TALVEX_ROUTINE(guest_sp_task_yielded) {
    (void)rdram;
    ret_s32(ctx, 0);
}
