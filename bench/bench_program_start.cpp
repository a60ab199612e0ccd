// The program's start-up: from exec to the first launcher picture on the
// screen (the X server's grab shows it), beside the renderer application's
// own start measured in the same run, on the same kind of display (a virtual
// one, 1920 x 1080, Mesa's software Vulkan where the environment selects it).
//
// The renderer's start is its set-up (the UI's render context made over a
// 1600 x 900 window, which sets the renderer and the UI up) and then one
// placeholder frame, the program's own (its VI mode and framebuffer),
// presented: the frame ends through the same full sync as the program's
// first frame, which waits for the renderer's general-purpose raster
// pipelines, and the time stops when the present thread has presented it.
// Neither side can show a frame sooner. The set-up alone, the figure this
// comparison used to stop at, is kept beside it as the counter "setup_ms",
// with the program's time over it as "exec_per_setup".
//
// Shader cache: both sides start every iteration with an empty Mesa shader
// cache folder of their own (MESA_SHADER_CACHE_DIR), as a new user's first
// start would; nothing compiled by an earlier iteration or run is reused.
//
// The shared main prints the ratio "program_start: exec_to_launcher /
// renderer_first_frame" (goal: at most 1.5).
//
// Each iteration starts the program in its own folder with a fresh home and
// closes its window afterwards; the renderer runs in this process from the
// program's folder (its assets), with the program's theme and fonts.
//
// game_start/first_frame: the stage program (the program
// over the translated game's stage image), its ROM loaded through the
// launcher's start row; then the time from the key that presses "Start
// Game" to the first grab that shows the game's picture (the stage's
// backdrop over the whole window). The launcher's own start (an empty
// shader cache, as above) is done before the timing. Its budget stands in
// docs/measurements.md beside the start-up goal; the counter "budget_share"
// is the time over that budget, "launcher_gone_ms" the time until the
// launcher's picture had left the window (dark, or the game's).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "frame_harness.h"
#include "nucleon/vi.h"
#include "program/program.h"
#include "program_pictures.h"
#include "program_process.h"
#include "program_window_fixture.h"
#include "shell_ui/game_options.h"
#include "stage_image.h"
#include "talvexui/menus/config_registry.h"
#include "talvexui/menus/config_tabs.h"
#include "talvexui/menus/menus_state.h"
#include "talvexui/ostrel/ostrel_application.h"
#include "talvexui/renderer_context.h"
#include "talvexui/ui_app.h"
#include "talvexui/ui_parts.h"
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

// The mean of the program's iterations, for the set-up-only figure.
double program_seconds = 0;

