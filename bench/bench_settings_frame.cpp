// The UI frame hook with the settings dialog open on its Graphics tab at
// 1920 x 1080: the options page applies its configuration's updates every
// frame, the Apply button follows the dirty state and the focused choice
// pulses, each frame at a later time. Its figure is the thread CPU time of
// one frame hook (input, updates, layout, text and the geometry handed to
// the render interface); the GPU side is left out. The peer is one frame of
// a 60 Hz display, 16.67 ms of real time, measured in the same run, so the
// ratio is the share of a frame the settings dialog costs (goal: at most
// 0.05).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "nucleon/time_source.h"
#include "owner_reset.h"
#include "platform/platform.h"
#include "shell_ui/game_options.h"
#include "talvex/game_registry.h"
#include "talvex/run_state.h"
#include "talvexui/menus/config_options.h"
#include "talvexui/menus/config_registry.h"
#include "talvexui/menus/config_tabs.h"
#include "talvexui/menus/menus_state.h"
#include "talvexui/ui_app.h"
#include "talvexui/ui_context.h"
#include "talvexui/ui_state.h"
#include "ui_frame_bench.h"

namespace {

using namespace ui_frame_bench;

void settings_ui_frame_hook(benchmark::State& state) {
    // The program's assets folder, found relative to the working directory;
    // the settings files go to a folder of their own.
    std::filesystem::current_path(BENCH_SOURCE_DIR);
    const std::filesystem::path app_folder = std::filesystem::temp_directory_path() / "talvex-bench-settings";
    std::filesystem::create_directories(app_folder);
    talvex_test::reset_process_owners();
    talvex::set_app_folder_path(app_folder);
    nucleon::ManualTimeSource clock;
    nucleon::test_hooks::set_time_source(&clock);
    talvexui::programconfig::set_program_name("Korvalis 64: Talvexed");
    talvexui::programconfig::set_program_id("Korvalis64Talvexed");
    shell_ui::register_theme();
    shell_ui::register_fonts();

    talvexui::config::create_general_tab(talvexui::config::GeneralTabOptions {true, false, false}, "General");
    talvexui::config::create_graphics_tab("Graphics");
    talvexui::config::finalize();
    CountingRenderInterface render;
    talvexui::test_hooks::set_engine_render_interface(&render);
    talvexui::init_hook(nullptr, nullptr);
    require_fonts(state);
    talvexui::config::set_config_tab("graphics");
    talvexui::config::open_config_modal();
    FullHdFramebuffer framebuffer;
    talvexui::frame_hook(nullptr, &framebuffer); // builds the Graphics page
    {
        // The resolution's first choice has the focus and pulses every frame.
        const talvexui::ContextId modal = talvexui::config::get_config_modal_context_id();
        modal.open();
        auto* page = dynamic_cast<talvexui::ConfigPageOptionsMenu*>(talvexui::config::get_config_modal()->get_body()->get_children().at(0));
        auto* resolution = dynamic_cast<talvexui::ConfigOptionEnum*>(page->get_option_rows().at(1));
        resolution->get_radio()->get_options().at(0)->focus();
        modal.close();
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
    // What each frame drew: the dialog is shown.
    state.counters["draws_per_frame"] = double(render.draws) / double(frames);
    state.counters["vertices_per_frame"] = double(render.vertices) / double(frames);
    talvexui::shutdown_hook();
    talvexui::test_hooks::reset_menus_state();
    nucleon::test_hooks::set_time_source(nullptr);
    std::filesystem::remove_all(app_folder);
}

// One frame of a 60 Hz display: the time to the next deadline 16.67 ms
// after the previous one.
void settings_frame_60hz(benchmark::State& state) {
    std::uint64_t deadline = platform::monotonic_ns();
    for (auto _ : state) {
        deadline += frame_60hz_ns;
        platform::sleep_until_ns(deadline);
    }
}

BENCHMARK(settings_ui_frame_hook)->Name("settings_frame/ui_frame_hook_cpu")->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(settings_frame_60hz)->Name("settings_frame/frame_60hz")->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(60);

} // namespace
