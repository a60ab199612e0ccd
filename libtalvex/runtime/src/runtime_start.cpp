// The runtime's start sequence, main loop and shut-down, and the Game Start
// Thread.
#include "talvex/runtime/runtime.h"

#include "nucleon/base/errors.h"
#include "nucleon/events.h"
#include "nucleon/external_messages.h"
#include "nucleon/runtime_callbacks.h"
#include "nucleon/tasks.h"
#include "nucleon/threads.h"
#include "nucleon/timers.h"
#include "start_state_internal.h"
#include "talvex/game_registry.h"
#include "talvex/guest_memory.h"
#include "talvex/heap.h"
#include "talvex/mod_interface.h"
#include "talvex/rsp_tasks.h"
#include "talvex/run_state.h"
#include "talvex/save.h"

#include <chrono>
#include <thread>

namespace talvex {

namespace {

// A window record that says "no window yet": the runtime opens one itself.
constexpr std::uint32_t no_window_thread_id = 0xFFFFFFFFu;

// Game threads are neither stopped nor joined at shut-down. Releasing guest
// memory under a game thread that still runs would turn its next access into
// a crash, so the reservation is released only when no game code was ever
// started; otherwise the process exit takes it.
void release_guest_memory(GuestMemory& memory) {
    if (game_code_started()) {
        // Game threads, which are never stopped, may use it until the
        // process ends.
        start_state().kept_guest_memory = new GuestMemory(std::move(memory));
        return;
    }
    // Without game code no timer was armed, but the Timer Thread holds the
    // guest memory base: it ends first.
    nucleon::stop_timer_thread();
    memory.release();
}

} // namespace

void run_game_start_thread(std::uint8_t* rdram, nucleon::WindowHandle window) {
    nucleon::name_host_thread("Game Start Thread");
    nucleon::prepare_os_layer(rdram, window);
    cpu_context ctx;
    while (!await_and_boot_game(rdram, &ctx)) {
    }
}

bool start_runtime(const StartupConfig& config) {
    set_project_version(Version {config.version_major, config.version_minor, config.version_patch, config.version_suffix});
    check_stored_roms();

    store_rsp_microcode_getter(config.rsp_callbacks);
    nucleon::store_callback_tables(nucleon::RspOperations {rsp_constants_init, run_rsp_task}, config.renderer_callbacks,
        config.audio_callbacks, config.input_callbacks, config.gfx_callbacks, config.event_callbacks, config.error_callbacks,
        config.thread_callbacks);

    void* gfx_data = nullptr;
    if (config.gfx_callbacks.create_gfx != nullptr) {
        gfx_data = config.gfx_callbacks.create_gfx();
    }
    nucleon::WindowHandle window {config.window_handle, config.window_thread_id};
    if (window.window == nullptr && window.thread_id == no_window_thread_id && config.gfx_callbacks.create_window != nullptr) {
        window = config.gfx_callbacks.create_window(gfx_data);
    }

    nucleon::set_message_requeue_flags(config.message_requeue);

    if (const std::optional<std::string> error = init_mod_folders()) {
        nucleon::show_error_message(*error);
        return false;
    }
    scan_mods();

    GuestMemory memory = GuestMemory::reserve();
    if (!memory) {
        nucleon::show_error_message("Failed to allocate memory!");
        return false;
    }
    std::uint8_t* rdram = memory.rdram();

    register_heap_exports();
    mods::register_config_exports();
    mods::register_hook_exports();

    std::thread game_start_thread(run_game_start_thread, rdram, window);

    apply_command_line(config.argc, config.argv);

    while (!exit_requested()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (config.gfx_callbacks.update_gfx != nullptr) {
            config.gfx_callbacks.update_gfx(gfx_data);
        }
    }

    // The Gfx Thread tears the renderer down once the loop has ended.
    shutdown_semaphore().release();
    game_start_thread.join();
    nucleon::stop_event_threads();
    nucleon::join_cleanup_thread();
    join_save_writer();
    // The mod list's saver writes what it collected and ends; the mod
    // context itself lives until the process ends.
    mods::mod_context().stop_mod_config_saver();
    release_guest_memory(memory);
    return true;
}

} // namespace talvex