// An empty shader cache folder for one iteration of either side.
fs::path empty_shader_cache(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

void exec_to_launcher(benchmark::State& state) {
    program_test::VirtualDisplay& display = start_display();
    if (!display.started()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    const fs::path home = fs::temp_directory_path() / "talvex_bench_program_start";
    double total = 0;
    for (auto _ : state) {
        fs::remove_all(home);
        fs::create_directories(home);
        program_test::ProgramOptions options;
        options.executable = BENCH_PROGRAM_EXECUTABLE;
        options.environment = {{"SDL_AUDIODRIVER", "dummy"}, {"NO_AT_BRIDGE", "1"}, {"ASAN_OPTIONS", "detect_leaks=0"},
            {"MESA_SHADER_CACHE_DIR", empty_shader_cache(home / "shader_cache").string()}};
        program_test::ProgramProcess program(display, home, options);
        if (!program.wait_for_window(shell::program_name, 300s) || !program.wait_for_picture(0.5, 300s)) {
            program.request_close();
            program.wait_for_exit(60s);
            std::fprintf(stderr, "the program showed no launcher:\n%s\n", program.output().c_str());
            state.SkipWithError("the program showed no launcher");
            return;
        }
        const double seconds = std::chrono::duration<double>(program.first_frame_time() - program.start_time()).count();
        state.SetIterationTime(seconds);
        total += seconds;
        program.request_close();
        if (program.wait_for_exit(300s) != 0) {
            state.SkipWithError("the program did not end with status 0 after its window was closed");
            return;
        }
    }
    program_seconds = total / static_cast<double>(state.iterations());
    fs::remove_all(home);
}

// The budget of Start Game to the game's first frame (docs/measurements.md).
constexpr double start_game_budget_seconds = 1.5;

void start_game_to_first_frame(benchmark::State& state) {
    program_test::VirtualDisplay& display = start_display();
    if (!display.started()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    const fs::path home = fs::temp_directory_path() / "talvex_bench_start_game";
    const imagemanifest::BuiltImage built = stage::image();
    double total = 0;
    double gone_total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(home);
        fs::create_directories(home);
        const fs::path rom = home / "stage.z64";
        std::ofstream(rom, std::ios::binary)
            .write(reinterpret_cast<const char*>(built.rom.bytes.data()), static_cast<std::streamsize>(built.rom.bytes.size()));
        program_test::ProgramOptions options;
        options.executable = BENCH_STAGE_EXECUTABLE;
        options.environment = {{"SDL_AUDIODRIVER", "dummy"}, {"NO_AT_BRIDGE", "1"}, {"ASAN_OPTIONS", "detect_leaks=0"},
            {"MESA_SHADER_CACHE_DIR", empty_shader_cache(home / "shader_cache").string()}, {"TALVEX_STAGE_ROM", rom.string()}};
        program_test::ProgramProcess program(display, home, options);
        const auto failed = [&](const char* what) {
            std::fprintf(stderr, "%s:\n%s\n", what, program.output().c_str());
            state.SkipWithError(what);
        };
        if (!program.wait_for_window(shell::program_name, 300s) || !program.wait_for_picture(0.5, 300s)) {
            failed("the stage program showed no launcher");
            return;
        }
        // Down gives the start row the focus; Return loads the ROM, which is
        // stored; the row then reads "Start Game". The stage program's
        // launcher stands still, so each press is waited for as the
        // program's window tests wait for it: until the picture shows it.
        const fs::path stored = program_test::program_data_folder(home) / shell::program_id / (built.entry.game_id + ".z64");
        if (!program_test::focus_row(program, "Down", program_test::start_row, 4)) {
            failed("the stage program's start row never took the focus");
            return;
        }
        if (const ::testing::AssertionResult loaded = program_test::load_the_rom(program, stored); !loaded) {
            std::fprintf(stderr, "%s\n%s", loaded.message(), program.wait_report().c_str());
            failed("the stage program's ROM was not loaded through the launcher");
            return;
        }
        state.ResumeTiming();

        const auto pressed = StartClock::now();
        program.press_key("Return");
        // The launcher goes first (the window turns dark: nothing of the
        // game presented yet, or its black frames), then the game's picture
        // shows.
        std::optional<StartClock::time_point> launcher_gone;
        bool shown = false;
        const auto deadline = pressed + 300s;
        while (!shown && StartClock::now() < deadline) {
            const vantil::test::Image picture = program.grab();
            shown = !picture.empty() && program_test::shows_stage_backdrop(picture);
            if (!launcher_gone && !picture.empty() && (shown || program_test::lit_share_of(picture) < 0.02)) {
                launcher_gone = StartClock::now();
            }
        }
        if (!shown) {
            failed("the game's picture never showed");
            return;
        }
        const double seconds = std::chrono::duration<double>(StartClock::now() - pressed).count();
        state.SetIterationTime(seconds);
        total += seconds;
        gone_total += std::chrono::duration<double>(*launcher_gone - pressed).count();
        // The program ends with the process object (killed: its quit prompt
        // is the end-to-end test's).
    }
    fs::remove_all(home);
    if (state.iterations() > 0) {
        state.counters["budget_share"] = total / static_cast<double>(state.iterations()) / start_game_budget_seconds;
        state.counters["launcher_gone_ms"] = gone_total / static_cast<double>(state.iterations()) * 1000.0;
    }
}

// Stores the graphics settings a new user's program starts with: the
// Graphics tab's defaults, as its first start stores them (resolution,
// multisampling and aspect shape the renderer's targets and pipelines). The
// tab is made for its defaults alone and goes again, with the hooks it
// connected: registered, it would have the UI's start build the settings
// modal, which is the program's work and not the renderer's.
void store_first_start_graphics() {
    const talvexui::UiParts parts = talvexui::get_ui_parts();
    const talvexui::renderer::RendererContextServices services = talvexui::renderer::renderer_context_services();
    talvexui::config::create_graphics_tab("Graphics");
    talvexui::config::apply_graphics_config();
    talvexui::test_hooks::reset_menus_state();
    talvexui::set_ui_parts(parts);
    talvexui::renderer::renderer_context_services() = services;
}

// The renderer application the connected factory made last, for waiting on
// its present thread.
Ostrel::Application* made_application = nullptr;

void renderer_first_frame(benchmark::State& state) {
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
    store_first_start_graphics();
    talvexui::renderer::connect_renderer_application();
    talvexui::renderer::RendererContextServices& services = talvexui::renderer::renderer_context_services();
    const talvexui::renderer::ApplicationFactory connected = services.create_application;
    services.create_application = [connected](void* window, std::uint8_t* rdram, nucleon::ViRegisters& vi) {
        std::unique_ptr<talvexui::renderer::RendererApplication> made = connected(window, rdram, vi);
        auto* ostrel = dynamic_cast<talvexui::renderer::OstrelApplication*>(made.get());
        made_application = ostrel != nullptr ? &ostrel->application() : nullptr;
        return made;
    };

    // The program's placeholder frame before a game runs: its VI mode over
    // its first framebuffer.
    nucleon::ViState placeholder;
    placeholder.mode = nucleon::placeholder_mode();
    placeholder.control = nucleon::placeholder_control;
    placeholder.framebuffer = nucleon::placeholder_framebuffers[0];
    const nucleon::ViRegisters registers = nucleon::compute_vi_registers(placeholder);

    const fs::path cache = fs::temp_directory_path() / "talvex_bench_renderer_shader_cache";
    double setup_total = 0;
    for (auto _ : state) {
        setenv("MESA_SHADER_CACHE_DIR", empty_shader_cache(cache).c_str(), 1);
        vantil::test::TestWindow window(1600, 900, "renderer first frame");
        vantil::RenderWindow host = window.renderWindow();
        Ostrel::test::RDRAMFixture memory;
        talvexui::set_main_window(window.sdlWindow());
        nucleon::test_hooks::set_presented_vi_registers(registers);
        made_application = nullptr;

        const auto start = StartClock::now();
        std::unique_ptr<nucleon::RendererContext> context = talvexui::renderer::create_render_context(
            memory.data(), nucleon::WindowHandle {&host, 0}, talvexui::renderer::PresentationMode::PresentEarly, false);
        const auto set_up = StartClock::now();
        if (!context->valid() || made_application == nullptr) {
            state.SkipWithError("the renderer did not set up");
            break;
        }
        context->send_dummy_workload(placeholder.framebuffer);
        context->update_screen();
        made_application->waitUntilIdle();
        const auto presented = StartClock::now();

        state.SetIterationTime(std::chrono::duration<double>(presented - start).count());
        setup_total += std::chrono::duration<double>(set_up - start).count();
        context->shutdown();
    }
    services.create_application = connected;
    made_application = nullptr;
    fs::remove_all(cache);
    if (state.iterations() == 0 || setup_total <= 0) {
        return;
    }
    const double setup_seconds = setup_total / static_cast<double>(state.iterations());
    state.counters["setup_ms"] = setup_seconds * 1000;
    if (program_seconds > 0) {
        state.counters["exec_per_setup"] = program_seconds / setup_seconds;
    }
}

// The program first (it runs in processes of its own), the renderer in this
// process last: the ratio's peer.
BENCHMARK(exec_to_launcher)->Name("program_start/exec_to_launcher")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(renderer_first_frame)->Name("program_start/renderer_first_frame")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
// Beside its budget (a group of its own: no peer in this process).
BENCHMARK(start_game_to_first_frame)->Name("game_start/first_frame")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
