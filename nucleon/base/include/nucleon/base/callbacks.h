#pragma once
// The callback tables through which the runtime reaches the host platform.
// The application shell fills them in the runtime start record; the runtime
// copies them at start and skips null entries (the create-render-context
// callback alone is mandatory).

#include "nucleon/base/errors.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace nucleon {

struct OSTask;         // the game's 64-byte task record, in guest memory
struct OSThread;       // the game's thread record, in guest memory
class RendererContext; // the renderer as the runtime sees it
enum class GraphicsApi : std::int32_t;

// A native window and the id of the thread that owns it.
struct WindowHandle {
    void* window = nullptr;
    std::uint32_t thread_id = 0;
};

// A translated RSP microcode: runs a task, returns its exit reason (1 = the
// task ran to its end).
using RspMicrocode = std::int32_t(std::uint8_t* rdram, std::uint32_t ucode_address);

struct RspCallbacks {
    // The microcode for a task, or null when none is registered for its type.
    RspMicrocode* (*get_rsp_microcode)(const OSTask* task) = nullptr;
};

struct RendererCallbacks {
    // Creates the renderer; called once on the Gfx Thread. Mandatory.
    std::unique_ptr<RendererContext> (*create_render_context)(std::uint8_t* rdram, WindowHandle window, bool developer_mode) = nullptr;
    // Name of a graphics API; null means the runtime's built-in names.
    std::string (*get_graphics_api_name)(GraphicsApi api) = nullptr;
};

struct AudioCallbacks {
    // Queues `count` 16-bit samples (interleaved stereo) at the game's rate.
    void (*queue_samples)(std::int16_t* samples, std::size_t count) = nullptr;
    // Audio frames still queued on the device.
    std::size_t (*get_frames_remaining)() = nullptr;
    // The game's sample rate.
    void (*set_frequency)(std::uint32_t rate) = nullptr;
};

struct ControllerDeviceInfo {
    std::uint32_t device_kind = 0; // low word
    std::uint32_t accessory = 0;   // high word
};

struct InputCallbacks {
    void (*poll_input)() = nullptr;
    // Builds the console controller state of a port; false when the port has
    // no controller.
    bool (*get_input)(int port, std::uint16_t* buttons, float* x, float* y) = nullptr;
    void (*set_rumble)(int port, bool on) = nullptr;
    ControllerDeviceInfo (*get_connected_device_info)(int port) = nullptr;
};

struct GfxCallbacks {
    // Initialises video; returns the shell's graphics data.
    void* (*create_gfx)() = nullptr;
    // Opens the main window.
    WindowHandle (*create_window)(void* gfx_data) = nullptr;
    // Pumps the window's events; called by the main loop about once a millisecond.
    void (*update_gfx)(void* gfx_data) = nullptr;
};

struct EventCallbacks {
    // Once per video frame, on the VI Thread.
    void (*vi_callback)() = nullptr;
    // Once the renderer is up, on the Gfx Thread.
    void (*gfx_init_callback)() = nullptr;
};

struct ThreadCallbacks {
    // A name for the host thread of a game thread.
    std::string (*get_game_thread_name)(const OSThread* thread) = nullptr;
};

} // namespace nucleon
