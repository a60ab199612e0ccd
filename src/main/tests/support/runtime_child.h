#pragma once
// What a test's child process that starts the runtime over a stage image
// does first: the image's ROM written and selected as the game, a watchdog
// that ends a child whose game stopped before it could report, and the start
// record of a run with no window and no pad.

#include "shell/audio_output.h"

#include "imagemanifest/manifest.h"
#include "recording_render_context.h"
#include "talvex/game_registry.h"
#include "talvex/runtime/runtime.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace runtime_child {

// Writes the image's ROM as `folder`/`name` and selects it for its game; a
// ROM the registry refuses ends the child with status 2.
inline void select_image_rom(const imagemanifest::BuiltImage& built, const std::filesystem::path& folder, const std::string& name) {
    const auto rom_file = folder / name;
    std::ofstream(rom_file, std::ios::binary)
        .write(reinterpret_cast<const char*>(built.rom.bytes.data()), static_cast<std::streamsize>(built.rom.bytes.size()));
    if (talvex::select_rom(rom_file, built.entry.game_id) != talvex::RomSelectionResult::Good) {
        std::fprintf(stderr, "the image was not accepted\n");
        std::exit(2);
    }
}

// The bound of a child's hang watchdog: far above the slowest run (a
// sanitizer build on two loaded cores), so only a hang reaches it; the
// runs themselves end after a number of game frames.
inline constexpr std::chrono::seconds hang_watchdog = std::chrono::minutes(25);

// After `bound`, `report` says where the child stood and the child ends with
// status 3 instead of hanging. The thread is detached; the child's own exit
// ends it.
inline void end_after(std::chrono::seconds bound, void (*report)()) {
    std::thread([bound, report] {
        std::mutex mutex;
        std::condition_variable never;
        std::unique_lock lock(mutex);
        never.wait_for(lock, bound, [] { return false; });
        report();
        std::fflush(stderr);
        std::_Exit(3);
    }).detach();
}

// The start record of a headless run: the recording render context, the
// shell's audio callbacks, no pad, `window` as the window's handle, error
// boxes printed on standard error. `argv` (the program, "--game" and the
// game's id) must outlive the run; the caller adds the RSP callbacks and
// whatever it watches.
inline talvex::StartupConfig headless_start_record(char** argv, int* window) {
    static int* the_window = nullptr;
    the_window = window;
    talvex::StartupConfig config;
    config.argc = 3;
    config.argv = argv;
    config.version_major = 1;
    config.renderer_callbacks = nucleon::recording::renderer_callbacks();
    config.audio_callbacks = shell::audio_callbacks();
    config.input_callbacks.poll_input = [] {};
    config.input_callbacks.get_input = [](int, std::uint16_t*, float*, float*) { return false; };
    config.input_callbacks.get_connected_device_info = [](int) { return nucleon::ControllerDeviceInfo {0, 0}; };
    config.gfx_callbacks.create_window = [](void*) { return nucleon::WindowHandle {the_window, 1}; };
    config.error_callbacks.show_error = [](const std::string& text) { std::fprintf(stderr, "[error box] %s\n", text.c_str()); };
    config.message_requeue = {1, 1, 1, 0, 0, 0, 1};
    return config;
}

} // namespace runtime_child
