// The program's start-up: from exec to the first launcher picture on the
// screen (the X server's grab shows it), beside the renderer application's
// own set-up (the UI's render context made over a 1600 x 900 window, which
// sets the renderer and the UI up) measured in the same run, on the same
// kind of display (a virtual one, 1920 x 1080, Mesa's software Vulkan where
// the environment selects it). The shared main prints the ratio
// "program_start: exec_to_launcher / renderer_setup" (goal: at most 1.5).
//
// Each iteration starts the program in its own folder with a fresh home and
// closes its window afterwards; the renderer's set-up runs in this process
// from the program's folder (its assets), with the program's theme and fonts.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "frame_harness.h"
#include "program/program.h"
#include "program_process.h"
#include "shell_ui/game_options.h"
#include "talvexui/ostrel_application.h"
#include "talvexui/renderer_context.h"
#include "talvexui/ui_app.h"
#include "talvexui/ui_state.h"
#include "window_support.h"

namespace {

namespace fs = std::filesystem;
using StartClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

program_test::VirtualDisplay& start_display() {
    static program_test::VirtualDisplay display(1920, 1080);
    return display;
}

void exec_to_launcher(benchmark::State& state) {
    program_test::VirtualDisplay& display = start_display();
    if (!display.started()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    const fs::path home = fs::temp_directory_path() / "talvex_bench_program_start";
    for (auto _ : state) {
        fs::remove_all(home);
        fs::create_directories(home);
        program_test::ProgramOptions options;
        options.executable = BENCH_PROGRAM_EXECUTABLE;
        options.environment = {{"SDL_AUDIODRIVER", "dummy"}, {"NO_AT_BRIDGE", "1"}, {"ASAN_OPTIONS", "detect_leaks=0"}};
        program_test::ProgramProcess program(display, home, options);
        if (!program.wait_for_window(shell::program_name, 300s) || !program.wait_for_picture(0.5, 300s)) {
            program.request_close();
            program.wait_for_exit(60s);
            std::fprintf(stderr, "the program showed no launcher:\n%s\n", program.output().c_str());
            state.SkipWithError("the program showed no launcher");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(program.first_frame_time() - program.start_time()).count());
        program.request_close();
        if (program.wait_for_exit(300s) != 0) {
            state.SkipWithError("the program did not end with status 0 after its window was closed");
            return;
        }
    }
    fs::remove_all(home);
}

void renderer_setup(benchmark::State& state) {
    program_test::VirtualDisplay& display = start_display();
    if (!display.started()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    setenv("DISPLAY", display.name().c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    fs::current_path(fs::path(BENCH_PROGRAM_EXECUTABLE).parent_path());
    talvexui::programconfig::set_program_name(shell::program_name);
    talvexui::programconfig::set_program_id(shell::program_id);
    shell_ui::register_theme();
    shell_ui::register_fonts();
    talvexui::renderer::connect_renderer_application();
    for (auto _ : state) {
        vantil::test::TestWindow window(1600, 900, "renderer set-up");
        vantil::RenderWindow host = window.renderWindow();
        Ostrel::test::RDRAMFixture memory;
        talvexui::set_main_window(window.sdlWindow());
        const auto start = StartClock::now();
        std::unique_ptr<nucleon::RendererContext> context = talvexui::renderer::create_render_context(
            memory.data(), nucleon::WindowHandle {&host, 0}, talvexui::renderer::PresentationMode::PresentEarly, false);
        state.SetIterationTime(std::chrono::duration<double>(StartClock::now() - start).count());
        if (!context->valid()) {
            state.SkipWithError("the renderer did not set up");
            return;
        }
        context->shutdown();
    }
}

// The program first (it runs in processes of its own), the renderer's set-up
// in this process last: the ratio's peer.
BENCHMARK(exec_to_launcher)->Name("program_start/exec_to_launcher")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(renderer_setup)->Name("program_start/renderer_setup")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
