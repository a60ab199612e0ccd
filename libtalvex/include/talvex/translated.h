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
//
// Calls in one line: `call(rdram, ctx, routine, args...)` places up to four
// arguments by these rules and runs the routine; `frame.call(routine,
// args...)` does the same from a GuestStackFrame and writes arguments five
// and on into the frame's outgoing-argument slots. Both return the results:
//
//   const std::uint32_t dot = call(rdram, ctx, game_strchr, name, '.').v0_u32();
//   const float c = call(rdram, ctx, sdk_cosf, angle).f0();
//   frame.call(inflate_build_tables, lengths, n, simple, bases, extras, table_word, bits_word);
//
// Integer arguments (at most 32 bits wide, signed ones as their two's
// complement) fill the argument slots in order. A float argument follows the
// console compiler: as the first argument it goes in f12, as the second after
// a float first one in f14, anywhere else it travels as its bit pattern in its
// integer slot. The integer register of a slot taken by f12/f14 is left as it
// was. Wider integers and doubles are refused at compile time.

#include "talvex/arith.h"
#include "talvex/cpu_context.h"
#include "talvex/guest_memory.h"

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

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

// What a called routine left in the result registers, read right after it
// returned.
class CallResult {
public:
    explicit CallResult(const cpu_context* ctx) : v0_(ctx->r[r_v0]), v1_(ctx->r[r_v1]), f0_(ctx->f[0].fl) {}
    std::uint32_t v0_u32() const { return static_cast<std::uint32_t>(v0_); }
    std::int32_t v0_s32() const { return static_cast<std::int32_t>(v0_u32()); }
    std::uint32_t v1_u32() const { return static_cast<std::uint32_t>(v1_); }
    float f0() const { return f0_; }

private:
    gpr v0_;
    gpr v1_;
    float f0_;
};

namespace call_detail {

template <class T>
inline constexpr bool is_float = std::is_same_v<T, float>;

// The 32-bit slot value of an integer or float argument.
template <class T>
std::uint32_t slot_value(T v) {
    if constexpr (is_float<T>) {
        return std::bit_cast<std::uint32_t>(v);
    } else {
        static_assert(std::is_integral_v<T> && sizeof(T) <= 4,
            "call arguments are 32-bit integers or floats; convert wider values explicitly");
        return static_cast<std::uint32_t>(v);
    }
}

// Argument `I` of a call whose first argument is a float when `first_float`.
// Slots from 4 on are written to `stack_args` (the outgoing-argument area).
template <std::size_t I, bool first_float, class T>
void place(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t stack_args, T v) {
    if constexpr (is_float<T> && I == 0) {
        ctx->f[12].fl = v;
    } else if constexpr (is_float<T> && I == 1 && first_float) {
        ctx->f[14].fl = v;
    } else if constexpr (I < 4) {
        ctx->r[r_a0 + I] = sext32(slot_value(v));
    } else {
        store_u32(rdram, stack_args + 4 * static_cast<std::uint32_t>(I - 4), slot_value(v));
    }
}

template <class... Args>
struct FirstIsFloat : std::false_type {};
template <class First, class... Rest>
struct FirstIsFloat<First, Rest...> : std::bool_constant<is_float<First>> {};

template <class... Args, std::size_t... I>
void place_all([[maybe_unused]] std::uint8_t* rdram, [[maybe_unused]] cpu_context* ctx,
    [[maybe_unused]] std::uint32_t stack_args, std::index_sequence<I...>, Args... args) {
    (place<I, FirstIsFloat<Args...>::value>(rdram, ctx, stack_args, args), ...);
}

} // namespace call_detail

// Calls `routine` with up to four arguments (see the top of this file) and
// returns its results. More arguments need stack slots: call from a
// GuestStackFrame that reserved them (GuestStackFrame::call).
template <class... Args>
CallResult call(std::uint8_t* rdram, cpu_context* ctx, translated_func* routine, Args... args) {
    static_assert(sizeof...(Args) <= 4, "arguments beyond the fourth go on the stack: use GuestStackFrame::call");
    call_detail::place_all(rdram, ctx, 0, std::index_sequence_for<Args...>(), args...);
    routine(rdram, ctx);
    return CallResult(ctx);
}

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

    // Calls `routine` with any number of arguments: the first four as
    // talvex::call places them, the rest in this frame's outgoing-argument
    // slots (the frame must have reserved them, and be the innermost one).
    template <class... Args>
    CallResult call(translated_func* routine, Args... args) const {
        if constexpr (sizeof...(Args) > 4) {
            assert(sizeof...(Args) - 4 <= args_size_ / 4);
        }
        assert(static_cast<std::uint32_t>(ctx_->r[r_sp]) == sp());
        call_detail::place_all(rdram_, ctx_, sp() + 16, std::index_sequence_for<Args...>(), args...);
        routine(rdram_, ctx_);
        return CallResult(ctx_);
    }

private:
    std::uint8_t* rdram_;
    cpu_context* ctx_;
    gpr saved_sp_;
    std::uint32_t args_size_;
    std::uint32_t size_;
};

} // namespace talvex
