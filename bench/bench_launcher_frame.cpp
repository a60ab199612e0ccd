// The UI frame hook with the launcher shown at 1920 x 1080: the colour wave,
// the hero bobbing, the subtitle breathing and the focused row's pulse, each
// frame at a later time so that every animation moves. Its figure is the
// thread CPU time of one frame hook (input, updates, layout, text and the
// geometry handed to the render interface); the GPU side is left out: the
// engine's render interface only takes the meshes. The peer is one frame of
// a 60 Hz display, 16.67 ms of real time, measured in the same run, so the
// ratio is the share of a frame the launcher's UI costs (goal: at most 0.05).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "nucleon/runtime_state.h"
#include "nucleon/time_source.h"
#include "platform/platform.h"
#include "shell_ui/game_options.h"
#include "shell_ui/launcher_decoration.h"
#include "talvex/core_state.h"
#include "talvex/game_registry.h"
#include "talvex/run_state.h"
#include "talvexui/menus/launcher.h"
#include "talvexui/process_state.h"
#include "talvexui/ui_app.h"
#include "talvexui/ui_context.h"
#include "talvexui/ui_parts.h"
#include "talvexui/ui_state.h"
#include "ui_frame_bench.h"

namespace {

using namespace ui_frame_bench;

void launcher_ui_frame_hook(benchmark::State& state) {
    // The program's assets folder, found relative to the working directory.
    std::filesystem::current_path(BENCH_SOURCE_DIR);
    talvexui::test_hooks::reset_process_state();
    nucleon::test_hooks::reset_runtime_state();
    talvex::test_hooks::reset_core_state();
    nucleon::ManualTimeSource clock;
    nucleon::test_hooks::set_time_source(&clock);
    talvexui::programconfig::set_program_name("Korvalis 64: Talvexed");
    talvexui::programconfig::set_program_id("Korvalis64Talvexed");
    shell_ui::register_theme();
    shell_ui::register_fonts();

    talvex::GameEntry game;
    game.display_name = "Korvalis 64";
    game.game_id = "korvalis64.us";
    game.mod_game_id = "korvalis64";
    shell_ui::test_hooks::set_launcher_game(game);
    talvexui::connect_launcher();
    shell_ui::install_launcher_hooks();
    CountingRenderInterface render;
    talvexui::test_hooks::set_engine_render_interface(&render);
    talvexui::init_hook(nullptr, nullptr);
    require_fonts(state);
    FullHdFramebuffer framebuffer;
    talvexui::frame_hook(nullptr, &framebuffer); // shows the launcher
    {
        // The focused start row pulses every frame.
        const talvexui::ContextId launcher = talvexui::get_launcher_context_id();
        launcher.open();
        talvexui::GameOption* start = talvexui::get_launcher_menu()->get_game_options_menu()->get_start_option();
        start->handle_event(talvexui::Event::focus(true));
        launcher.close();
    }
    for (int i = 0; i < 10; ++i) {
        clock.advance_by(frame_60hz_ns);
        talvexui::frame_hook(nullptr, &framebuffer);
    }

    render.draws = 0;
    render.vertices = 0;
    std::uint64_t frames = 0;
    for (auto _ : state) {
        clock.advance_by(frame_60hz_ns);
        const std::uint64_t before = thread_cpu_ns();
        talvexui::frame_hook(nullptr, &framebuffer);
        state.SetIterationTime(double(thread_cpu_ns() - before) / 1e9);
        ++frames;
    }
    // What each frame drew: the launcher is shown and animated.
    state.counters["draws_per_frame"] = double(render.draws) / double(frames);
    state.counters["vertices_per_frame"] = double(render.vertices) / double(frames);
    talvexui::shutdown_hook();
    nucleon::test_hooks::set_time_source(nullptr);
}

// One frame of a 60 Hz display: the time to the next deadline 16.67 ms
// after the previous one.
void frame_60hz(benchmark::State& state) {
    std::uint64_t deadline = platform::monotonic_ns();
    for (auto _ : state) {
        deadline += frame_60hz_ns;
        platform::sleep_until_ns(deadline);
    }
}

BENCHMARK(launcher_ui_frame_hook)->Name("launcher_frame/ui_frame_hook_cpu")->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(frame_60hz)->Name("launcher_frame/frame_60hz")->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(60);

} // namespace
