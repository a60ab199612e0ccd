// The game played to its busiest moment in this process (busiest_frame.h).
#include "busiest_frame.h"

#include "program/shell_callbacks.h"
#include "shell/game_code.h"

#include "harness/boot_b.h"
#include "harness/boot_c.h"
#include "harness/frame_clock.h"
#include "harness/scripted_buttons.h"
#include "recording_render_context.h"
#include "stage_image.h"

#include "nucleon/sdk.h"
#include "nucleon/tasks.h"
#include "talvex/game_registry.h"
#include "talvex/guest_memory.h"
#include "talvex/run_state.h"
#include "talvex/runtime/runtime.h"
#include "talvex/startup.h"
#include "talvex/translated.h"
#include "translated/game.h"
#include "translated/game/controllers.h"
#include "translated/game/flow.h"
#include "translated/game/frame.h"
#include "translated/game/objects.h"
#include "translated/game/players.h"
#include "translated/game/routines.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

namespace {

namespace flow = korvalis::game::flow;
namespace gs = flow::game_state_words;

// The image the run plays: the stage image of the translated game's tests
// with the stage program's set-up list (scissor and viewport, without which
// the renderer would clip every draw away).
imagemanifest::BuiltImage played_image() {
    return stage::with_setup_list(harness::boot_c::image());
}

// Game frames of play to time once the game runs (20 s of game time), and a
// bound on the whole run in wall time.
constexpr std::int64_t play_frames_wanted = 1200;
constexpr auto run_bound = std::chrono::minutes(5);
constexpr std::uint32_t task_data_size = 0x34; // word of the console task: the list's size in bytes

busiest_frame::Run g_run;
std::mutex g_mutex; // guards g_run between the game thread, the Gfx Thread and the caller
nucleon::recording::RenderRecord g_record;
std::vector<func_entry> g_code; // the runtime keeps pointers into it
std::atomic<std::int64_t> g_frame_steps {0};
std::atomic<std::uint32_t> g_held {0}; // the script's buttons of this frame (one press, one release)
std::atomic<std::uint32_t> g_fire {0}; // the aim held besides
std::atomic<bool> g_capture_wanted {false};
std::atomic<bool> g_run_over {false};
std::int64_t g_play_frames = 0;
bool g_played = false;
std::uint32_t g_last_held = 0;
int g_window = 0;

// The menu press the front end waits for: Start on the press-start screen,
// up from the main menu's default item (two players) to one player, A there.
std::uint32_t menu_press(std::uint8_t* rdram) {
    namespace menu_state = flow::menu_state;
    const std::uint32_t screen = talvex::load_u32(rdram, flow::current_menu_screen);
    const std::uint32_t item = talvex::load_u32(rdram, menu_state::base + menu_state::current_item);
    if (talvex::load_s32(rdram, gs::state) != flow::state_front_end ||
        talvex::load_u32(rdram, menu_state::base + menu_state::transition) != 0) {
        return 0;
    }
    const auto& main = harness::boot_c::main_items();
    if (screen == flow::pad_screen) {
        return flow::DIR_START;
    }
    if (screen == flow::main_menu_screen && item == main[1].address) {
        return flow::DIR_UP;
    }
    return screen == flow::main_menu_screen && item == main[0].address ? flow::DIR_A : 0u;
}

bool playing(std::uint8_t* rdram) {
    return talvex::load_s32(rdram, gs::state) == flow::state_play && talvex::load_s32(rdram, gs::pause) == 0 &&
        talvex::load_s32(rdram, gs::play_substate) == flow::play_running;
}

// The aim while playing: one eighth of a circle on every 12 frames.
std::uint32_t aim(std::int64_t frame) {
    namespace c = korvalis::game::controllers;
    static constexpr std::uint32_t aims[] = {c::game_second_up, c::game_second_up | c::game_second_right, c::game_second_right,
        c::game_second_down | c::game_second_right, c::game_second_down, c::game_second_down | c::game_second_left, c::game_second_left,
        c::game_second_up | c::game_second_left};
    return aims[frame / 12 % std::size(aims)];
}

// Notes a play frame's CPU time against its live objects; the first frame
// with more live objects than any before asks for its list.
void note_frame(std::uint8_t* rdram, double cpu_ms) {
    const std::int32_t objects = talvex::load_s32(rdram, korvalis::game::objects::object_count);
    std::lock_guard lock(g_mutex);
    g_run.play_cpu_ms.push_back(cpu_ms);
    if (objects > g_run.busiest_objects) {
        g_run.busiest_objects = objects;
        g_run.busiest_cpu_ms.clear();
        g_capture_wanted = true;
    }
    if (objects == g_run.busiest_objects) {
        g_run.busiest_cpu_ms.push_back(cpu_ms);
    }
}

// The list the game submitted after the frame that asked for it, with the
// guest memory it reads (on the Gfx Thread inside send_dl: the game writes
// the other list buffer meanwhile, as it does while the console's RSP reads).
void capture_list(nucleon::recording::RenderRecord& record, const nucleon::OSTask& task) {
    if (!g_capture_wanted.exchange(false)) {
        return;
    }
    std::lock_guard lock(g_mutex);
    g_run.list_start = task.data_ptr();
    g_run.list_bytes = task.word(task_data_size);
    g_run.memory.assign(record.rdram, record.rdram + 0x800000);
}

} // namespace

