#pragma once
// The OS layer's side of the host callbacks: storing the callback tables of
// the runtime start record, preparing the OS layer on the Game Start Thread,
// and the glue that turns the game's audio-interface, controller and rumble
// calls into calls of the shell's audio and input callbacks.
//
// The OS layer knows no audio device and no input device: it hands sample
// buffers to the audio callbacks and asks the input callbacks for the state
// of each console controller port.
//
// Thread safety: the tables are written once at runtime start, before any
// OS-layer thread exists, and only read afterwards (without locks). The glue
// runs on the calling game thread; game threads run one at a time, so the
// audio rate and the controller count need no lock either. The callbacks it calls must accept calls from game threads.

#include "nucleon/base/callbacks.h"
#include "nucleon/base/errors.h"

#include <array>
#include <cstdint>

namespace nucleon {

struct RspOperations; // the runtime's RSP task runner (tasks.h)

// ---- Callback tables ---------------------------------------------------------

// Stores every table but the window table (which the runtime start uses
// itself) with its own store routine. Once, at runtime start, on the main
// thread, before any OS-layer thread exists.
void store_callback_tables(const RspOperations& rsp, const RendererCallbacks& renderer, const AudioCallbacks& audio,
    const InputCallbacks& input, const GfxCallbacks& window, const EventCallbacks& events, const ErrorCallbacks& errors,
    const ThreadCallbacks& threads);

// Prepares the OS layer on the calling thread (the Game Start Thread), in this
// order: marks it a game thread; starts the Gfx, SP Task and VI threads (or
// ends the process when the renderer cannot be set up); starts the Timer
// Thread; sets the audio rate to 48000; starts the thread-cleanup thread.
void prepare_os_layer(std::uint8_t* rdram, WindowHandle window);

void store_audio_callbacks(const AudioCallbacks& callbacks);
void store_input_callbacks(const InputCallbacks& callbacks);

// ---- Audio interface ---------------------------------------------------------

// The device's rate at start, before the game sets its own.
inline constexpr std::uint32_t default_audio_rate = 48000;

// The game's sample rate: given to the set-sample-rate callback, then kept.
void change_audio_rate(std::uint32_t rate);
std::uint32_t audio_rate();
// Hands `length` bytes of 16-bit interleaved stereo samples at console address
// `buffer` to the queue-samples callback (as length / 2 samples, in the word
// layout of guest memory). A buffer under 2 bytes, or one that does not lie
// wholly in usable guest memory, is not handed over. True when length >= 2.
bool submit_audio_buffer(std::uint8_t* rdram, std::uint32_t buffer, std::uint32_t length);
// What the game reads as the audio interface's remaining length: the queued
// frames times 4 (100 without that callback) less the rate / 60, at least 0.
std::uint32_t audio_bytes_left();

// ---- Controllers -------------------------------------------------------------

inline constexpr int controller_ports = 4;

// Guest controller records, consecutive per port.
namespace guest_controller_status { // 4 bytes
inline constexpr std::uint32_t type = 0;   // u16: 5 = standard controller
inline constexpr std::uint32_t status = 2; // u8: 1 = an accessory is plugged in
inline constexpr std::uint32_t error = 3;  // u8
inline constexpr std::uint32_t size = 4;
} // namespace guest_controller_status
namespace guest_controller_pad { // 6 bytes; the last one is never written
inline constexpr std::uint32_t buttons = 0; // u16
inline constexpr std::uint32_t stick_x = 2; // s8
inline constexpr std::uint32_t stick_y = 3; // s8
inline constexpr std::uint32_t error = 4;   // u8
inline constexpr std::uint32_t size = 6;
} // namespace guest_controller_pad

// The controller does not respond.
inline constexpr std::uint8_t controller_error_no_response = 8;

// One port's state as read from the input callbacks.
struct ControllerPad {
    std::uint16_t buttons = 0;
    std::int8_t stick_x = 0;
    std::int8_t stick_y = 0;
    std::uint8_t error = 0;
};

// Sets the controller count to 4 and fills the four status records at console
// address `status_array`: every port whose device-info callback reports a
// device is type 5 (kind 1) or 0, status 1 with an accessory, error 0, and
// sets its bit in `bit_pattern`; any other port gets error 8. Without the
// device-info callback every port gets error 8 and the pattern is 0.
void init_controllers(std::uint8_t* rdram, std::uint32_t queue, std::uint8_t* bit_pattern, std::uint32_t status_array);
// Polls the input devices, then posts the controller-data-ready message the
// game registered (if any). Returns 0.
std::int32_t start_controller_read(std::uint8_t* rdram, std::uint32_t queue);
// Reads the first controller-count ports from the read-controller callback:
// buttons and mapped stick with error 0, or error 8 when the port has no
// controller (or there is no callback). The other entries are untouched.
// The console service; the game's routine read_controllers reaches it through the pad read.
void read_controllers(std::array<ControllerPad, controller_ports>& pads);
// Posts the controller-data-ready message the game registered for the SI
// event (not jammed); nothing when it registered none. Any thread.
void post_si_message();
// Ports that init_controllers reported (0 before the game's first call, then 4).
int controller_count();

// Maps a stick position from the input layer (x, y in -1..1) onto the console
// stick's octagonal range: 82 along the axes, 69 on both axes at the
// diagonals. Single precision throughout, each result truncated toward zero.
struct StickPosition {
    std::int8_t x;
    std::int8_t y;
};
StickPosition map_stick(float x, float y);

// ---- Rumble ------------------------------------------------------------------

// Guest rumble handle fields.
namespace guest_rumble_handle {
inline constexpr std::uint32_t status = 0x00;      // u32: bit 0x08 once initialised
inline constexpr std::uint32_t queue = 0x04;       // u32
inline constexpr std::uint32_t channel = 0x08;     // u32: the controller port
inline constexpr std::uint32_t active_bank = 0x65; // u8
} // namespace guest_rumble_handle
inline constexpr std::uint32_t rumble_initialized = 0x08;

// Result codes of the rumble calls.
enum RumbleResult : std::int32_t {
    rumble_ok = 0,
    rumble_no_accessory = 1,
    rumble_no_controller = 4,
    rumble_not_initialized = 5,
    rumble_wrong_accessory = 11,
};

// Writes the handle and asks the device-info callback about the channel's
// port: rumble_ok (status 8) when a controller with accessory 1 answers.
std::int32_t init_rumble(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t handle, std::uint32_t channel);
// rumble_not_initialized for a handle without status bit 8; otherwise sets
// the port's rumble through the set-rumble callback and returns rumble_ok.
std::int32_t start_rumble(std::uint8_t* rdram, std::uint32_t handle);
std::int32_t stop_rumble(std::uint8_t* rdram, std::uint32_t handle);

} // namespace nucleon
