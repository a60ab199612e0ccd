// The UI frame hook with the settings dialog open on its Controls tab at
// 1920 x 1080: 24 binding rows with 48 binding buttons, the focused one
// pulsing, each frame at a later time. Two figures: an idle frame, and the
// frame in which a finished capture makes the page re-read every row's
// bindings (a capture is started and ended by hand between frames, outside
// the timed part). Each is the thread CPU time of one frame hook (input,
// updates, layout, text and the geometry handed to the render interface);
// the GPU side is left out. The peer is one frame of a 60 Hz display,
// 16.67 ms of real time, measured in the same run (goals: at most 0.05 of it
// idle, 0.25 in the refresh frame).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "nucleon/time_source.h"
#include "owner_reset.h"
#include "platform/platform.h"
#include "shell_ui/game_options.h"
#include "talvex/game_registry.h"
#include "talvex/run_state.h"
#include "talvexinput/events.h"
#include "talvexinput/players.h"
#include "talvexinput/profiles.h"
#include "talvexui/menus/config_registry.h"
#include "talvexui/menus/config_tabs.h"
#include "talvexui/menus/controls_page.h"
#include "talvexui/menus/controls_tabs.h"
#include "talvexui/menus/menus_state.h"
#include "talvexui/ui_app.h"
#include "talvexui/ui_context.h"
#include "talvexui/ui_state.h"
#include "ui_frame_bench.h"

namespace {

using namespace ui_frame_bench;

// The dialog open on Controls in single-player mode with the first binding
// button focused; the body runs with it and the frame hook's clock.
template <typename Body>
void with_controls_page(benchmark::State& state, Body body) {
    std::filesystem::current_path(BENCH_SOURCE_DIR);
    const std::filesystem::path app_folder = std::filesystem::temp_directory_path() / "talvex-bench-controls";
    std::filesystem::create_directories(app_folder);
    talvex_test::reset_process_owners();
    talvex::set_app_folder_path(app_folder);
    nucleon::ManualTimeSource clock;
    nucleon::test_hooks::set_time_source(&clock);
    talvexui::programconfig::set_program_name("Korvalis 64: Talvexed");
    talvexui::programconfig::set_program_id("Korvalis64Talvexed");
    shell_ui::register_theme();
    shell_ui::register_fonts();
    talvexinput::set_single_player_mode(true);

    talvexui::config::create_general_tab(talvexui::config::GeneralTabOptions {true, false, false}, "General");
    talvexui::config::create_graphics_tab("Graphics");
    talvexui::config::create_controls_tab("Controls");
    talvexui::config::create_sound_tab("Sound");
    talvexui::config::finalize();
    CountingRenderInterface render;
    talvexui::test_hooks::set_engine_render_interface(&render);
    talvexui::init_hook(nullptr, nullptr);
    require_fonts(state);
    talvexui::config::set_config_tab("controls");
    talvexui::config::open_config_modal();
    FullHdFramebuffer framebuffer;
    talvexui::frame_hook(nullptr, &framebuffer); // builds the page
    talvexui::ConfigPageControls* page = talvexui::get_current_controls_page();
    {
        const talvexui::ContextId modal = talvexui::config::get_config_modal_context_id();
        modal.open();
        page->get_input_rows().at(0)->get_binding_buttons()[0]->focus();
        modal.close();
    }
    for (int i = 0; i < 10; ++i) {
        clock.advance_by(frame_60hz_ns);
        talvexui::frame_hook(nullptr, &framebuffer);
    }

    render.draws = 0;
    render.vertices = 0;
    const std::uint64_t frames = body(clock, framebuffer, *page);
    state.counters["rows"] = double(page->get_input_rows().size());
    state.counters["draws_per_frame"] = double(render.draws) / double(frames);
    state.counters["vertices_per_frame"] = double(render.vertices) / double(frames);
    talvexui::shutdown_hook();
    talvexui::test_hooks::reset_menus_state();
    nucleon::test_hooks::set_time_source(nullptr);
    std::filesystem::remove_all(app_folder);
}

void controls_idle_frame(benchmark::State& state) {
    with_controls_page(state, [&](nucleon::ManualTimeSource& clock, FullHdFramebuffer& framebuffer, talvexui::ConfigPageControls&) {
        std::uint64_t frames = 0;
        for (auto _ : state) {
            clock.advance_by(frame_60hz_ns);
            const std::uint64_t before = thread_cpu_ns();
            talvexui::frame_hook(nullptr, &framebuffer);
            state.SetIterationTime(double(thread_cpu_ns() - before) / 1e9);
            ++frames;
        }
        return frames;
    });
}

// Each timed frame follows a capture of "A" that stored a new binding: the
// page re-reads all 24 rows and the changed button takes its new text.
void controls_refresh_frame(benchmark::State& state) {
    with_controls_page(state, [&](nucleon::ManualTimeSource& clock, FullHdFramebuffer& framebuffer, talvexui::ConfigPageControls& page) {
        talvexui::BindingButton* button = page.get_input_rows().at(4)->get_binding_buttons()[1];
        const talvexui::ContextId modal = talvexui::config::get_config_modal_context_id();
        std::uint64_t frames = 0;
        std::int32_t button_id = 0;
        for (auto _ : state) {
            state.PauseTiming();
            modal.open();
            button->handle_event(talvexui::Event::click(0, 0));
            modal.close();
            clock.advance_by(frame_60hz_ns);
            talvexui::frame_hook(nullptr, &framebuffer);
            talvexinput::finish_binding_capture(talvexinput::InputField {3, button_id});
            button_id = (button_id + 1) % 4;
            state.ResumeTiming();
            clock.advance_by(frame_60hz_ns);
            const std::uint64_t before = thread_cpu_ns();
            talvexui::frame_hook(nullptr, &framebuffer);
            state.SetIterationTime(double(thread_cpu_ns() - before) / 1e9);
            ++frames;
        }
        return frames * 2;
    });
}

// One frame of a 60 Hz display: the time to the next deadline 16.67 ms
// after the previous one.
void controls_frame_60hz(benchmark::State& state) {
    std::uint64_t deadline = platform::monotonic_ns();
    for (auto _ : state) {
        deadline += frame_60hz_ns;
        platform::sleep_until_ns(deadline);
    }
}

BENCHMARK(controls_idle_frame)->Name("controls_frame/ui_frame_hook_cpu_idle")->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(controls_refresh_frame)
    ->Name("controls_frame/ui_frame_hook_cpu_refresh")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(controls_frame_60hz)->Name("controls_frame/frame_60hz")->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(60);

} // namespace
