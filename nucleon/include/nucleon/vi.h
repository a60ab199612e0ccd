#pragma once
// The video interface: the video state the game sets, the fourteen VI
// registers derived from it, and the "VI Thread" that paces everything at 60
// video frames a second.
//
// On the console the video interface scans a framebuffer out sixty times a
// second and interrupts at each retrace; the game paces its frame loop on the
// retrace messages. Here the VI Thread ticks on the runtime's time base: at
// each tick it asks the Gfx Thread to put the last computed registers on
// screen, makes the video state the game set since the last tick current,
// computes the registers from it, and posts the retrace and audio messages.
// Before the game has started it sends placeholder frames instead, so that
// the launcher is drawn.
//
// Thread safety: the setters and the VI Thread share the video state under the
// events mutex (see events.h); the setters are called on game threads, the
// VI Thread is the only reader of the state it makes current.

#include <cstdint>

#include "talvex/cpu_context.h"

namespace nucleon {

// The fourteen VI registers, in the hardware's register order: one block of
// consecutive 32-bit values.
struct ViRegisters {
    std::uint32_t status = 0;
    std::uint32_t origin = 0;
    std::uint32_t width = 0;
    std::uint32_t intr = 0;    // interrupt line
    std::uint32_t current = 0; // current line: never computed, stays 0
    std::uint32_t burst = 0;
    std::uint32_t v_sync = 0;
    std::uint32_t h_sync = 0;
    std::uint32_t leap = 0;
    std::uint32_t h_start = 0;
    std::uint32_t v_start = 0;
    std::uint32_t v_burst = 0;
    std::uint32_t x_scale = 0;
    std::uint32_t y_scale = 0;

