// Measures how long the program takes from exec to its first launcher
// picture on the screen, beside the renderer application's own set-up (the
// UI's render context made over a window, which sets the renderer and the UI
// up) measured in the same run, on the same kind of display. Prints the
// median of each over a few runs and their ratio (goal: at most 1.5).
//
//   talvex_program_start_measure [runs]
//
// Run from any folder; it starts the program in the program's folder and
// sets its own renderer up there (where the assets lie).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Exec to the first launcher picture the X server holds; the program is
// closed afterwards.
double program_start(const program_test::VirtualDisplay& display, const fs::path& home) {
    program_test::ProgramOptions options;
    options.executable = PROGRAM_EXECUTABLE;
    options.environment = {{"SDL_AUDIODRIVER", "dummy"}, {"NO_AT_BRIDGE", "1"}, {"ASAN_OPTIONS", "detect_leaks=0"}};
    program_test::ProgramProcess program(display, home, options);
    if (!program.wait_for_window(shell::program_name, 300s) || !program.wait_for_picture(0.5, 300s)) {
        program.request_close();
        const int status = program.wait_for_exit(60s);
        std::fprintf(stderr, "the program showed no launcher (status %d):\n%s\n", status, program.output().c_str());
        std::exit(1);
    }
    const double elapsed = ms(program.first_frame_time() - program.start_time());
    program.request_close();
    if (program.wait_for_exit(300s) != 0) {
        std::fprintf(stderr, "the program did not end with status 0 after its window was closed\n");
        std::exit(1);
    }
    return elapsed;
}

// The UI's render context over a 1600 x 900 window: the renderer
// application's set-up with the UI's start hook inside it.
double renderer_setup() {
    vantil::test::TestWindow window(1600, 900, "renderer set-up");
    vantil::RenderWindow host = window.renderWindow();
    Ostrel::test::RDRAMFixture memory;
    talvexui::set_main_window(window.sdlWindow());
    const auto start = Clock::now();
    auto context = talvexui::renderer::create_render_context(
        memory.data(), nucleon::WindowHandle {&host, 0}, talvexui::renderer::PresentationMode::PresentEarly, false);
    const double elapsed = ms(Clock::now() - start);
    if (!context->valid()) {
        std::fprintf(stderr, "the renderer did not set up (result %u)\n", context->get_setup_result());
        std::exit(1);
    }
    context->shutdown();
    return elapsed;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    program_test::VirtualDisplay display(1920, 1080);
    if (!display.started()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    const fs::path home = fs::temp_directory_path() / "talvex_program_start_measure";
    fs::remove_all(home);
    fs::create_directories(home);

    std::vector<double> starts;
    for (int i = 0; i < runs; ++i) {
        starts.push_back(program_start(display, home));
        std::printf("program start %d: %.0f ms\n", i + 1, starts.back());
    }

    // The renderer in this process, on the same display, in the program's
    // folder (its assets), with the program's theme and fonts.
    setenv("DISPLAY", display.name().c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    fs::current_path(fs::path(PROGRAM_EXECUTABLE).parent_path());
    talvexui::programconfig::set_program_name(shell::program_name);
    talvexui::programconfig::set_program_id(shell::program_id);
    shell_ui::register_theme();
    shell_ui::register_fonts();
    talvexui::renderer::connect_renderer_application();
    std::vector<double> setups;
    for (int i = 0; i < runs; ++i) {
        setups.push_back(renderer_setup());
        std::printf("renderer set-up %d: %.0f ms\n", i + 1, setups.back());
    }
    const double start_ms = median(starts);
    const double setup_ms = median(setups);
    std::printf("exec to first launcher picture: %.0f ms (median of %d)\n", start_ms, runs);
    std::printf("renderer application set-up:    %.0f ms (median of %d)\n", setup_ms, runs);
    std::printf("ratio: %.2f (goal: at most 1.5)\n", setup_ms > 0 ? start_ms / setup_ms : 0.0);
    fs::remove_all(home);
    return 0;
}
