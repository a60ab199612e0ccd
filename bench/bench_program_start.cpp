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
// Neither side can show a frame sooner. Each of the renderer's starts runs
// in a process of its own, forked from this one, which never opened the
// Vulkan driver: its set-up opens the driver as the program's set-up does
// (a process keeps the driver loaded once opened, so a second start in the
// same process would skip that part of the set-up); the program's exec and
// its own libraries stay the program's part. The set-up alone, the figure this
// comparison used to stop at, is kept beside it as the counter "setup_ms",
// with the program's time over it as "exec_per_setup".
//
// Shader cache: program_start's sides start every iteration with an empty
// Mesa shader cache folder of their own (MESA_SHADER_CACHE_DIR), as a new
// user's first start would; program_start_warm's with the cache a first,
// untimed start of the same side filled (and the program's with the home
// that start left).
//
// The shared main prints the ratios "program_start: exec_to_launcher /
// renderer_first_frame" (cold) and "program_start_warm: ..." (goal: at most
// 1.5 warm, the cold figure beside it).
//
// Each iteration starts the program in its own folder (cold: with a fresh
// home) and closes its window afterwards; the renderer runs in this process from the
// program's folder (its assets), with the program's theme and fonts.
//
// game_start/first_frame/cold and /warm: ten starts of the stage program
// (the program over the translated game's stage image) each, its ROM loaded
// through the launcher's start row and the renderer's warm-up of its uber
// pipelines waited for (the line it prints); then the time from the key that
// presses "Start Game" to the first grab that shows the game's picture (the
// stage's backdrop over the whole window). Cold: an empty driver shader
// cache at each start; warm: the cache a first, untimed start filled. The
// budget (1.5 s in 10 of 10) stands in docs/measurements.md; the counters:
// "over_budget" the starts over it, "slowest_s", "budget_share" the mean
// over the budget, "launcher_gone_ms" the mean time until the launcher's
// picture had left the window (dark, or the game's), "warm_up_s" the
// warm-up's own time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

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

// The mean of the program's iterations, cold and warm, for the set-up-only
// figure.
double program_seconds[2] = {};