// The game's frame step, timed on the game thread's CPU clock; the script's
// buttons for the frame are chosen before it.
TALVEX_ROUTINE(bench_game_frame_step) {
    const std::uint32_t wanted = g_played ? 0u : menu_press(rdram);
    g_held = g_last_held != 0 ? 0u : wanted;
    g_last_held = g_held;
    const bool in_play = playing(rdram);
    g_fire = in_play ? aim(g_play_frames) : 0u;

    const double before = busiest_frame::thread_cpu_seconds();
    game_frame_step(rdram, ctx);
    const double cpu_ms = (busiest_frame::thread_cpu_seconds() - before) * 1000.0;
    ++g_frame_steps;

    if (in_play) {
        g_played = true;
        note_frame(rdram, cpu_ms);
        if (++g_play_frames >= play_frames_wanted) {
            g_run_over = true;
        }
    } else if (g_played && talvex::load_s32(rdram, gs::state) != flow::state_play) {
        g_run_over = true; // the game ended before the frames wanted
    }
}

// The console clock: one video frame per game frame stepped.
TALVEX_ROUTINE(bench_get_time) {
    talvex::ret_u64(ctx, harness::frame_counted_time(rdram, static_cast<std::uint64_t>(g_frame_steps.load())));
}

// Pad 0's buttons as the game reads them, with the script's added.
TALVEX_ROUTINE(bench_input_read_buttons) {
    const std::uint32_t record = talvex::a0(ctx);
    const std::uint32_t before = harness::previous_buttons(rdram, record);
    input_read_buttons(rdram, ctx);
    harness::add_scripted_buttons(rdram, record, before, g_held.load() | g_fire.load());
}

namespace busiest_frame {

double thread_cpu_seconds() {
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

namespace {

talvex::StartupConfig start_config(int argc, char** argv) {
    talvex::StartupConfig config;
    config.argc = argc;
    config.argv = argv;
    config.version_major = 1;
    config.renderer_callbacks = nucleon::recording::renderer_callbacks();
    config.rsp_callbacks = shell::rsp_callbacks();
    config.audio_callbacks.queue_samples = [](std::int16_t*, std::size_t) {};
    config.audio_callbacks.get_frames_remaining = [] { return std::size_t {0}; };
    config.audio_callbacks.set_frequency = [](std::uint32_t) {};
    config.input_callbacks.poll_input = [] {};
    config.input_callbacks.get_input = [](int, std::uint16_t*, float*, float*) { return false; };
    config.input_callbacks.get_connected_device_info = [](int port) { return nucleon::ControllerDeviceInfo {port == 0 ? 1u : 0u, 0}; };
    config.gfx_callbacks.create_window = [](void*) { return nucleon::WindowHandle {&g_window, 1}; };
    config.gfx_callbacks.update_gfx = [](void*) {
        if (g_run_over) {
            talvex::quit_program();
        }
    };
    config.error_callbacks.show_error = [](const std::string& text) { std::fprintf(stderr, "[error box] %s\n", text.c_str()); };
    config.thread_callbacks.get_game_thread_name = [](const nucleon::OSThread*) { return std::string("[Game]"); };
    config.message_requeue = {1, 1, 1, 0, 0, 0, 1};
    return config;
}

Run play() {
    const imagemanifest::BuiltImage built = played_image();
    const std::filesystem::path app = std::filesystem::temp_directory_path() / "talvex_bench_busiest_frame";
    std::filesystem::remove_all(app);
    std::filesystem::create_directories(app);
    talvex::set_app_folder_path(app);
    talvex::register_game(built.entry);
    g_code = harness::boot_b::code_section(shell::game_code_functions());
    for (func_entry& e : g_code) {
        if (e.func == game_frame_step) {
            e.func = bench_game_frame_step;
        } else if (e.func == input_read_buttons) {
            e.func = bench_input_read_buttons;
        } else if (e.func == guest_get_time) {
            e.func = bench_get_time;
        }
    }
    korvalis::register_game_code(g_code);
    const std::filesystem::path rom = app / (built.entry.game_id + ".z64");
    std::ofstream(rom, std::ios::binary)
        .write(reinterpret_cast<const char*>(built.rom.bytes.data()), static_cast<std::streamsize>(built.rom.bytes.size()));
    if (talvex::select_rom(rom, built.entry.game_id) != talvex::RomSelectionResult::Good) {
        Run failed;
        failed.error = "the stage image was not accepted";
        return failed;
    }

    // A game that stops stepping never ends the run: the watchdog ends the
    // process with what it saw instead of hanging the benchmark.
    std::thread([] {
        const auto deadline = std::chrono::steady_clock::now() + run_bound;
        while (!g_run_over && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        if (!g_run_over) {
            std::fprintf(stderr, "busiest frame: the game stepped %lld frames (%lld in play) in %lld s and never finished its run\n",
                static_cast<long long>(g_frame_steps.load()), static_cast<long long>(g_play_frames),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(run_bound).count()));
            std::_Exit(3);
        }
    }).detach();

    nucleon::recording::install(&g_record);
    g_record.on_send_dl = capture_list;
    std::string args[] = {"korvalis", "--game", built.entry.mod_game_id};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data()};
    talvex::start_runtime(start_config(3, argv));
    std::filesystem::remove_all(app);

    // The game's threads are blocked now; the Gfx Thread is gone.
    std::lock_guard lock(g_mutex);
    Run done = g_run;
    done.frames = g_frame_steps.load();
    if (done.play_cpu_ms.empty()) {
        done.error = "the game never reached play";
    } else if (done.memory.empty() || done.list_bytes == 0) {
        done.error = "no list was submitted after the busiest frame";
    }
    return done;
}

} // namespace

const Run& run() {
    static const Run played = play();
    return played;
}

} // namespace busiest_frame
