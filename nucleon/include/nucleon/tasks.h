#pragma once
// RSP tasks and where they go.
//
// The game hands the console's RSP coprocessor tasks: graphics tasks (display
// lists) and audio tasks (command lists for the audio microcode). Graphics
// tasks are copied into the graphics queue and handled by the "Gfx Thread",
// the only thread that talks to the renderer; every other task waits in the
// task queue for the "SP Task Thread", which runs the translated microcode.
// Both threads post the console's completion messages (RSP done, RDP done)
// through the external message queue.
//
// The graphics queue also carries the VI Thread's screen updates and
// placeholder frames and the settings' configuration changes: one queue, one
// consumer, so the renderer is only ever called from the Gfx Thread.

#include "nucleon/base/callbacks.h"
#include "nucleon/semaphore.h"
#include "nucleon/vi.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <variant>

namespace nucleon {

// Word offsets of the console's 64-byte task record that the runtime reads.
namespace guest_task {
inline constexpr std::uint32_t type = 0x00;       // 1 graphics, 2 audio; others have no microcode
inline constexpr std::uint32_t ucode = 0x10;      // console address of the microcode's code
inline constexpr std::uint32_t ucode_data = 0x18; // console address of the microcode's data
inline constexpr std::uint32_t data_ptr = 0x30;   // display list or audio command list
inline constexpr std::uint32_t size = 0x40;
} // namespace guest_task

inline constexpr std::uint32_t task_type_graphics = 1;
inline constexpr std::uint32_t task_type_audio = 2;

// The console's task record: sixteen 32-bit words, in host order as they
// stand in guest memory. A value of this type is a copy (the graphics queue
// carries one); a `const OSTask*` handed to the RSP operations points at the
// record in guest memory and must be read with load_task_word.
struct OSTask {
    std::array<std::uint32_t, 16> words {};

    std::uint32_t word(std::uint32_t offset) const { return words[offset / 4]; }
    std::uint32_t type() const { return word(guest_task::type); }
    std::uint32_t ucode() const { return word(guest_task::ucode); }
    std::uint32_t ucode_data() const { return word(guest_task::ucode_data); }
    std::uint32_t data_ptr() const { return word(guest_task::data_ptr); }
};
static_assert(sizeof(OSTask) == guest_task::size);

// A word of a task record in guest memory.
inline std::uint32_t load_task_word(const OSTask* task, std::uint32_t offset) {
    std::uint32_t v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(task) + offset, sizeof v);
    return v;
}

// ---- RSP operations ------------------------------------------------------------
// Handed over by the runtime start: the runtime's own RSP task runner and the
// initialisation of the vector unit's tables.

struct RspOperations {
    // Fills the RSP's constant tables; called once on the Gfx Thread when the
    // renderer is up, before the first task. May be null.
    void (*init_tables)() = nullptr;
    // Runs one non-graphics task whose record lies in guest memory; false when
    // it could not be executed (the runner has said why on standard error).
    bool (*run_task)(std::uint8_t* rdram, const OSTask* task) = nullptr;
};

// Stores the table; once at runtime start, before any event thread exists.
void store_rsp_callbacks(const RspOperations& operations);
// The stored task runner; false when none was handed over.
bool run_rsp_task(std::uint8_t* rdram, const OSTask* task);
// The stored table initialisation, when there is one.
void prepare_rsp_tables();

// ---- Task routing -----------------------------------------------------------------

// Routes the task record at console address `task`: a graphics task is copied
// into the graphics queue, any other task is queued by address for the SP
// Task Thread (which reads the record when it runs it). Game threads.
void dispatch_sp_task(std::uint8_t* rdram, std::uint32_t task);

// ---- The graphics queue -------------------------------------------------------------

// A graphics task to hand to the renderer.
struct SpTaskAction {
    OSTask task;
};
// The VI Thread's request to put a frame on screen with these registers.
struct ScreenUpdateAction {
    ViRegisters registers;
};
// The graphics configuration changed (read the current one).
struct UpdateConfigAction {};
// A placeholder frame showing the framebuffer at this console address.
struct DummyWorkloadAction {
    std::uint32_t framebuffer;
};
using GraphicsAction = std::variant<SpTaskAction, ScreenUpdateAction, UpdateConfigAction, DummyWorkloadAction>;

// Appends an action to the graphics queue. Any thread; never waits.
void post_graphics_action(const GraphicsAction& action);
// Posts an UpdateConfigAction.
void post_update_config();

// ---- Thread bodies ------------------------------------------------------------------
// Started by start_event_threads (events.h); each signals `ready` once it is
// set up.

// The Gfx Thread: creates the render context, and while the renderer is up
// handles graphics actions until the exit flag is set; then waits for the
// shut-down semaphore and shuts the renderer down.
void run_gfx_thread(std::uint8_t* rdram, LightweightSemaphore& ready, WindowHandle window);
// The SP Task Thread: runs queued tasks until it takes a null task. A task
// that cannot be executed ends the process.
void task_thread_func(std::uint8_t* rdram, LightweightSemaphore& ready);

namespace test_hooks {
// Takes the next action of the graphics queue, if any (the actions of one
// producer come in the order they were posted). Tests only, while no Gfx
// Thread runs.
bool take_graphics_action(GraphicsAction& action);
} // namespace test_hooks

} // namespace nucleon
