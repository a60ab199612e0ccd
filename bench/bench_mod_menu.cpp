// The mods tab's costs on the UI thread at 1920 x 1080, against one frame of
// a 60 Hz display (16.67 ms of real time) measured in the same run:
// - mod_menu/refresh_cpu: the UI frame that rebuilds a list of 200 mods, each
//   with a PNG thumbnail queued for the image loader (goal: at most 3 frames,
//   a ratio of 3);
// - mod_menu/drag_move_frame_cpu: one UI frame while an entry is dragged,
//   with the pointer moving each frame and the gaps animating (goal: at most
//   0.05).
// Figures are the thread CPU time of the frame hook (and of the drag event
// handed to the entry, as the engine does); the GPU side is left out.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "nucleon/time_source.h"
#include "owner_reset.h"
#include "platform/platform.h"
#include "shell_ui/game_options.h"
#include "talvex/game_registry.h"
#include "talvex/mods/mod_context.h"
#include "talvex/run_state.h"
#include "talvex/runtime/runtime.h"
#include "talvexui/menus/config_registry.h"
#include "talvexui/menus/launcher.h"
#include "talvexui/menus/menus_state.h"
#include "talvexui/menus/mod_menu.h"
#include "talvexui/ui_app.h"
#include "talvexui/ui_context.h"
#include "talvexui/ui_state.h"
#include "ui_frame_bench.h"

namespace {

using namespace ui_frame_bench;
namespace fs = std::filesystem;

constexpr int bench_mod_count = 200;

std::vector<std::uint8_t> thumbnail_png(int seed) {
    std::vector<std::uint8_t> pixels(64 * 64 * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<std::uint8_t>((i * 7 + static_cast<std::size_t>(seed) * 13) & 0xFF);
    }
    std::vector<std::uint8_t> file;
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* out = static_cast<std::vector<std::uint8_t>*>(context);
            out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
        },
        &file, 64, 64, 4, pixels.data(), 64 * 4);
    return file;
}

void write_file(const fs::path& path, const void* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// The UI with the mods tab open over 200 folder mods with thumbnails.
class ModMenuBench {
public:
    ModMenuBench() {
        fs::current_path(BENCH_SOURCE_DIR);
        fs::remove_all(app_folder);
        fs::create_directories(app_folder / "mods");
        for (int i = 0; i < bench_mod_count; ++i) {
            char id[16];
            std::snprintf(id, sizeof(id), "mod%03d", i);
            const fs::path folder = app_folder / "mods" / id;
            fs::create_directories(folder);
            const std::string manifest = nlohmann::json {{"game_id", "korvalis64"}, {"id", id}, {"display_name", std::string("Mod ") + id},
                {"short_description", "A benchmark mod."}, {"version", "1.0.0"}, {"authors", {"Bench"}},
                {"minimum_talvex_version",
                    "0.1.0"}}.dump();
            write_file(folder / "mod.json", manifest.data(), manifest.size());
            const std::vector<std::uint8_t> png = thumbnail_png(i);
            write_file(folder / "thumb.png", png.data(), png.size());
        }
        talvex_test::reset_process_owners();
        talvex::set_app_folder_path(app_folder);
        nucleon::test_hooks::set_time_source(&clock);
        talvexui::programconfig::set_program_name("Korvalis 64: Talvexed");
        talvexui::programconfig::set_program_id("Korvalis64Talvexed");
        shell_ui::register_theme();
        shell_ui::register_fonts();
        mods = std::make_unique<talvex::mods::ModSystemContext>();
        talvex::mods::test_hooks::set_mod_context(mods.get());
        mods->register_game("korvalis64");
        talvex::scan_mods();
        talvexui::update_game_mod_id("korvalis64");
        talvexui::config::create_mods_tab("Mods");
        talvexui::config::finalize();
        talvexui::test_hooks::set_engine_render_interface(&render);
        talvexui::init_hook(nullptr, nullptr);
        talvexui::config::set_config_tab("mods");
        talvexui::config::open_config_modal();
        frames(3); // builds the menu and its list
    }
    ~ModMenuBench() {
        talvexui::shutdown_hook();
        talvexui::test_hooks::reset_menus_state();
        talvex::mods::test_hooks::set_mod_context(nullptr);
        mods.reset();
        nucleon::test_hooks::set_time_source(nullptr);
        fs::remove_all(app_folder);
    }
    ModMenuBench(const ModMenuBench&) = delete;
    ModMenuBench& operator=(const ModMenuBench&) = delete;

    void frames(int count) {
        for (int i = 0; i < count; ++i) {
            clock.advance_by(frame_60hz_ns);
            talvexui::frame_hook(nullptr, &framebuffer);
        }
    }
    // The drag event handed to entry `index`, as the engine does.
    static void drag(std::size_t index, float y, talvexui::DragPhase phase) {
        const talvexui::ContextId dialog = talvexui::config::get_config_modal_context_id();
        dialog.open();
        talvexui::get_mod_menu()->get_entries().at(index)->handle_event(talvexui::Event::drag(0.0f, y, phase));
        dialog.close();
    }

    const fs::path app_folder = fs::temp_directory_path() / "talvex-bench-mod-menu";
    nucleon::ManualTimeSource clock;
    CountingRenderInterface render;
    FullHdFramebuffer framebuffer;
    std::unique_ptr<talvex::mods::ModSystemContext> mods;
};

void mod_menu_refresh(benchmark::State& state) {
    ModMenuBench bench;
    require_fonts(state);
    std::size_t listed = 0;
    for (auto _ : state) {
        talvexui::update_mod_list(false);
        bench.clock.advance_by(frame_60hz_ns);
        const std::uint64_t before = thread_cpu_ns();
        talvexui::frame_hook(nullptr, &bench.framebuffer);
        state.SetIterationTime(double(thread_cpu_ns() - before) / 1e9);
        listed = talvexui::get_mod_menu()->get_entries().size();
    }
    state.counters["entries"] = double(listed);
    state.counters["thumbnails"] = double(talvexui::get_mod_menu()->get_thumbnail_names().size());
}

void mod_menu_drag_move(benchmark::State& state) {
    ModMenuBench bench;
    require_fonts(state);
    const std::size_t dragged = 5;
    ModMenuBench::drag(dragged, 0.0f, talvexui::DragPhase::Start);
    bench.frames(2);
    float y = 0.0f;
    float step = 40.0f;
    for (auto _ : state) {
        // The pointer sweeps up and down over some twenty entries.
        y += step;
        if (y > 2600.0f || y < -600.0f) {
            step = -step;
        }
        bench.clock.advance_by(frame_60hz_ns);
        const std::uint64_t before = thread_cpu_ns();
        ModMenuBench::drag(dragged, y, talvexui::DragPhase::Move);
        talvexui::frame_hook(nullptr, &bench.framebuffer);
        state.SetIterationTime(double(thread_cpu_ns() - before) / 1e9);
    }
    ModMenuBench::drag(dragged, y, talvexui::DragPhase::End);
    state.counters["draws_per_frame"] = double(bench.render.draws) / double(state.iterations());
}

void mod_menu_frame_60hz(benchmark::State& state) {
    std::uint64_t deadline = platform::monotonic_ns();
    for (auto _ : state) {
        deadline += frame_60hz_ns;
        platform::sleep_until_ns(deadline);
    }
}

BENCHMARK(mod_menu_refresh)->Name("mod_menu/refresh_cpu")->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(mod_menu_drag_move)->Name("mod_menu/drag_move_frame_cpu")->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(mod_menu_frame_60hz)->Name("mod_menu/frame_60hz")->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(60);

} // namespace