    bool operator==(const ViRegisters&) const = default;
};
static_assert(sizeof(ViRegisters) == 14 * 4);

// Word offsets of the guest VI mode record (80 bytes, 20 words; only whole
// words are read). Field 0 is the only field used.
namespace vi_mode {
inline constexpr std::uint32_t type = 0x00; // in the first byte
inline constexpr std::uint32_t control = 0x04;
inline constexpr std::uint32_t width = 0x08;
inline constexpr std::uint32_t burst = 0x0C;
inline constexpr std::uint32_t v_sync = 0x10;
inline constexpr std::uint32_t h_sync = 0x14;
inline constexpr std::uint32_t leap = 0x18;
inline constexpr std::uint32_t h_start = 0x1C;
inline constexpr std::uint32_t x_scale = 0x20;
inline constexpr std::uint32_t v_current = 0x24;
inline constexpr std::uint32_t field0 = 0x28;
inline constexpr std::uint32_t field1 = 0x3C;
// Within a field (five words).
inline constexpr std::uint32_t origin_offset = 0x00;
inline constexpr std::uint32_t y_scale = 0x04;
inline constexpr std::uint32_t v_start = 0x08;
inline constexpr std::uint32_t v_burst = 0x0C;
inline constexpr std::uint32_t v_intr = 0x10;
inline constexpr std::uint32_t size = 0x50;
} // namespace vi_mode

// Bits of ViState::state_flags.
inline constexpr std::uint32_t vi_flag_black = 0x20;       // black screen: horizontal start 0
inline constexpr std::uint32_t vi_flag_no_offset = 0x40;   // origin without the field offset, y scale 0

// One video state: what the game set through the VI replacements.
struct ViState {
    // The mode record: 80 bytes whose words are stored in host order, as in
    // guest memory (a guest record, or the built-in placeholder mode). Null
    // until a mode is set.
    const std::uint8_t* mode = nullptr;
    std::uint32_t framebuffer = 0; // console address of the framebuffer to show
    std::uint32_t vi_queue = 0;    // console address of the retrace message queue; 0 = none
    std::uint32_t vi_message = 0;
    std::uint32_t state_flags = 0; // vi_flag_*
    std::uint32_t control = 0;     // the VI status word
    std::uint32_t retrace_count = 1; // a retrace message every this many ticks
};

// The placeholder mode (320 x 240, 16-bit) and the two framebuffers the VI
// Thread alternates before the game has started, in the top megabyte of the
// console's 8 MiB.
inline constexpr std::uint32_t placeholder_control = 0x311E;
inline constexpr std::uint32_t placeholder_framebuffers[2] = {0x80700000u, 0x80725800u};
// The built-in mode record, 20 words in host order.
const std::uint8_t* placeholder_mode();

// Console address to physical address: 0x80000000 to 0xBFFFFFFF lose their
// top three bits; every other value is returned unchanged.
constexpr std::uint32_t virtual_to_physical(std::uint32_t address) {
    return address >= 0x80000000u && address <= 0xBFFFFFFFu ? address & 0x1FFFFFFFu : address;
}

// The registers a video state puts on screen. The state must have a mode.
ViRegisters compute_vi_registers(const ViState& state);

// ---- Setters (game threads, through the VI replacements) ---------------------
// Each takes the events mutex and changes the next state, which the VI Thread
// makes current at its next tick.

// The retrace message queue, its message and the retrace count.
void register_vi_event(std::uint32_t queue, std::uint32_t message, std::uint32_t retrace_count);
// The framebuffer to show from the next tick on (the game's buffer swap).
void set_next_framebuffer(std::uint32_t framebuffer);
// The mode record at console address `mode`; the control word becomes the
// record's own. The record must stay in guest memory while it is in use.
void set_vi_mode(std::uint8_t* rdram, std::uint32_t mode);
// Changes the control word, tested bit by bit in this order: 0x01 sets gamma
// (0x08), 0x02 clears it; 0x04 sets gamma dither (0x04), 0x08 clears it; 0x10
// sets divot (0x10), 0x20 clears it; 0x40 clears 0x10300 and sets the dither
// filter 0x10000; 0x80 clears the dither filter and sets the mode's own
// anti-alias bits 0x300 (none while no mode is set).
void set_vi_special_features(std::uint32_t features);
// Black screen on (low byte of `flag` not 0) or off.
void set_vi_black(std::uint32_t flag);

// Work that must run on a game thread once per frame the game shows: the
// buffer-swap replacement calls it on the swapping game thread, with that
// thread's guest memory and registers, after recording the swap. Only one
// game thread runs at a time, so the hook may run guest code (the UI hands
// mods their queued UI callbacks this way). Set once before the runtime
// starts; null (the default) runs nothing.
using FrameSwapHook = void (*)(std::uint8_t* rdram, cpu_context* ctx);
void set_frame_swap_hook(FrameSwapHook hook);
FrameSwapHook frame_swap_hook();

// The framebuffer of the current state. Any thread; takes no lock.
std::uint32_t get_current_framebuffer();
// The framebuffer the next tick puts on screen: the last swap the game asked
// for, or the current framebuffer when no swap is pending (each tick copies
// the current state into the next). Any thread; takes the events mutex.
std::uint32_t get_next_framebuffer();
// The registers of the last screen update the Gfx Thread handled (all 0
// before the first). Any thread; the renderer reads them in update_screen.
ViRegisters get_vi_registers();

// The VI Thread's body, started by start_event_threads (events.h); returns
// once the exit flag is set.
void run_vi_thread();

namespace test_hooks {
// Ticks the VI Thread has finished since the last reset.
std::uint64_t vi_ticks_done();
// When tick `tick` (counted from 0, the first one) is due on the time
// source: the start time plus tick / 60 s, in whole microseconds rounded up.
std::uint64_t vi_tick_time_ns(std::uint64_t tick);
// The state the setters write, and the state the VI Thread made current.
ViState next_vi_state();
ViState current_vi_state();
// Stands for the Gfx Thread's last screen update: the registers
// get_vi_registers answers with.
void set_presented_vi_registers(const ViRegisters& registers);
} // namespace test_hooks

} // namespace nucleon