// An empty shader cache folder for one iteration of either side.
fs::path empty_shader_cache(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// One exec of the program to its first launcher picture, in seconds; 0 when
// it showed none or did not end well (`error` says which). `fresh_home`: the
// home starts empty (a first start, which writes every settings file), else
// it is the one the last start left.
double program_to_launcher(
    program_test::VirtualDisplay& display, const fs::path& home, const fs::path& cache, bool fresh_home, std::string& error) {
    if (fresh_home) {
        fs::remove_all(home);
        fs::create_directories(home);
    }
    program_test::ProgramOptions options;
    options.executable = BENCH_PROGRAM_EXECUTABLE;
    options.environment = {
        {"SDL_AUDIODRIVER", "dummy"}, {"NO_AT_BRIDGE", "1"}, {"ASAN_OPTIONS", "detect_leaks=0"}, {"MESA_SHADER_CACHE_DIR", cache.string()}};
    program_test::ProgramProcess program(display, home, options);
    if (!program.wait_for_window(shell::program_name, 300s) || !program.wait_for_picture(0.5, 300s)) {
        program.request_close();
        program.wait_for_exit(60s);
        std::fprintf(stderr, "the program showed no launcher:\n%s\n", program.output().c_str());
        error = "the program showed no launcher";
        return 0;
    }
    const double seconds = std::chrono::duration<double>(program.first_frame_time() - program.start_time()).count();
    program.request_close();
    if (program.wait_for_exit(300s) != 0) {
        error = "the program did not end with status 0 after its window was closed";
        return 0;
    }
    return seconds;
}

// Cold: every start with an empty driver shader cache and a fresh home (a
// new user's first start); warm: a start after an earlier one, with the
// driver cache and the home (its settings files) a first, untimed start
// left. A first start writes each settings file and syncs it to disk before
// the window opens, which on a busy disk took from 3 to over 350 ms.
void exec_to_launcher(benchmark::State& state, bool warm) {
    program_test::VirtualDisplay& display = start_display();
    if (!display.started()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    const fs::path home = fs::temp_directory_path() / "talvex_bench_program_start";
    const fs::path cache = empty_shader_cache(fs::temp_directory_path() / "talvex_bench_program_start_shader_cache");
    std::string error;
    if (warm && program_to_launcher(display, home, cache, true, error) == 0) {
        state.SkipWithError(error.c_str());
        return;
    }
    double total = 0;
    for (auto _ : state) {
        if (!warm) {
            empty_shader_cache(cache);
        }
        const double seconds = program_to_launcher(display, home, cache, !warm, error);
        if (seconds == 0) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(seconds);
        total += seconds;
    }
    program_seconds[warm] = total / static_cast<double>(state.iterations());
    fs::remove_all(home);
    fs::remove_all(cache);
}

// The budget of Start Game to the game's first frame (docs/measurements.md).
constexpr double start_game_budget_seconds = 1.5;

// One start of the stage program up to the game's first picture: the
// launcher, the start row, the ROM loaded through it, the renderer's warm-up
// of its uber pipelines waited for (its line on the program's output), then
// the time from the key that presses "Start Game" to the first grab that
// shows the stage's backdrop, and until the launcher's picture had left the
// window (dark, or the game's). `cache` is the driver's shader cache folder.
struct GameStart {
    std::string error; // empty when the picture showed
    double seconds = 0;
    double launcher_gone = 0;
    double warm_up = 0; // the warm-up's own time, as it printed it
};

GameStart start_game_once(
    program_test::VirtualDisplay& display, const fs::path& home, const fs::path& cache, const imagemanifest::BuiltImage& built) {
    GameStart result;
    fs::remove_all(home);
    fs::create_directories(home);
    const fs::path rom = home / "stage.z64";
    std::ofstream(rom, std::ios::binary)
        .write(reinterpret_cast<const char*>(built.rom.bytes.data()), static_cast<std::streamsize>(built.rom.bytes.size()));
    program_test::ProgramOptions options;
    options.executable = BENCH_STAGE_EXECUTABLE;
    options.environment = {{"SDL_AUDIODRIVER", "dummy"}, {"NO_AT_BRIDGE", "1"}, {"ASAN_OPTIONS", "detect_leaks=0"},
        {"MESA_SHADER_CACHE_DIR", cache.string()}, {"TALVEX_STAGE_ROM", rom.string()}};
    program_test::ProgramProcess program(display, home, options);
    const auto failed = [&](const std::string& what) {
        std::fprintf(stderr, "%s:\n%s\n%s", what.c_str(), program.output().c_str(), program.wait_report().c_str());
        result.error = what;
        return result;
    };
    if (!program.wait_for_window(shell::program_name, 300s) || !program.wait_for_picture(0.5, 300s)) {
        return failed("the stage program showed no launcher");
    }
    // Down gives the start row the focus; Return loads the ROM, which is
    // stored; the row then reads "Start Game". The stage program's launcher
    // stands still, so each press is waited for as the program's window
    // tests wait for it: until the picture shows it.
    const fs::path stored = program_test::program_data_folder(home) / shell::program_id / (built.entry.game_id + ".z64");
    if (!program_test::focus_row(program, "Down", program_test::start_row, 4)) {
        return failed("the stage program's start row never took the focus");
    }
    if (const ::testing::AssertionResult loaded = program_test::load_the_rom(program, stored); !loaded) {
        return failed(std::string("the stage program's ROM was not loaded through the launcher: ") + loaded.message());
    }
    // The first draws with the uber pipelines are made while the launcher
    // shows (a cold driver cache: some CPU seconds per pipeline); Start Game
    // comes after them, as it would after a user's time on the launcher.
    const std::optional<std::string> warmed = program.wait_for_line("Uber pipelines warmed up", 900s);
    if (!warmed) {
        return failed("the renderer never said its uber pipelines were warmed up");
    }
    const std::size_t in = warmed->find(" in ");
    result.warm_up = in != std::string::npos ? std::atof(warmed->c_str() + in + 4) : 0.0;

    const auto pressed = StartClock::now();
    program.press_key("Return");
    // The launcher goes first (the window turns dark: nothing of the game
    // presented yet, or its black frames), then the game's picture shows.
    std::optional<StartClock::time_point> launcher_gone;
    bool shown = false;
    const auto deadline = pressed + 300s;
    // One grab per video frame at most: the picture changes no faster, and a
    // grab (the whole window read from the X server and converted) costs the
    // benchmark and the server CPU on the cores the program runs on: grabbing
    // back to back, the two took about two thirds as much CPU as the program
    // itself between the key and the picture, idle and beside busy loops.
    constexpr auto grab_interval = std::chrono::microseconds(16667);
    auto next_grab = pressed;
    while (!shown && StartClock::now() < deadline) {
        std::this_thread::sleep_until(next_grab);
        next_grab = StartClock::now() + grab_interval;
        const vantil::test::Image picture = program.grab();
        shown = !picture.empty() && program_test::shows_stage_backdrop(picture);
        if (!launcher_gone && !picture.empty() && (shown || program_test::lit_share_of(picture) < 0.02)) {
            launcher_gone = StartClock::now();
        }
    }
    if (!shown) {
        return failed("the game's picture never showed");
    }
    result.seconds = std::chrono::duration<double>(StartClock::now() - pressed).count();
    result.launcher_gone = std::chrono::duration<double>(*launcher_gone - pressed).count();
    // The program ends with the process object (killed: its quit prompt is
    // the end-to-end test's).
    return result;
}

// Ten starts, each timed from Start Game: cold (every start with an empty
// driver shader cache, as a new user's first start) or warm (the cache a
// first, untimed start filled, kept). Counters: "over_budget" the starts
// over the budget, "slowest_s" the slowest, "budget_share" the mean over the
// budget, "launcher_gone_ms" the mean time until the launcher left,
// "warm_up_s" the warm-up's mean time.
void start_game_to_first_frame(benchmark::State& state, bool warm) {
    program_test::VirtualDisplay& display = start_display();
    if (!display.started()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    const fs::path home = fs::temp_directory_path() / "talvex_bench_start_game";
    const fs::path cache = fs::temp_directory_path() / "talvex_bench_start_game_shader_cache";
    const imagemanifest::BuiltImage built = stage::image();
    empty_shader_cache(cache);
    if (warm) {
        const GameStart filling = start_game_once(display, home, cache, built);
        if (!filling.error.empty()) {
            state.SkipWithError(filling.error.c_str());
            return;
        }
    }
    double total = 0, gone = 0, warm_up = 0, slowest = 0;
    int over = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!warm) {
            empty_shader_cache(cache);
        }
        const GameStart start = start_game_once(display, home, cache, built);
        state.ResumeTiming();
        if (!start.error.empty()) {
            state.SkipWithError(start.error.c_str());
            break;
        }
        state.SetIterationTime(start.seconds);
        total += start.seconds;
        gone += start.launcher_gone;
        warm_up += start.warm_up;
        slowest = std::max(slowest, start.seconds);
        over += start.seconds > start_game_budget_seconds ? 1 : 0;
    }
    fs::remove_all(home);
    fs::remove_all(cache);
    if (state.iterations() > 0) {
        const auto n = static_cast<double>(state.iterations());
        state.counters["budget_share"] = total / n / start_game_budget_seconds;
        state.counters["launcher_gone_ms"] = gone / n * 1000.0;
        state.counters["warm_up_s"] = warm_up / n;
        state.counters["slowest_s"] = slowest;
        state.counters["over_budget"] = over;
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

// The threads of this process (a fork copies only the calling one).
std::size_t thread_count() {
    std::size_t count = 0;
    for ([[maybe_unused]] const fs::directory_entry& task : fs::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

// One start of the renderer, in a process of its own forked from this one,
// which never opened the Vulkan driver: the set-up opens it (the loader,
// lavapipe and LLVM, loaded and relocated) as the program's does, in a
// process with the program's libraries already loaded (exec and those are
// the program's own part). The times are from just before the render
// context is made: to its set-up's end and to the placeholder frame's
// presentation, in seconds. The process tears the renderer down after
// reporting them (the driver's shader cache is written then), and the
// start waits for its end.
struct RendererStart {
    double set_up = 0;
    double presented = 0;
    std::string error; // empty when the frame was presented
};

RendererStart renderer_start_in_own_process(const nucleon::ViRegisters& registers, std::uint32_t framebuffer) {
    RendererStart start;
    if (thread_count() != 1) {
        start.error = "the renderer's start needs this process to have one thread when it forks";
        return start;
    }
    int report[2];
    if (pipe(report) != 0) {
        start.error = "no pipe for the renderer's process";
        return start;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) {
        close(report[0]);
        close(report[1]);
        start.error = "the renderer's process could not be forked";
        return start;
    }
    if (pid == 0) {
        close(report[0]);
        double times[2] = {0, 0}; // both 0: the renderer did not set up
        {
            vantil::test::TestWindow window(1600, 900, "renderer first frame");
            vantil::RenderWindow host = window.renderWindow();
            Ostrel::test::RDRAMFixture memory;
            talvexui::set_main_window(window.sdlWindow());
            nucleon::test_hooks::set_presented_vi_registers(registers);
            made_application = nullptr;
            const auto began = StartClock::now();
            std::unique_ptr<nucleon::RendererContext> context = talvexui::renderer::create_render_context(
                memory.data(), nucleon::WindowHandle {&host, 0}, talvexui::renderer::PresentationMode::PresentEarly, false);
            const auto set_up = StartClock::now();
            if (context->valid() && made_application != nullptr) {
                context->send_dummy_workload(framebuffer);
                context->update_screen();
                made_application->waitUntilIdle();
                const auto presented = StartClock::now();
                times[0] = std::chrono::duration<double>(set_up - began).count();
                times[1] = std::chrono::duration<double>(presented - began).count();
            }
            const bool reported = write(report[1], times, sizeof times) == static_cast<ssize_t>(sizeof times);
            close(report[1]);
            context->shutdown();
            if (!reported) {
                _exit(1);
            }
        }
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(0);
    }
    close(report[1]);
    double times[2] = {0, 0};
    std::size_t got = 0;
    while (got < sizeof times) {
        const ssize_t n = read(report[0], reinterpret_cast<char*>(times) + got, sizeof times - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    close(report[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (got != sizeof times || times[1] <= 0) {
        start.error = "the renderer did not set up and present its first frame";
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        start.error = "the renderer's process did not end well after its first frame";
    }
    start.set_up = times[0];
    start.presented = times[1];
    return start;
}

void renderer_first_frame(benchmark::State& state, bool warm) {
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

    const fs::path cache = empty_shader_cache(fs::temp_directory_path() / "talvex_bench_renderer_shader_cache");
    setenv("MESA_SHADER_CACHE_DIR", cache.c_str(), 1);
    double setup_total = 0;
    // A warm cache is filled by a first start, not timed.
    if (warm) {
        const RendererStart filling = renderer_start_in_own_process(registers, placeholder.framebuffer);
        if (!filling.error.empty()) {
            state.SkipWithError(filling.error.c_str());
            services.create_application = connected;
            return;
        }
    }
    for (auto _ : state) {
        if (!warm) {
            empty_shader_cache(cache);
        }
        const RendererStart start = renderer_start_in_own_process(registers, placeholder.framebuffer);
        if (!start.error.empty()) {
            state.SkipWithError(start.error.c_str());
            break;
        }
        state.SetIterationTime(start.presented);
        setup_total += start.set_up;
    }
    services.create_application = connected;
    made_application = nullptr;
    fs::remove_all(cache);
    if (state.iterations() == 0 || setup_total <= 0) {
        return;
    }
    const double setup_seconds = setup_total / static_cast<double>(state.iterations());
    state.counters["setup_ms"] = setup_seconds * 1000;
    if (program_seconds[warm] > 0) {
        state.counters["exec_per_setup"] = program_seconds[warm] / setup_seconds;
    }
}

// The program first (it runs in processes of its own), the renderer in this
// process last: the ratio's peer.
// Cold and warm are groups of their own: each ratio compares starts with
// the same cache.
BENCHMARK_CAPTURE(exec_to_launcher, cold, false)
    ->Name("program_start/exec_to_launcher")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderer_first_frame, cold, false)
    ->Name("program_start/renderer_first_frame")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(exec_to_launcher, warm, true)
    ->Name("program_start_warm/exec_to_launcher")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderer_first_frame, warm, true)
    ->Name("program_start_warm/renderer_first_frame")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
// Beside its budget (a group of its own: no peer in this process).
BENCHMARK_CAPTURE(start_game_to_first_frame, cold, false)
    ->Name("game_start/first_frame/cold")
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(start_game_to_first_frame, warm, true)
    ->Name("game_start/first_frame/warm")
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

} // namespace
