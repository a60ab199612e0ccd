#pragma once
// What a translated routine uses: its arguments and results in the register
// context, guest memory, the guest stack, and calls to other routines.
//
// Calling convention (the console compiler's, which every translated routine,
// runtime replacement and mod follows):
// - integer and pointer arguments in a0..a3, then 32-bit words from the
//   caller's sp + 16 upward; sp + 0..15 is the callee's home area for a0..a3;
// - float arguments in f12 and f14;
// - results in v0 (a 32-bit result sign-extended to 64 bits), v1 for the high
//   word of a 64-bit result, f0 for a float result;
// - a routine leaves sp as it found it.

#include "talvex/arith.h"
#include "talvex/cpu_context.h"
#include "talvex/guest_memory.h"

#include <cstdint>

namespace talvex {

// Register numbers.
enum Reg : int { r_zero = 0, r_at = 1, r_v0 = 2, r_v1 = 3, r_a0 = 4, r_a1 = 5, r_a2 = 6, r_a3 = 7, r_sp = 29, r_ra = 31 };

// Argument n (0-based) as a 32-bit word: a0..a3 for n < 4, else the word at
// the caller's sp + 16 + 4 * (n - 4).
inline std::uint32_t arg_u32(std::uint8_t* rdram, const cpu_context* ctx, int n) {
    if (n < 4) {
        return static_cast<std::uint32_t>(ctx->r[r_a0 + n]);
    }
    return load_u32(rdram, static_cast<std::uint32_t>(ctx->r[r_sp]) + 16 + 4 * static_cast<std::uint32_t>(n - 4));
}
inline std::int32_t arg_s32(std::uint8_t* rdram, const cpu_context* ctx, int n) {
    return static_cast<std::int32_t>(arg_u32(rdram, ctx, n));
}
// Register arguments only (no guest memory needed).
inline std::uint32_t a0(const cpu_context* ctx) { return static_cast<std::uint32_t>(ctx->r[r_a0]); }
inline std::uint32_t a1(const cpu_context* ctx) { return static_cast<std::uint32_t>(ctx->r[r_a1]); }
inline std::uint32_t a2(const cpu_context* ctx) { return static_cast<std::uint32_t>(ctx->r[r_a2]); }
inline std::uint32_t a3(const cpu_context* ctx) { return static_cast<std::uint32_t>(ctx->r[r_a3]); }
inline float f12(const cpu_context* ctx) { return ctx->f[12].fl; }
inline float f14(const cpu_context* ctx) { return ctx->f[14].fl; }

// Results.
inline void ret_u32(cpu_context* ctx, std::uint32_t v) { ctx->r[r_v0] = sext32(v); }
inline void ret_s32(cpu_context* ctx, std::int32_t v) { ret_u32(ctx, static_cast<std::uint32_t>(v)); }
inline void ret_u64(cpu_context* ctx, std::uint64_t v) {
    ctx->r[r_v0] = sext32(static_cast<std::uint32_t>(v >> 32));
    ctx->r[r_v1] = sext32(static_cast<std::uint32_t>(v));
}
inline void ret_f32(cpu_context* ctx, float v) { ctx->f[0].fl = v; }
inline void ret_f64(cpu_context* ctx, double v) { ctx->f[0].d = v; }

// Sets argument registers before calling another routine.
inline void set_arg(cpu_context* ctx, int n, std::uint32_t v) { ctx->r[r_a0 + n] = sext32(v); }
inline void set_f12(cpu_context* ctx, float v) { ctx->f[12].fl = v; }
inline void set_f14(cpu_context* ctx, float v) { ctx->f[14].fl = v; }

// Space on the guest stack for the lifetime of the object, laid out as the
// console compiler lays out a frame:
//   sp + 0 .. 15                 home area of a0..a3 for the routines it calls
//   sp + 16 .. 16 + 4*out_args   stack arguments 5.. of the calls it makes
//   data() ..                    the frame's own buffers (`bytes`)
// The constructor lowers sp by the frame size (a multiple of 8), the destructor
// restores it. Buffers whose console address is passed to other routines must
// live here, never in host memory.
class GuestStackFrame {
public:
    GuestStackFrame(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t bytes, std::uint32_t out_args = 0)
        : rdram_(rdram), ctx_(ctx), saved_sp_(ctx->r[r_sp]),
          args_size_((4 * out_args + 7u) & ~7u), size_(16 + args_size_ + ((bytes + 7u) & ~7u)) {
        ctx_->r[r_sp] = sext32(static_cast<std::uint32_t>(saved_sp_) - size_);
    }
    GuestStackFrame(const GuestStackFrame&) = delete;
    GuestStackFrame& operator=(const GuestStackFrame&) = delete;
    ~GuestStackFrame() { ctx_->r[r_sp] = saved_sp_; }

    std::uint32_t sp() const { return static_cast<std::uint32_t>(saved_sp_) - size_; }
    // Console address of the frame's own buffers.
    std::uint32_t data() const { return sp() + 16 + args_size_; }
    // Writes argument n (n >= 4) of the next call made from this frame.
    void stack_arg(int n, std::uint32_t v) const { store_u32(rdram_, sp() + 16 + 4 * static_cast<std::uint32_t>(n - 4), v); }

private:
    std::uint8_t* rdram_;
    cpu_context* ctx_;
    gpr saved_sp_;
    std::uint32_t args_size_;
    std::uint32_t size_;
};

} // namespace talvex
