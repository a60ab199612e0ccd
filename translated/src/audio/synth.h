#pragma once
// Host-side helpers of the synthesizer's routines: the one path every audio
// command is written through (bounded while a frame is built), the calls
// that go through a filter's stored routine addresses, and the checked heap
// allocation of the creation steps.

#include "translated/game/audio.h"

#include "talvex/cpu_context.h"
#include "talvex/translated.h"

#include <cstdint>

namespace korvalis::audio {

// ---- Commands ----------------------------------------------------------------

// Writes the command (w0, w1) at `cmd` and returns the new list end. While a
// frame is being built a command that would end past the frame's list is
// refused: nothing is written, the list end stays where it was and the
// frame's bound notes the overflow.
std::uint32_t emit(std::uint8_t* rdram, std::uint32_t cmd, std::uint32_t w0, std::uint32_t w1);

// The command list bound of the frame being built on this thread: commands
// end at or before `limit` (a console address). The previous bound comes
// back when it goes.
class ListBound {
public:
    ListBound(std::uint32_t list, std::uint32_t capacity);
    ~ListBound();
    ListBound(const ListBound&) = delete;
    ListBound& operator=(const ListBound&) = delete;

    // Whether a command was refused since the last clear_overflow.
    bool overflowed() const;
    void clear_overflow();

private:
    bool saved_active_;
    std::uint64_t saved_limit_;
    bool saved_overflowed_;
};

// The audio microcode's command words (opcode << 24 | flags << 16 | operand).
namespace op {
inline constexpr std::uint32_t adpcm = 0x01000000u;
inline constexpr std::uint32_t clear_buffer = 0x02000000u;
inline constexpr std::uint32_t envelope_mix = 0x03000000u;
inline constexpr std::uint32_t load_buffer = 0x04000000u;
inline constexpr std::uint32_t resample = 0x05000000u;
inline constexpr std::uint32_t save_buffer = 0x06000000u;
inline constexpr std::uint32_t set_segment = 0x07000000u;
inline constexpr std::uint32_t set_buffers = 0x08000000u;
inline constexpr std::uint32_t set_volume = 0x09000000u;
inline constexpr std::uint32_t move_buffer = 0x0A000000u;
inline constexpr std::uint32_t load_codebook = 0x0B000000u;
inline constexpr std::uint32_t mix = 0x0C000000u;
inline constexpr std::uint32_t interleave = 0x0D000000u;
inline constexpr std::uint32_t pole_filter = 0x0E000000u;
inline constexpr std::uint32_t set_loop = 0x0F000000u;
} // namespace op

inline constexpr std::uint32_t pair16(std::uint32_t high, std::uint32_t low) {
    return ((high & 0xFFFFu) << 16) | (low & 0xFFFFu);
}
// The main form of set-buffers: input, output and byte count.
inline std::uint32_t emit_set_buffers(std::uint8_t* rdram, std::uint32_t cmd, std::uint32_t in, std::uint32_t out, std::uint32_t count) {
    return emit(rdram, cmd, op::set_buffers | (in & 0xFFFFu), pair16(out, count));
}
inline std::uint32_t emit_clear(std::uint8_t* rdram, std::uint32_t cmd, std::uint32_t offset, std::uint32_t count) {
    return emit(rdram, cmd, op::clear_buffer | (offset & 0xFFFFu), count);
}
inline std::uint32_t emit_move(std::uint8_t* rdram, std::uint32_t cmd, std::uint32_t from, std::uint32_t to, std::uint32_t count) {
    return emit(rdram, cmd, op::move_buffer | (from & 0xFFFFu), pair16(to, count));
}

// The runtime's virtual-to-physical conversion of a KSEG0/KSEG1 address, as
// the microcode's commands carry addresses.
inline constexpr std::uint32_t physical(std::uint32_t address) {
    return address & 0x1FFFFFFFu;
}

// ---- Filters -------------------------------------------------------------------

// The arguments of a filter's pull: the filter, the console address of the
// 16-bit DMEM position, the sample count, the sample time and the command
// pointer (on the guest stack).
struct PullArgs {
    std::uint32_t filter, pos;
    std::int32_t n, time;
    std::uint32_t cmd;
    std::uint32_t bytes() const { return 2 * static_cast<std::uint32_t>(n); }
};
inline PullArgs pull_args(std::uint8_t* rdram, cpu_context* ctx) {
    return {talvex::a0(ctx), talvex::a1(ctx), static_cast<std::int32_t>(talvex::a2(ctx)), static_cast<std::int32_t>(talvex::a3(ctx)),
        talvex::arg_u32(rdram, ctx, 4)};
}

// The filter's pull (through its stored routine address): `pos` is the
// console address of the 16-bit DMEM position; returns the new list end.
std::uint32_t pull_filter(
    std::uint8_t* rdram, cpu_context* ctx, std::uint32_t filter, std::uint32_t pos, std::int32_t n, std::int32_t time, std::uint32_t cmd);
// The filter's parameter handler (through its stored routine address).
void set_filter_param(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t filter, std::uint32_t id, std::uint32_t value);

// The installed synthesizer (the driver record), as the routines that are
// not handed one find it.
inline std::uint32_t installed_driver(std::uint8_t* rdram) {
    return talvex::load_u32(rdram, korvalis::game::audio::synth_globals_word);
}

// ---- Voices ------------------------------------------------------------------------

// Queues a change of the voice's effect send (a set-effect-amount event
// carrying the low byte of `mix`) with the timing of voice_set_pan: at the
// parameter time, behind a stolen voice's fade. Nothing happens for an
// unbound voice or when the event pool is empty. A host routine beside the
// console's voice controls, which have none for the effect send.
void voice_set_fx_mix(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t driver, std::uint32_t voice, std::uint32_t mix);

// ---- Creation ---------------------------------------------------------------------

// audio_heap_alloc(heap, count, size) for a creation step: when the heap has
// no room the game's fatal stop ends the thread with a report naming the
// routine, the request and the heap (the game itself would go on with 0).
std::uint32_t alloc_for_creation(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t heap, std::uint32_t count, std::uint32_t size,
    const char* routine, const char* request);

} // namespace korvalis::audio
