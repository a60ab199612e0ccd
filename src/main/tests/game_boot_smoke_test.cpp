// The game boots headless: the stage A image (translated/tests/harness/
// boot_a.h) registered as a game and started through start_runtime with the
// program's whole code section (translated routines, the host replacements
// and the stage A stand-ins), the recording render context and silent audio;
// the game runs some frames, then the user quits. Stage B (boot_b.h) boots
// the same way through the game's own initialisation into the front end.
// Stage C (boot_c.h) is played from the front end through a game and its
// high-score entry back to the front end: a scripted pad chooses the menu
// items, pauses and types the name; the game's console clock advances one
// video frame per game frame; the child reports every change of the game
// state, the pause word, its phase, the play sub-state, the open screen, its
// current item and the leave transition, with the frame it came at, the
// high-score table at the end and its rows' text objects as the table last
// showed them; the game's pak file lies in the parent's temporary folder.
// The same play, up to the first life lost, on stage C with add_score's MIPS
// code in its image shows a code mod that hooks that routine changing the
// score rule.
//
// start_runtime owns process-wide state for the rest of the process, so it
// runs in a child process (a death test that expects exit status 0). The
// child prints what the render context saw (each display list as text, the
// screens), the lists, framebuffer swaps and blanking calls in their order,
// and the game's threads; the parent reads that back and checks it.
#include "platform_testing.h"
#include "program/shell_callbacks.h"
#include "shell/audio_output.h"
#include "shell/game_code.h"

#include "file_test_support.h"
#include "harness/boot_a.h"
#include "harness/boot_b.h"
#include "harness/boot_c.h"
#include "harness/boot_d.h"
#include "harness/score_routine.h"
#include "harness/score_rule_mod.h"
#ifdef GAME_PICTURE_GOLDEN_DIR
#include "xvfb/game_picture.h"
#endif
#include "harness/frame_clock.h"
#include "harness/scripted_buttons.h"
#include "heard_sounds.h"
#include "pak_table.h"
#include "recording_render_context.h"
#include "stage_audio.h"

#include "dltext/dltext.h"
#include "dltext/golden.h"
#include "nucleon/sdk.h"
#include "nucleon/threads.h"
#include "nucleon/time_source.h"
#include "nucleon/vi.h"
#include "talvex/game_registry.h"
#include "talvex/guest_memory.h"
#include "talvex/mods/mod_api.h"
#include "talvex/mods/mod_context.h"
#include "talvex/mods/mod_list.h"
#include "talvex/run_state.h"
#include "talvex/runtime/runtime.h"
#include "talvex/translated.h"
#include "test_output.h"
#include "translated/game.h"
#include "translated/game/audio.h"
#include "translated/game/boot.h"
#include "translated/game/controllers.h"
#include "translated/game/definitions.h"
#include "translated/game/flow.h"
#include "translated/game/frame.h"
#include "translated/game/hud.h"
#include "translated/game/players.h"
#include "translated/game/routines.h"
#include "translated/game/scheduler.h"
#include "translated/game/text_entry.h"
#include "translated/game/text_objects.h"

#include <SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace korvalis::game;

constexpr std::size_t frames_to_run = 8;
constexpr std::uint32_t task_data_size = 0x34; // word of the console task: the list's size in bytes

// ---- The child ---------------------------------------------------------------------

nucleon::recording::RenderRecord g_record;
std::vector<std::string> g_lists;        // each submitted list as text, in order
std::vector<std::size_t> g_screens_seen; // screens recorded when each list came
std::vector<int> g_ticks_seen;           // video frames completed when each list came
std::atomic<int> g_vi_ticks {0};
std::mutex g_threads_mutex;
std::vector<std::uint32_t> g_threads; // records of the game threads, in creation order
std::vector<func_entry> g_code;       // the code section: the runtime keeps pointers into it
std::mutex g_events_mutex;
std::vector<std::string> g_events; // lists submitted, framebuffer swaps and blanking, in order
// What the child's watchdog waits for: the end of the child's report.
struct Watchdog {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
};
int g_window = 0;
bool g_pad0 = false; // a controller in port 0
// The scripted pad of stage C: called before each game frame, it gives the
// buttons (the game's direction bits) pad 0 holds in that frame, and says
// when the run is over.
std::uint32_t (*g_pad_script)(std::uint8_t* rdram) = nullptr;
// A stage's own report after each scripted frame (stage D's text objects).
void (*g_after_frame)(std::uint8_t* rdram) = nullptr;
std::atomic<std::uint32_t> g_held {0};
std::atomic<std::uint32_t> g_fire {0}; // the fire buttons the script holds besides
std::atomic<bool> g_run_over {false};
// A scripted run that ends once the player first loses a life.
bool g_end_at_life_lost = false;
// A run that is heard: the shell's audio output on SDL's disk driver,
// queued on the stage program's recording queue (g_heard_file) with its
// sound log, as the stage program installs them.
bool g_heard = false;
std::string g_heard_file;

std::string hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIX32, v);
    return text;
}

// The text at a guest address, up to its end or `limit` bytes, each byte
// outside printable ASCII as \xNN.
std::string guest_text(std::uint8_t* rdram, std::uint32_t at, std::uint32_t limit) {
    std::string out;
    for (std::uint32_t k = 0; k < limit; ++k) {
        const std::uint8_t c = talvex::load_u8(rdram, at + k);
        if (c == 0) {
            break;
        }
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char text[8];
            std::snprintf(text, sizeof text, "\\x%02X", c);
            out += text;
        }
    }
    return out;
}

void event(std::string line) {
    std::lock_guard lock(g_events_mutex);
    g_events.push_back(std::move(line));
}

// Stage D keeps one frame for the renderer: the list of frame step
// `g_kept.step` and guest memory as it stood when that list came, written
// to `g_kept_file` (list start and end, then the first 8 MiB as they lie in
// memory). The step's list is told by its buffer (the frames alternate
// between two). The run's clock is the stepped test clock, under which the
// game thread that starts a graphics task waits until the renderer has
// taken it: the memory written is the same, bit for bit, in every run.
struct KeptFrame {
    std::mutex mutex;
    int step = -1;           // the frame step whose list is kept; -1 none
    std::uint32_t start = 0; // its list's buffer, once the step began
    bool done = false;
};
KeptFrame& g_kept = *new KeptFrame;
std::filesystem::path g_kept_file;
constexpr std::uint32_t kept_memory_size = 0x800000;

void keep_frame(nucleon::recording::RenderRecord& record, const nucleon::OSTask& task) {
    std::lock_guard lock(g_kept.mutex);
    if (g_kept.done || g_kept.start == 0 || task.data_ptr() != g_kept.start) {
        return;
    }
    const std::uint32_t range[2] = {task.data_ptr(), task.data_ptr() + task.word(task_data_size)};
    std::ofstream out(g_kept_file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(range), sizeof range);
    out.write(reinterpret_cast<const char*>(record.rdram), kept_memory_size);
    g_kept.done = true;
}

// Called at the start of each frame step: in the kept step, the buffer of
// the list to keep.
void note_kept_step(std::uint8_t* rdram, int step) {
    std::lock_guard lock(g_kept.mutex);
    if (g_kept.step < 0 || g_kept.done || step != g_kept.step) {
        return;
    }
    const std::uint32_t next = talvex::load_u32(rdram, frame::dl_buffer_index_word) ^ 1u;
    g_kept.start = frame::dl_buffers[next != 0 ? 1 : 0];
}

} // namespace

// The video replacements the scheduler calls, noted in the event sequence
// before they run.
TALVEX_ROUTINE(smoke_vi_swap_buffer) {
    event("swap " + hex(talvex::a0(ctx)));
    guest_vi_swap_buffer(rdram, ctx);
}
TALVEX_ROUTINE(smoke_vi_black) {
    event("black " + std::to_string(talvex::a0(ctx)));
    guest_vi_black(rdram, ctx);
}

// The most game frames a scripted run plays: a whole game takes about
// 2,000.
constexpr int scripted_frame_limit = 20'000;
// Far above the slowest child run; only a hang reaches it.
constexpr auto hang_watchdog = std::chrono::minutes(25);

// The game's initialisation and frame step (stage B runs the real ones),
// with the game state and its phase noted after each of the first two.
std::atomic<int> g_frame_steps {0};
void (*g_after_init)(std::uint8_t* rdram) = nullptr; // the stage's own checks of the initialised game
void note_state(const char* after, std::uint8_t* rdram) {
    namespace gs = korvalis::game::flow::game_state_words;
    event(std::string(after) + " state " + std::to_string(talvex::load_s32(rdram, gs::state)) + " phase " +
          std::to_string(talvex::load_s32(rdram, gs::phase)));
}
TALVEX_ROUTINE(smoke_game_init) {
    game_init(rdram, ctx);
    note_state("init", rdram);
    if (g_after_init != nullptr) {
        g_after_init(rdram);
    }
}
// What a stage C run reports: the game state, its phase, the play sub-state
// and the open screen, each time one of them changed over a frame. The last
// report is kept under the events' mutex: a scripted run's game thread goes
// on stepping frames while the main thread prints the events and exits,
// holding that mutex, so the game thread must not touch it unlocked.
std::string g_last_flow;
std::int32_t g_last_score = 0;        // player 1's score
std::atomic<int> g_score_changes {0}; // how often it changed
void note_flow(std::uint8_t* rdram) {
    namespace gs = korvalis::game::flow::game_state_words;
    namespace menu_state = korvalis::game::flow::menu_state;
    const std::string now = "state " + std::to_string(talvex::load_s32(rdram, gs::state)) + " pause " +
        std::to_string(talvex::load_s32(rdram, gs::pause)) + " phase " + std::to_string(talvex::load_s32(rdram, gs::phase)) + " sub " +
        std::to_string(talvex::load_s32(rdram, gs::play_substate)) + " screen " +
        hex(talvex::load_u32(rdram, korvalis::game::flow::current_menu_screen)) + " item " +
        hex(talvex::load_u32(rdram, menu_state::base + menu_state::current_item)) + " leaving " +
        std::to_string(talvex::load_s32(rdram, menu_state::base + menu_state::transition));
    const std::int32_t score =
        talvex::load_s32(rdram, korvalis::game::players::player_record::at(0) + korvalis::game::players::player_record::score);
    std::lock_guard lock(g_events_mutex);
    if (now != g_last_flow) {
        g_last_flow = now;
        g_events.push_back("flow " + now + " @" + std::to_string(g_frame_steps.load()));
    }
    if (score != g_last_score) {
        g_last_score = score;
        ++g_score_changes;
        g_events.push_back("flow score " + std::to_string(score) + " @" + std::to_string(g_frame_steps.load()));
    }
}
// The high-score table as the game last showed it (stage C): each row's
// text object, "row size text", while the table is on; kept under the
// events' mutex like the flow report.
std::vector<std::string> g_shown_rows;
void note_table_shown(std::uint8_t* rdram) {
    namespace se = korvalis::game::text_entry::score_entry;
    namespace field = korvalis::game::text_objects::record;
    std::vector<std::string> rows;
    for (std::uint32_t r = 0; r < se::count; ++r) {
        const std::int32_t handle = talvex::load_s32(rdram, korvalis::game::flow::high_score_table + se::size * r + se::handle);
        if (handle >= 0 && static_cast<std::uint32_t>(handle) < korvalis::game::text_objects::record_count) {
            const std::uint32_t record = field::at(static_cast<std::uint32_t>(handle));
            rows.push_back(std::to_string(r) + " " + std::to_string(talvex::load_s32(rdram, record + field::base_size)) + " " +
                guest_text(rdram, record + field::text, korvalis::game::text_objects::longest_text));
        }
    }
    std::lock_guard lock(g_events_mutex);
    g_shown_rows = std::move(rows);
}
TALVEX_ROUTINE(smoke_game_frame_step) {
    note_kept_step(rdram, g_frame_steps.load());
    if (g_pad_script != nullptr && g_frame_steps.load() == scripted_frame_limit && !g_run_over) {
        // A script that never reaches its end: the run ends here, reported.
        namespace gs = korvalis::game::flow::game_state_words;
        event("frame limit: state " + std::to_string(talvex::load_s32(rdram, gs::state)) + " phase " +
            std::to_string(talvex::load_s32(rdram, gs::phase)));
        g_run_over = true;
    }
    if (g_pad_script != nullptr) {
        g_held = g_pad_script(rdram);
    }
    game_frame_step(rdram, ctx);
    if (g_pad_script != nullptr) {
        if (!g_run_over) {
            note_flow(rdram);
            namespace gs = korvalis::game::flow::game_state_words;
            if (talvex::load_s32(rdram, gs::state) == korvalis::game::flow::state_high_scores) {
                note_table_shown(rdram);
            }
            if (g_end_at_life_lost && talvex::load_s32(rdram, gs::state) == korvalis::game::flow::state_play &&
                talvex::load_s32(rdram, gs::play_substate) == korvalis::game::flow::play_life_lost) {
                g_run_over = true;
            }
            if (g_after_frame != nullptr) {
                g_after_frame(rdram);
            }
        }
    } else if (g_frame_steps < 2) {
        note_state("frame", rdram);
    }
    ++g_frame_steps;
}
// Stage C's console clock: one video frame per frame the game has stepped.
TALVEX_ROUTINE(smoke_get_time) {
    talvex::ret_u64(ctx, harness::frame_counted_time(rdram, static_cast<std::uint64_t>(g_frame_steps.load())));
}
// The shared input record as the game reads it (a one-player game plays
// with it too), with the script's buttons added to pad 0's and their new
// presses worked out the same way.
TALVEX_ROUTINE(smoke_input_read_buttons) {
    const std::uint32_t record = talvex::a0(ctx);
    const std::uint32_t before = harness::previous_buttons(rdram, record);
    input_read_buttons(rdram, ctx);
    harness::add_scripted_buttons(rdram, record, before, g_held.load() | g_fire.load());
}

namespace {

// The display list as the game submitted it (on the Gfx Thread, inside
// send_dl: the game writes the other buffer meanwhile).
// Stage D: the lists that load a glyph image of the font, by the game state
// when they came (the state is read as the list comes, so a list at a
// change of state may count for either).
bool g_count_glyph_lists = false;
std::map<std::int32_t, int> g_glyph_lists;

void capture_list(nucleon::recording::RenderRecord& record, const nucleon::OSTask& task) {
    if (g_kept.step >= 0) {
        keep_frame(record, task);
    }
    if (g_count_glyph_lists) {
        namespace hud = korvalis::game::hud;
        const std::uint32_t first = hud::font_images & 0x1FFFFFFFu;
        const std::uint32_t last = first + hud::font_image_size * hud::font_glyph_count;
        const std::uint32_t start = task.data_ptr();
        bool glyphs = false;
        for (std::uint32_t a = start; a < start + task.word(task_data_size) && !glyphs; a += 8) {
            const std::uint32_t image = talvex::load_u32(record.rdram, a + 4) & 0x1FFFFFFFu;
            glyphs = talvex::load_u32(record.rdram, a) >> 24 == 0xFDu && image >= first && image < last;
        }
        if (glyphs) {
            const std::int32_t state = talvex::load_s32(record.rdram, korvalis::game::flow::game_state_words::state);
            std::lock_guard lock(g_events_mutex);
            ++g_glyph_lists[state];
        }
    }
    if (g_pad_script != nullptr) {
        return; // a scripted run reports the game's flow only
    }
    std::vector<std::uint32_t> words;
    const std::uint32_t start = task.data_ptr();
    for (std::uint32_t a = start; a < start + task.word(task_data_size); a += 4) {
        words.push_back(talvex::load_u32(record.rdram, a));
    }
    g_lists.push_back("list at " + hex(start) + ", " + std::to_string(words.size() / 2) + " commands\n" + dltext::describe(words));
    g_screens_seen.push_back(record.screens.size());
    g_ticks_seen.push_back(g_vi_ticks.load());
    event("list " + hex(start));
}

talvex::StartupConfig start_record(int argc, char** argv) {
    talvex::StartupConfig config;
    config.argc = argc;
    config.argv = argv;
    config.version_major = 1;
    config.renderer_callbacks = nucleon::recording::renderer_callbacks();
    config.rsp_callbacks = shell::rsp_callbacks(); // the game's audio tasks
    config.audio_callbacks.queue_samples = [](std::int16_t*, std::size_t) {};
    config.audio_callbacks.get_frames_remaining = [] { return std::size_t {0}; };
    config.audio_callbacks.set_frequency = [](std::uint32_t) {};
    if (g_heard) {
        config.audio_callbacks = shell::audio_callbacks();
    }
    config.input_callbacks.poll_input = [] {};
    config.input_callbacks.get_input = [](int, std::uint16_t*, float*, float*) { return false; };
    config.input_callbacks.get_connected_device_info = [](int port) {
        return nucleon::ControllerDeviceInfo {port == 0 && g_pad0 ? 1u : 0u, 0};
    };
    config.gfx_callbacks.create_window = [](void*) { return nucleon::WindowHandle {&g_window, 1}; };
    // The main loop's event pump: the user quits once enough frames were
    // drawn, or when the script's run is over.
    config.gfx_callbacks.update_gfx = [](void*) {
        if (g_pad_script != nullptr ? g_run_over.load() : g_record.locked([](nucleon::recording::RenderRecord& r) {
                return r.tasks.size();
            }) >= frames_to_run) {
            talvex::quit_program();
        }
    };
    config.event_callbacks.vi_callback = [] { ++g_vi_ticks; };
    config.error_callbacks.show_error = [](const std::string& text) { std::fprintf(stderr, "[error box] %s\n", text.c_str()); };
    config.thread_callbacks.get_game_thread_name = [](const nucleon::OSThread* thread) {
        const auto* at = reinterpret_cast<const std::uint8_t*>(thread);
        std::lock_guard lock(g_threads_mutex);
        g_threads.push_back(static_cast<std::uint32_t>(at - g_record.rdram) + 0x80000000u);
        return "[Game] " + std::to_string(thread->id());
    };
    config.message_requeue = {1, 1, 1, 0, 0, 0, 1};
    return config;
}

// The application folder a stage C run uses (the parent's, so that the
// parent reads the pak the game wrote and a second run finds it); empty: a
// folder of the child's own.
std::filesystem::path g_app_folder;
// What a run puts into its application folder before the runtime starts.
void (*g_before_start)(const std::filesystem::path& app, const talvex::GameEntry& game) = nullptr;

[[noreturn]] void boot_stage(const imagemanifest::BuiltImage& built, std::vector<func_entry> code) {
    std::optional<talvex_test::TempFolder> own_app;
    if (g_app_folder.empty()) {
        own_app.emplace();
    }
    const std::filesystem::path app = own_app ? own_app->path() : g_app_folder;
    talvex::set_app_folder_path(app);
    if (g_before_start != nullptr) {
        g_before_start(app, built.entry);
    }

    talvex::register_game(built.entry);
    g_code = std::move(code);
    for (func_entry& e : g_code) {
        if (e.func == guest_vi_swap_buffer) {
            e.func = smoke_vi_swap_buffer;
        } else if (e.func == guest_vi_black) {
            e.func = smoke_vi_black;
        } else if (e.func == game_init) {
            e.func = smoke_game_init;
        } else if (e.func == game_frame_step) {
            e.func = smoke_game_frame_step;
        } else if (e.func == input_read_buttons && g_pad_script != nullptr) {
            e.func = smoke_input_read_buttons;
        } else if (e.func == guest_get_time && g_pad_script != nullptr) {
            e.func = smoke_get_time;
        }
    }
    if (g_heard) {
        // The program's device on SDL's disk driver (its own file, silence:
        // the output queues on the recording).
        const std::string disk_file = (app / "disk.f32").string();
        platform_testing::set_environment("SDL_AUDIODRIVER", "disk");
        platform_testing::set_environment("SDL_DISKAUDIOFILE", disk_file);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 || !shell::open_audio_device(shell::default_audio_rate)) {
            std::fprintf(stderr, "no audio device: %s\n", SDL_GetError());
            std::exit(2);
        }
        platform_testing::set_environment(stage_audio::file_variable, g_heard_file);
        if (!stage_audio::install_from_environment(g_code)) {
            std::exit(2);
        }
    }
    korvalis::register_game_code(g_code);
    const auto rom_file = app / (built.entry.game_id + ".z64");
    std::ofstream(rom_file, std::ios::binary)
        .write(reinterpret_cast<const char*>(built.rom.bytes.data()), static_cast<std::streamsize>(built.rom.bytes.size()));
    if (talvex::select_rom(rom_file, built.entry.game_id) != talvex::RomSelectionResult::Good) {
        std::fprintf(stderr, "the image %s was not accepted\n", built.entry.game_id.c_str());
        std::exit(2);
    }

    // The run's clock: the stepped test clock, moved on one video frame at a
    // time by the driver thread once the game and the host threads are done
    // with the last one (nucleon::FrameStepClock). A run ends after a number
    // of game frames (the script's, or frames_to_run lists).
    //
    // A game that hangs never lets the user quit: a watchdog far above the
    // slowest run (a sanitizer build on two loaded cores plays a whole game
    // in a few minutes) reports where the game stood and fails the child
    // instead; ctest's time-out stays the outer guard. (Never destroyed: the
    // watchdog may still be waiting on it when the child exits.)
    static Watchdog& watchdog = *new Watchdog;
    std::thread([] {
        std::unique_lock lock(watchdog.mutex);
        if (watchdog.changed.wait_for(lock, hang_watchdog, [] { return watchdog.done; })) {
            return;
        }
        namespace gs = korvalis::game::flow::game_state_words;
        std::fprintf(stderr, "[hang] state %d phase %d after %d frame steps\n", talvex::load_s32(g_record.rdram, gs::state),
            talvex::load_s32(g_record.rdram, gs::phase), g_frame_steps.load());
        std::lock_guard events_lock(g_events_mutex);
        for (const std::string& e : g_events) {
            std::fprintf(stderr, "[event] %s\n", e.c_str());
        }
        std::fflush(stderr);
        std::_Exit(3);
    }).detach();
    static nucleon::FrameStepClock& clock = *new nucleon::FrameStepClock;
    clock.install();
    std::thread driver([] {
        while (clock.step()) {
        }
        clock.run_out();
    });
    nucleon::recording::install(&g_record);
    g_record.on_send_dl = capture_list;
    std::string args[] = {"korvalis", "--game", built.entry.mod_game_id};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data()};
    talvex::start_runtime(start_record(3, argv));
    clock.stop_running_out();
    driver.join();

    // The game's threads are blocked now (the Gfx Thread is gone): their
    // records can be read.
    std::lock_guard lock(g_record.mutex);
    for (std::size_t k = 0; k < g_lists.size(); ++k) {
        std::istringstream text(g_lists[k]);
        for (std::string line; std::getline(text, line);) {
            std::fprintf(stderr, "[list %zu] %s\n", k, line.c_str());
        }
        std::fprintf(stderr, "[list %zu screens] %zu %d\n", k, g_screens_seen[k], g_ticks_seen[k]);
    }
    for (const nucleon::ViRegisters& s : g_record.screens) {
        std::fprintf(stderr, "[screen] %s %s\n", hex(s.origin).c_str(), hex(s.h_start).c_str());
    }
    for (const std::uint32_t t : g_threads) {
        const auto word = [t](std::uint32_t field) { return talvex::load_u32(g_record.rdram, t + field); };
        std::fprintf(stderr, "[thread] %d %d %s\n", static_cast<int>(word(nucleon::guest_thread::id)),
            static_cast<int>(word(nucleon::guest_thread::priority)), hex(word(nucleon::guest_thread::stack) + 16).c_str());
    }
    std::lock_guard events_lock(g_events_mutex);
    for (const std::string& e : g_events) {
        std::fprintf(stderr, "[event] %s\n", e.c_str());
    }
    if (g_pad_script != nullptr) {
        namespace se = korvalis::game::text_entry::score_entry;
        for (std::uint32_t r = 0; r < se::count; ++r) {
            const std::uint32_t e = korvalis::game::flow::high_score_table + se::size * r;
            std::fprintf(stderr, "[table] %d %s\n", talvex::load_s32(g_record.rdram, e + se::score),
                guest_text(g_record.rdram, e + se::name, 10).c_str());
        }
        for (const std::string& row : g_shown_rows) {
            std::fprintf(stderr, "[shown] %s\n", row.c_str());
        }
        for (const auto& [state, lists] : g_glyph_lists) {
            std::fprintf(stderr, "[glyph lists] %d %d\n", state, lists);
        }
    }
    for (const std::uint32_t s : harness::boot_b::screens_opened()) {
        std::fprintf(stderr, "[opened] %s\n", hex(s).c_str());
    }
    std::fprintf(stderr, "[frame steps] %d\n", g_frame_steps.load());
    std::fprintf(stderr, "[done]\n");
    std::fflush(stderr);
    if (g_heard) {
        SDL_CloseAudioDevice(shell::audio_output().device());
    }
    {
        std::lock_guard watchdog_lock(watchdog.mutex);
        watchdog.done = true;
    }
    watchdog.changed.notify_all();
    if (own_app) {
        // The opened mods keep their archives open, and Windows removes no
        // open file: they are closed first (the game's threads are blocked).
        talvex::mods::close_mods();
        std::filesystem::remove_all(own_app->path()); // std::exit runs no destructor of this frame
    }
    std::exit(0);
}

[[noreturn]] void boot_stage_a() {
    boot_stage(harness::boot_a::image(), harness::boot_a::code_section(shell::game_code_functions()));
}

// Stage B also reports the screens the front end opened (at the end) and
// the class-9 records of mode 1 that game_init left without an instance
// (flags not negative).
[[noreturn]] void boot_stage_b(bool pad0) {
    g_pad0 = pad0;
    g_after_init = [](std::uint8_t* rdram) {
        namespace defs = korvalis::game::definitions;
        for (const std::uint32_t i : harness::boot_b::mode1_records()) {
            if (talvex::load_s16(rdram, defs::class9_record::at(i) + defs::record::flags) >= 0) {
                std::fprintf(stderr, "[not instantiated] 9:%u\n", i);
            }
        }
    };
    boot_stage(harness::boot_b::image(), harness::boot_b::code_section(shell::game_code_functions()));
}

// Stage C: a pad in port 0. The script presses Start on the press-start
// screen, moves the cursor up from the main menu's default item to one
// player and presses A there; in play it pauses once and resumes, fires
// (below), then stands; at the name entry it types the name; each press is
// held for one frame and released for the next, until the game reacts. The
// run is over once the game is back at the front end with a screen open.
namespace stage_c {
namespace menu_state = korvalis::game::flow::menu_state;
std::uint32_t g_last_held = 0;
bool g_played = false; // the game has been in play
bool g_paused = false; // the game has been paused once
int g_name_step = 0;   // the name entry's presses made
std::uint32_t wanted(std::uint8_t* rdram) {
    namespace flow = korvalis::game::flow;
    namespace gs = flow::game_state_words;
    const std::int32_t state = talvex::load_s32(rdram, gs::state);
    const std::uint32_t screen = talvex::load_u32(rdram, flow::current_menu_screen);
    const std::uint32_t item = talvex::load_u32(rdram, menu_state::base + menu_state::current_item);
    const bool leaving = talvex::load_u32(rdram, menu_state::base + menu_state::transition) != 0;
    if (state == flow::state_play) {
        g_played = true;
        if (talvex::load_s32(rdram, gs::pause) != 0) {
            g_paused = true;
            return screen == flow::pause_screen && item == harness::boot_c::resume_item && !leaving ? flow::DIR_A : 0u;
        }
        return !g_paused && talvex::load_s32(rdram, gs::play_substate) == flow::play_running ? flow::DIR_START : 0u;
    }
    if (state == flow::state_player_out && talvex::load_s32(rdram, gs::phase) != 0) {
        // The name: the strip's second character, taken, then done.
        static constexpr std::uint32_t name_presses[] = {flow::DIR_RIGHT, 0x10, flow::DIR_START};
        return g_name_step < 3 ? name_presses[g_name_step++] : 0u;
    }
    if (state != flow::state_front_end || leaving) {
        return 0;
    }
    if (g_played) {
        if (screen != 0) {
            g_run_over = true; // back at the front end, its first screen open
        }
        return 0;
    }
    const auto& main = harness::boot_c::main_items();
    if (screen == flow::pad_screen) {
        return flow::DIR_START;
    }
    if (screen == flow::main_menu_screen && item == main[1].address) {
        return flow::DIR_UP;
    }
    if (screen == flow::main_menu_screen && item == main[0].address) {
        return flow::DIR_A;
    }
    return 0;
}
// After the pause, player 1 fires while it plays, turning its aim one
// eighth of a circle every few frames, until its shots have taken
// `kills_wanted` chasers (its score changed that often: a mod may change
// what a kill scores; stage D: the whole first wave); then it stands.
constexpr std::int32_t kills_wanted = 2;
constexpr int frames_per_aim = 12;
int g_fire_frames = 0;
int g_kills_wanted = kills_wanted;
// Held fire (0) shoots whenever the weapon may; otherwise the aim is held
// for one frame in every `g_fire_every`, one shot each.
int g_fire_every = 0;
std::uint32_t fire(std::uint8_t* rdram) {
    namespace c = korvalis::game::controllers;
    static constexpr std::uint32_t aims[] = {c::game_second_up, c::game_second_up | c::game_second_right, c::game_second_right,
        c::game_second_down | c::game_second_right, c::game_second_down, c::game_second_down | c::game_second_left, c::game_second_left,
        c::game_second_up | c::game_second_left};
    if (!g_paused || !harness::in_running_play(rdram) || g_score_changes >= g_kills_wanted) {
        return 0;
    }
    const int frame = g_fire_frames++;
    if (g_fire_every > 0 && frame % g_fire_every != 0) {
        return 0;
    }
    return aims[frame / frames_per_aim % std::size(aims)];
}
std::uint32_t script(std::uint8_t* rdram) {
    const std::uint32_t held = g_last_held != 0 ? 0u : wanted(rdram);
    g_last_held = held;
    g_fire = fire(rdram);
    return held;
}
} // namespace stage_c

// The name the script types: the strip's first character moved on once,
// taken, then done (the taken character stays under the cursor).
constexpr const char* typed_name = "bb";

[[noreturn]] void boot_stage_c() {
    g_pad0 = true;
    g_pad_script = stage_c::script;
    boot_stage(harness::boot_c::image(), harness::boot_b::code_section(shell::game_code_functions()));
}

// Stage C with add_score's MIPS code in its image, played as stage C is up
// to the first life lost, with the "score_rule" mod in its mods folder:
// enabled in the mod list ("mods.json") when g_score_rule_on, otherwise
// left off. The program's own mod system loads it at the game's start.
bool g_score_rule_on = false;
[[noreturn]] void boot_stage_c_with_score_rule() {
    g_pad0 = true;
    g_pad_script = stage_c::script;
    g_end_at_life_lost = true;
    g_before_start = [](const std::filesystem::path& app, const talvex::GameEntry& game) {
        talvex::mods::install_mod_system();
        harness::score_rule::write_mod(app / "mods", game.mod_game_id);
        if (g_score_rule_on) {
            talvex::mods::write_mods_json(app / "mods.json", "", {harness::score_rule::mod_id}, {harness::score_rule::mod_id});
        }
    };
    imagemanifest::BuiltImage built = harness::boot_c::image();
    harness::defs::DefinitionImage data = harness::boot_c::definition_image();
    harness::score_routine::add_to(data.builder());
    built.rom = data.build();
    built.entry.rom_hash = built.rom.digest;
    boot_stage(built, harness::boot_b::code_section(shell::game_code_functions()));
}

// Stage D: stage C's script, firing until the first wave's chasers are all
// down; after every frame on the front end the child reports each text
// object shown, its text and how many of its characters have a glyph
// instance ("text" events, when they change), and it counts the lists that
// draw glyph images by game state.
std::string g_last_texts;
void note_texts(std::uint8_t* rdram) {
    namespace to = korvalis::game::text_objects;
    if (talvex::load_s32(rdram, korvalis::game::flow::game_state_words::state) != korvalis::game::flow::state_front_end) {
        return;
    }
    std::string texts;
    for (std::uint32_t h = 0; h < to::record_count; ++h) {
        const std::uint32_t r = to::record::at(h);
        const std::uint32_t head = talvex::load_u32(rdram, r + to::record::head);
        if ((head & to::in_use_bit) == 0 || (head & to::shown_bit) == 0) {
            continue;
        }
        const std::int32_t length = talvex::load_s32(rdram, r + to::record::length);
        int glyphs = 0;
        for (std::int32_t k = 0; k < length && k < static_cast<std::int32_t>(to::longest_text); ++k) {
            glyphs += talvex::load_s16(rdram, r + to::record::glyphs + 2 * static_cast<std::uint32_t>(k)) >= 0 ? 1 : 0;
        }
        texts +=
            (texts.empty() ? "" : "|") + guest_text(rdram, r + to::record::text, to::longest_text) + " glyphs " + std::to_string(glyphs);
    }
    std::lock_guard lock(g_events_mutex);
    if (texts != g_last_texts) {
        g_last_texts = texts;
        g_events.push_back("text " + texts + " @" + std::to_string(g_frame_steps.load()));
    }
}

// Stage D's running play as the wave fades in: the first frame whose
// Start press (the script's, in the game's newly pressed word) the game
// left unpaused while the fade level was not 0 ("fade kept start"), and the
// first frame after which the fade level is 0 ("fade over").
bool g_start_kept_seen = false;
bool g_fade_over_seen = false;
void note_fade(std::uint8_t* rdram) {
    namespace flow = korvalis::game::flow;
    if (!harness::in_running_play(rdram)) {
        return;
    }
    const std::string at = " @" + std::to_string(g_frame_steps.load());
    const bool fading = talvex::load_s32(rdram, flow::fade_level_word) != 0;
    const std::uint32_t pressed = talvex::load_u32(rdram, flow::game_record::field(flow::game_record::pressed_copy));
    std::lock_guard lock(g_events_mutex);
    if (fading && (pressed & flow::DIR_START) != 0 && !g_start_kept_seen) {
        g_start_kept_seen = true;
        g_events.push_back("fade kept start" + at);
    }
    if (!fading && !g_fade_over_seen) {
        g_fade_over_seen = true;
        g_events.push_back("fade over" + at);
    }
}

// Stage D's frame for the renderer: the frame after the first kill (the
// HUD shows the score).
void after_frame_d(std::uint8_t* rdram) {
    note_texts(rdram);
    note_fade(rdram);
    namespace pr = korvalis::game::players::player_record;
    std::lock_guard lock(g_kept.mutex);
    if (g_kept.step < 0 && talvex::load_s32(rdram, pr::at(0) + pr::score) > 0) {
        g_kept.step = g_frame_steps.load() + 1;
    }
}

[[noreturn]] void boot_stage_d() {
    g_pad0 = true;
    g_pad_script = stage_c::script;
    g_after_frame = after_frame_d;
    g_count_glyph_lists = true;
    stage_c::g_kills_wanted = harness::boot_d::wave_chasers;
    boot_stage(harness::boot_d::image(), harness::boot_d::code_section(shell::game_code_functions()));
}

// Stage D heard: stage C's script up to the first life lost, without its
// pause, firing one shot every `heard_shot_frames` frames (each shot's
// effect ends before the next starts, so each is heard alone); the
// program's audio output recorded with the sound log.
constexpr int heard_shot_frames = 40;
[[noreturn]] void boot_stage_d_heard() {
    g_pad0 = true;
    g_pad_script = stage_c::script;
    stage_c::g_paused = true;
    stage_c::g_fire_every = heard_shot_frames;
    g_end_at_life_lost = true;
    stage_c::g_kills_wanted = harness::boot_d::wave_chasers;
    g_heard = true;
    boot_stage(harness::boot_d::image(), harness::boot_d::code_section(shell::game_code_functions()));
}

// ---- The parent ---------------------------------------------------------------------

std::string g_output; // the child's standard error

MATCHER(KeptAsChildOutput, "") {
    g_output = arg;
    return true;
}

struct Seen {
    std::vector<std::string> lists;                               // text of each list, with its heading line
    std::vector<std::size_t> screens_before;                      // screens recorded before each list
    std::vector<int> ticks_before;                                // video frames completed before each list
    std::vector<std::pair<std::uint32_t, std::uint32_t>> screens; // origin, h_start
    std::set<std::tuple<int, int, std::uint32_t>> threads;        // id, priority, stack top
    std::vector<std::string> error_boxes;
    std::vector<std::string> events; // lists, swaps and blanking, in order
    std::vector<std::string> opened; // screens the front end opened
    std::vector<std::string> not_instantiated;
};

Seen parse(const std::string& output) {
    Seen seen;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        std::size_t k = 0;
        std::size_t screens = 0;
        int ticks = 0;
        char rest[32] = {};
        if (std::sscanf(line.c_str(), "[list %zu screens] %zu %d", &k, &screens, &ticks) == 3) {
            seen.screens_before.push_back(screens);
            seen.ticks_before.push_back(ticks);
        } else if (std::sscanf(line.c_str(), "[list %zu]", &k) == 1) {
            if (seen.lists.size() <= k) {
                seen.lists.resize(k + 1);
            }
            seen.lists[k] += line.substr(line.find(']') + 2) + "\n";
        } else if (std::uint32_t origin = 0, h_start = 0;
                   std::sscanf(line.c_str(), "[screen] %" SCNx32 " %" SCNx32, &origin, &h_start) == 2) {
            seen.screens.emplace_back(origin, h_start);
        } else if (int id = 0, priority = 0; std::sscanf(line.c_str(), "[thread] %d %d %31s", &id, &priority, rest) == 3) {
            seen.threads.emplace(id, priority, static_cast<std::uint32_t>(std::stoul(rest, nullptr, 16)));
        } else if (line.rfind("[event] ", 0) == 0) {
            seen.events.push_back(line.substr(8));
        } else if (line.rfind("[opened] ", 0) == 0) {
            seen.opened.push_back(line.substr(9));
        } else if (line.rfind("[not instantiated] ", 0) == 0) {
            seen.not_instantiated.push_back(line.substr(19));
        } else if (line.rfind("[error box]", 0) == 0) {
            seen.error_boxes.push_back(line);
        }
    }
    return seen;
}

// The commands of a list's text (its heading line dropped).
std::vector<std::string> commands(const std::string& list) {
    std::vector<std::string> out;
    std::istringstream in(list);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        out.push_back(line);
    }
    return out;
}

// The screen is blanked at the start, unblanked once after the first list,
// and each list's task then swaps to its framebuffer, the two in turn from
// the first; the lists alternate between the two buffers.
void expect_lists_alternate(const Seen& seen) {
    std::vector<std::string> expected_events = {"black 1"};
    for (std::size_t k = 0; k < seen.lists.size(); ++k) {
        expected_events.push_back("list " + hex(frame::dl_buffers[k % 2 == 0 ? 1 : 0]));
        if (k == 0) {
            expected_events.push_back("black 0");
        }
        expected_events.push_back("swap " + hex(frame::framebuffers[k % 2]));
    }
    std::vector<std::string> events = seen.events;
    // The last task may still be running when the user quits.
    if (events.size() + 1 == expected_events.size()) {
        expected_events.pop_back();
    }
    EXPECT_EQ(events, expected_events);
}

TEST(GameBootSmoke, StageABootsAndDrawsOneFramePerRetrace) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(boot_stage_a(), ::testing::ExitedWithCode(0), KeptAsChildOutput());
    ASSERT_THAT(g_output, ::testing::HasSubstr("[done]"));
    const Seen seen = parse(g_output);
    EXPECT_THAT(seen.error_boxes, ::testing::IsEmpty());
    ASSERT_GE(seen.lists.size(), frames_to_run) << g_output;
    ASSERT_EQ(seen.screens_before.size(), seen.lists.size());

    // The lists alternate between the two buffers. The first holds the
    // set-up and the projection, then the end (the game step is the clock
    // and the frame end); every later one also the base state, the backdrop
    // (the wave mesh of kind 0, in the overlay projection) and the base
    // shaded state.
    for (std::size_t k = 0; k < seen.lists.size(); ++k) {
        const std::uint32_t buffer = frame::dl_buffers[k % 2 == 0 ? 1 : 0];
        EXPECT_THAT(seen.lists[k], ::testing::StartsWith("list at " + hex(buffer) + ", " + (k == 0 ? "34" : "82") + " commands\n")) << k;
        const std::vector<std::string> c = commands(seen.lists[k]);
        ASSERT_GE(c.size(), 2u);
        EXPECT_THAT(c[c.size() - 2], ::testing::HasSubstr("G_RDPFULLSYNC")) << k;
        EXPECT_THAT(c.back(), ::testing::HasSubstr("G_ENDDL")) << k;
        if (k >= 3) {
            EXPECT_EQ(seen.lists[k], seen.lists[k - 2]) << "list " << k << " differs from list " << k - 2;
        }
    }
    const auto golden =
        dltext::check_golden(std::string(TRANSLATED_GOLDEN_DIR) + "/game_boot_lists.txt", seen.lists[0] + seen.lists[1] + seen.lists[2]);
    EXPECT_TRUE(golden.matches) << golden.message;

    expect_lists_alternate(seen);

    // What reached the screen: the launcher's placeholder frames until the
    // game sets its video mode, then blank (perhaps one frame of the
    // placeholder's framebuffer in the game's mode, from the tick between
    // the mode and the blanking); from the first list drawn on, the game's
    // framebuffers only, never blank again.
    const std::uint32_t shown[2] = {nucleon::virtual_to_physical(frame::framebuffers[0]) + boot::field_origin,
        nucleon::virtual_to_physical(frame::framebuffers[1]) + boot::field_origin};
    const auto is_game_picture = [&](const std::pair<std::uint32_t, std::uint32_t>& screen) {
        return screen.second != 0 && (screen.first == shown[0] || screen.first == shown[1]);
    };
    std::size_t first_shown = 0;
    while (first_shown < seen.screens.size() && !is_game_picture(seen.screens[first_shown])) {
        ++first_shown;
    }
    ASSERT_LT(first_shown, seen.screens.size()) << "no game framebuffer ever shown";
    EXPECT_GE(first_shown, seen.screens_before[0]) << "a game framebuffer shown before the first list was drawn";
    std::set<std::uint32_t> origins;
    for (std::size_t s = first_shown; s < seen.screens.size(); ++s) {
        EXPECT_TRUE(is_game_picture(seen.screens[s]))
            << "screen " << s << ": " << hex(seen.screens[s].first) << " " << hex(seen.screens[s].second);
        origins.insert(seen.screens[s].first);
    }
    EXPECT_EQ(origins, (std::set<std::uint32_t> {shown[0], shown[1]}));

    // At most one frame per video frame: each list after the first waits for
    // a retrace after the previous one was done, so when list k comes, k
    // retraces have been posted; the video frame of the last one may still
    // be finishing (its count is taken after the retrace is posted).
    for (std::size_t k = 1; k < seen.ticks_before.size(); ++k) {
        EXPECT_GE(seen.ticks_before[k], static_cast<int>(k) - 1) << "list " << k << " came too early";
    }

    // The game's threads: id, priority (the idle thread's lowered to 0) and
    // stack top: the scheduler's three, the controllers' and the audio
    // start-up's audio thread.
    namespace sc = scheduler;
    const std::set<std::tuple<int, int, std::uint32_t>> threads = {
        {boot::audio_thread, boot::audio_thread, korvalis::game::audio::audio_thread_stack_top},
        {1, 0, boot::idle_stack_top},
        {3, 10, boot::main_stack_top},
        {8, 15, controllers::thread_stack_top},
        {19, 120, sc::retrace_stack_top},
        {18, 110, sc::audio_stack_top},
        {17, 100, sc::gfx_stack_top},
    };
    EXPECT_EQ(seen.threads, threads);
}

// Stage B: the game's own initialisation leaves the game in the front end
// (state 5, phase 0), whose first frame opens the first screen (the one for
// a controller in port 0 when there is one) and goes on to phase 1; every
// record the level preparation's mode 1 names was instantiated; the lists
// keep alternating.
void expect_stage_b(bool pad0, std::uint32_t first_screen) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(boot_stage_b(pad0), ::testing::ExitedWithCode(0), KeptAsChildOutput());
    ASSERT_THAT(g_output, ::testing::HasSubstr("[done]"));
    const Seen seen = parse(g_output);
    EXPECT_THAT(seen.error_boxes, ::testing::IsEmpty());
    ASSERT_GE(seen.lists.size(), frames_to_run) << g_output;
    EXPECT_THAT(seen.events, ::testing::Contains("init state 5 phase 0"));
    EXPECT_THAT(seen.events, ::testing::Contains("frame state 5 phase 1"));
    ASSERT_THAT(seen.opened, ::testing::Not(::testing::IsEmpty()));
    EXPECT_EQ(seen.opened.front(), hex(first_screen));
    EXPECT_THAT(seen.not_instantiated, ::testing::IsEmpty());
    Seen drawn = seen;
    std::erase_if(drawn.events, [](const std::string& e) { return e.rfind("init ", 0) == 0 || e.rfind("frame ", 0) == 0; });
    expect_lists_alternate(drawn);
}

TEST(GameBootSmoke, StageBWithoutAPadOpensTheFirstScreen) {
    expect_stage_b(false, korvalis::game::flow::first_screen);
}

TEST(GameBootSmoke, StageBWithAPadInPort0OpensItsScreen) {
    expect_stage_b(true, korvalis::game::flow::pad_screen);
}

// A stage C run's flow report: each line with the frame it came at taken
// off (in `frames`).
struct FlowReport {
    std::vector<std::string> lines;
    std::vector<int> frames;
    std::vector<std::string> table; // the high-score table at the end: "score name"
    std::vector<std::string> shown; // its rows' text objects as last shown: "row size text"
};
//
// The parent's application folder reaches the child through the environment:
// the child runs the test from its start again, with a temporary folder of
// its own, which it drops.
constexpr const char* app_folder_variable = "TALVEX_GAME_FLOW_C_APP";
std::filesystem::path shared_app_folder(const std::filesystem::path& own) {
    const char* given = std::getenv(app_folder_variable);
    if (given == nullptr) {
        platform_testing::set_environment(app_folder_variable, own.string());
        return own;
    }
    if (own != given) {
        std::filesystem::remove_all(own);
    }
    return given;
}
FlowReport flow_report();
FlowReport run_stage(void (*boot)(), const std::filesystem::path& app) {
    g_app_folder = app;
    EXPECT_EXIT(boot(), ::testing::ExitedWithCode(0), KeptAsChildOutput());
    g_app_folder.clear();
    return flow_report();
}
// The report of the child output kept last.
FlowReport flow_report() {
    FlowReport report;
    EXPECT_THAT(g_output, ::testing::HasSubstr("[done]"));
    const Seen seen = parse(g_output);
    EXPECT_THAT(seen.error_boxes, ::testing::IsEmpty());
    for (const std::string& e : seen.events) {
        if (e.rfind("flow ", 0) == 0) {
            const std::size_t at = e.rfind(" @");
            report.lines.push_back(e.substr(5, at - 5));
            report.frames.push_back(std::stoi(e.substr(at + 2)));
        }
    }
    std::istringstream in(g_output);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("[table] ", 0) == 0) {
            report.table.push_back(line.substr(8));
        } else if (line.rfind("[shown] ", 0) == 0) {
            report.shown.push_back(line.substr(8));
        }
    }
    return report;
}
FlowReport run_stage_c(const std::filesystem::path& app) {
    return run_stage(boot_stage_c, app);
}

// One line of a scripted run's flow report.
std::string flow_line(int state, int pause, int phase, int sub, std::uint32_t screen, std::uint32_t item, int leaving) {
    return "state " + std::to_string(state) + " pause " + std::to_string(pause) + " phase " + std::to_string(phase) + " sub " +
        std::to_string(sub) + " screen " + hex(screen) + " item " + hex(item) + " leaving " + std::to_string(leaving);
}

// A scripted run's report from the press-start screen into play: Start
// opens the main menu on its default item, up moves to one player, A starts
// the leave transition there; the level's opening with its captions, the
// wave set-up, play (the menu's item and transition stay as the menu left
// them); Start pauses on the pause screen's resume item, A resumes.
std::vector<std::string> lines_into_play() {
    namespace f = korvalis::game::flow;
    const auto& main = harness::boot_c::main_items();
    const std::uint32_t one = main[0].address;
    const std::uint32_t resume = harness::boot_c::resume_item;
    return {
        flow_line(5, 0, 1, 0, f::pad_screen, harness::boot_c::start_item, 0),
        flow_line(5, 0, 1, 0, f::main_menu_screen, main[1].address, 0),
        flow_line(5, 0, 1, 0, f::main_menu_screen, one, 0),
        flow_line(5, 0, 1, 0, f::main_menu_screen, one, 1),
        flow_line(9, 0, 0, f::play_intro, 0, one, 1),
        flow_line(9, 0, 1, f::play_intro, 0, one, 1),
        flow_line(9, 0, 1, f::play_wave_setup, 0, one, 1),
        flow_line(9, 0, 1, f::play_running, 0, one, 1),
        flow_line(9, 2, 1, f::play_running, f::pause_screen, resume, 0),
        flow_line(9, 0, 1, f::play_running, 0, resume, 0),
    };
}

// The rest of the report once the chasers take the lives of a player who
// stands: the first life lost, the wave set up again, play, the last life;
// game over: the name entry, then the table; the attract loop, then the
// front end's first screen (a pad in port 0: the press-start screen).
std::vector<std::string> lines_from_lives_lost() {
    namespace f = korvalis::game::flow;
    const std::uint32_t resume = harness::boot_c::resume_item;
    std::vector<std::string> lines = {
        flow_line(9, 0, 1, f::play_life_lost, 0, resume, 0),
        flow_line(9, 0, 1, f::play_wave_setup, 0, resume, 0),
        flow_line(9, 0, 1, f::play_running, 0, resume, 0),
        flow_line(9, 0, 1, f::play_life_lost, 0, resume, 0),
        flow_line(f::state_player_out, 0, 0, f::play_life_lost, 0, resume, 0),
        flow_line(f::state_player_out, 0, 1, f::play_life_lost, 0, resume, 0),
        flow_line(f::state_high_scores, 0, 0, f::play_life_lost, 0, resume, 0),
        flow_line(f::state_high_scores, 0, 1, f::play_life_lost, 0, resume, 0),
    };
    for (int state = 1; state <= 4; ++state) {
        lines.push_back(flow_line(state, 0, 0, f::play_life_lost, 0, resume, 0));
        lines.push_back(flow_line(state, 0, 1, f::play_life_lost, 0, resume, 0));
    }
    lines.push_back(flow_line(5, 0, 0, f::play_life_lost, 0, resume, 0));
    lines.push_back(flow_line(5, 0, 1, f::play_life_lost, f::pad_screen, harness::boot_c::start_item, 0));
    return lines;
}

// Stage C, the whole game: from the press-start screen through the main menu
// into a one-player game (the level's opening, the wave set-up, play), a
// pause and its resume, the player's shots taking chasers, then the chasers
// taking both lives of a player who stands, the game over, the name entry
// (the score takes the fixture table's row 3), the table (the new row
// highlighted), the attract loop (states 1 to 4) and back to the front end,
// in this order and nothing else in between. The text objects are the
// game's own throughout. The game wrote its save note to the pak with the
// new row; a second run on that pak starts with that row and reports the
// same flow at the same frames.
TEST(GameFlowC, FromBootThroughAGameToTheTableAndBackToTheTitle) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    talvex_test::TempFolder own_app;
    const std::filesystem::path app = shared_app_folder(own_app.path());
    const FlowReport first = run_stage_c(app);

    std::vector<std::string> expected = lines_into_play();
    // The player's shots take chasers one at a time, each adding its score:
    // at least the two the script fires for (a shot still flying when it
    // stops may take one more).
    const auto kills = static_cast<std::int32_t>(
        std::count_if(first.lines.begin(), first.lines.end(), [](const std::string& l) { return l.rfind("score ", 0) == 0; }));
    EXPECT_GE(kills, stage_c::kills_wanted);
    for (std::int32_t k = 1; k <= kills; ++k) {
        expected.push_back("score " + std::to_string(k * harness::boot_c::chaser_score));
    }
    const std::int32_t score = kills * harness::boot_c::chaser_score;
    const std::vector<std::string> rest = lines_from_lives_lost();
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(first.lines, expected) << g_output;
    // Frames increase (a score may change in the frame of the line before).
    for (std::size_t k = 1; k < first.frames.size(); ++k) {
        if (first.lines[k].rfind("score ", 0) == 0) {
            EXPECT_LE(first.frames[k - 1], first.frames[k]) << "line " << k;
        } else {
            EXPECT_LT(first.frames[k - 1], first.frames[k]) << "line " << k;
        }
    }

    // The table: the game's score with the typed name at row 3, the rows
    // below moved down one.
    const auto& scores = harness::boot_c::high_scores();
    std::vector<std::string> table;
    for (std::size_t r = 0; r < 20; ++r) {
        const std::size_t from = r < 3 ? r : r - 1;
        table.push_back(
            r == 3 ? std::to_string(score) + " " + std::string(typed_name) : std::to_string(scores[from].score) + " " + scores[from].name);
    }
    EXPECT_EQ(first.table, table);
    EXPECT_EQ(talvex_test::pak_table(app), table);
    // As the table was shown: the new row large (160) with the typed name,
    // every other row at the normal size (120).
    // (No ASSERT before the second run: the child of that run runs this
    // test again up to it, with nothing reported here.)
    bool new_row_shown = false;
    for (const std::string& row : first.shown) {
        std::istringstream fields(row);
        int r = -1, size = 0;
        fields >> r >> size;
        if (r == 3) {
            new_row_shown = true;
            EXPECT_EQ(size, 160) << row;
            EXPECT_THAT(row, ::testing::EndsWith(" " + std::string(typed_name))) << row;
        } else {
            EXPECT_EQ(size, 120) << row;
        }
    }
    EXPECT_TRUE(new_row_shown) << ::testing::PrintToString(first.shown);

    // A second run on that pak: the table it loads holds the row, the flow
    // is the same at the same frames, and its own score 0 goes below the
    // equal one.
    const FlowReport second = run_stage_c(app);
    platform_testing::unset_environment(app_folder_variable);
    EXPECT_EQ(second.lines, first.lines);
    EXPECT_EQ(second.frames, first.frames);
    ASSERT_EQ(second.table.size(), 20u);
    EXPECT_EQ(second.table[3], table[3]);
    EXPECT_EQ(second.table[4], table[3]);
}

// Stage D, a whole game that is seen and ends: the title's texts carry a
// glyph instance for every character; the scripted game pauses and resumes
// (Start pauses only once the wave's fade-in is over), clears the first
// wave (its three chasers shot, the score going up by each one's worth), the
// next level starts, the chasers of its endless wave take both lives, and
// the game over, the name entry, the table and the attract loop lead back
// to the front end; lists on the front end, in play and on the table draw
// the font's glyph images. The frame after the first kill, drawn by the
// renderer from the game's own list and memory, matches its golden.
TEST(GameFlowD, FromTheTitleThroughAClearedWaveToGameOver) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    talvex_test::TempFolder own_app;
    const std::filesystem::path app = shared_app_folder(own_app.path());
    g_kept_file = app / "kept_frame.bin";
    const FlowReport report = run_stage(boot_stage_d, app);
    platform_testing::unset_environment(app_folder_variable);

    namespace f = korvalis::game::flow;
    const auto& main = harness::boot_c::main_items();
    const std::uint32_t resume = harness::boot_c::resume_item;
    std::vector<std::string> expected = lines_into_play();
    // Every chaser of the first wave, one at a time; then the wave is
    // cleared and the next level begins with its opening.
    for (std::int32_t k = 1; k <= harness::boot_d::wave_chasers; ++k) {
        expected.push_back("score " + std::to_string(k * harness::boot_c::chaser_score));
    }
    expected.insert(expected.end(),
        {
            flow_line(9, 0, 0, f::play_wave_cleared, 0, resume, 0),
            flow_line(9, 0, 1, f::play_wave_cleared, 0, resume, 0),
            flow_line(9, 0, 1, f::play_next_level, 0, resume, 0),
            flow_line(9, 0, 0, f::play_intro, 0, resume, 0),
            flow_line(9, 0, 1, f::play_intro, 0, resume, 0),
            flow_line(9, 0, 1, f::play_wave_setup, 0, resume, 0),
            flow_line(9, 0, 1, f::play_running, 0, resume, 0),
        });
    const std::vector<std::string> rest = lines_from_lives_lost();
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(report.lines, expected) << g_output;
    for (std::size_t k = 1; k < report.frames.size(); ++k) {
        EXPECT_LE(report.frames[k - 1], report.frames[k]) << "line " << k;
    }
    // The wave's set-up fades play in, and Start pauses only once that fade
    // is over: the script's presses while it fades leave play running, its
    // first press after it pauses (it presses every other frame).
    const Seen fades = parse(g_output);
    const auto event_frame = [&](const std::string& name) {
        const auto e =
            std::find_if(fades.events.begin(), fades.events.end(), [&](const std::string& s) { return s.rfind(name + " @", 0) == 0; });
        return e == fades.events.end() ? -1 : std::stoi(e->substr(name.size() + 2));
    };
    const int ignored = event_frame("fade kept start");
    const int over = event_frame("fade over");
    const auto paused =
        std::find(report.lines.begin(), report.lines.end(), flow_line(9, 2, 1, f::play_running, f::pause_screen, resume, 0));
    ASSERT_NE(paused, report.lines.end()) << g_output;
    const int paused_at = report.frames[static_cast<std::size_t>(paused - report.lines.begin())];
    EXPECT_GE(ignored, 0) << "no Start press while the wave faded in";
    EXPECT_LT(ignored, over);
    EXPECT_GT(paused_at, over);
    EXPECT_LE(paused_at, over + 2);
    const std::int32_t score = harness::boot_d::wave_chasers * harness::boot_c::chaser_score;
    ASSERT_EQ(report.table.size(), 20u);
    EXPECT_EQ(report.table[3], std::to_string(score) + " " + typed_name);
    EXPECT_EQ(talvex_test::pak_table(app), report.table);

    // The main menu's texts as first shown: the title and every item, each
    // with a glyph instance for every character but the spaces.
    const Seen seen = parse(g_output);
    const auto texts = std::find_if(seen.events.begin(), seen.events.end(), [](const std::string& e) { return e.rfind("text ", 0) == 0; });
    ASSERT_NE(texts, seen.events.end()) << g_output;
    std::string menu_texts;
    for (const std::string& label : std::initializer_list<std::string> {
             harness::boot_c::main_menu_title, main[0].label, main[1].label, main[2].label, main[3].label, main[4].label}) {
        menu_texts += (menu_texts.empty() ? "" : "|") + label + " glyphs " +
            std::to_string(std::ranges::count_if(label, [](char c) { return c != ' '; }));
    }
    EXPECT_EQ(texts->substr(5, texts->rfind(" @") - 5), menu_texts);
    // Lists that draw glyph images: on the front end, in play (the HUD) and
    // on the table.
    std::map<int, int> glyph_lists;
    std::istringstream in(g_output);
    for (std::string text; std::getline(in, text);) {
        if (int state = 0, lists = 0; std::sscanf(text.c_str(), "[glyph lists] %d %d", &state, &lists) == 2) {
            glyph_lists[state] = lists;
        }
    }
    for (const int state : {f::state_front_end, f::state_play, f::state_high_scores}) {
        EXPECT_GT(glyph_lists[state], 0) << "state " << state;
    }

    // The kept frame: the first kill's, with the score on the HUD.
    std::ifstream kept(g_kept_file, std::ios::binary);
    ASSERT_TRUE(kept) << "no frame was kept";
    std::uint32_t range[2] = {};
    std::vector<std::uint8_t> memory(kept_memory_size);
    kept.read(reinterpret_cast<char*>(range), sizeof range);
    kept.read(reinterpret_cast<char*>(memory.data()), static_cast<std::streamsize>(memory.size()));
    ASSERT_TRUE(kept) << "the kept frame is short";
    ASSERT_LT(range[0], range[1]);
#ifdef GAME_PICTURE_GOLDEN_DIR
    if (!vantil::test::TestWindow::displayAvailable()) {
        GTEST_SKIP() << "no X display for the kept frame's picture (the test run starts Xvfb)";
    }
    EXPECT_TRUE(game_picture::matches_golden(
        game_picture::draw_frame(memory.data(), range[0], range[1], "stage_d_play"), GAME_PICTURE_GOLDEN_DIR, "stage_d_play"));
#endif
}

// Stage D played up to the first life lost is heard: the first wave's track
// from its level's start, in tune and on its tick grid, and the effects the
// game started (the front end's, every shot) at their frames, each shot in
// tune. Checked by heard_sounds.h against the recording and the sound log.
// No record part starts an effect (stage C's name cue 0).
TEST(GameFlowD, ThePlayedWavesTrackAndEffectsAreHeardInTuneAndOnTime) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    talvex_test::TempFolder app;
    g_heard_file = shell_tests_output_folder() + "/stage_d_audio.f32";
    const FlowReport report = run_stage(boot_stage_d_heard, app.path());
    ASSERT_THAT(g_output, ::testing::HasSubstr("[done]"));

    const heard_sounds::SoundLog sound_log = heard_sounds::sound_log(g_output);
    std::string log;
    std::map<std::uint32_t, int> effects; // cue -> starts
    int tracks = 0;
    for (const heard_sounds::SoundStart& s : sound_log.starts) {
        log += std::string(s.music ? "music_start " : "play_sfx ") + std::to_string(s.id) + " @" + std::to_string(s.frame) + " byte " +
            std::to_string(s.byte) + "\n";
        if (s.music) {
            EXPECT_EQ(s.id, static_cast<std::uint32_t>(harness::boot_d::wave_track));
            ++tracks;
        } else {
            ++effects[s.id];
        }
    }
    std::printf("[sound log]\n%s", log.c_str());
    SCOPED_TRACE("sound log:\n" + log);
    EXPECT_EQ(tracks, 1);
    EXPECT_EQ(effects.count(0), 0u) << "no record part names a sound";
    constexpr std::uint32_t shot_cue = 6;
    EXPECT_GE(effects[shot_cue], 3);
    const auto kills = std::ranges::count_if(report.lines, [](const std::string& l) { return l.rfind("score ", 0) == 0; });
    std::printf("[heard run] %d shots, %d kills\n", effects[shot_cue], static_cast<int>(kills));

    const heard_sounds::Heard heard = heard_sounds::expect_heard(g_heard_file, sound_log);
    std::printf("[heard] notes %d, effects %d (in tune %d, not measurable %d); thinned: %zu chunks, notes %d, effects %d; "
                "worst %.3f cents, %.3f ms off the grid, %.2f video frames to an onset\n",
        heard.track_notes, heard.effects, heard.effects_in_tune, heard.effects_not_measurable, sound_log.thinned.size(),
        heard.notes_thinned, heard.effects_thinned, heard.worst_cents, heard.worst_onset_ms, heard.latest_start_frames);
    EXPECT_EQ(heard.track_notes + heard.notes_thinned, static_cast<int>(harness::sound_data::melody.size()));
    // Every start measured, thinned or not measurable; only the front end's
    // two effects, started two frames apart, may not be: every shot sounds
    // alone (its pitch is measured unless the output thinned its note).
    int starts = 0;
    for (const auto& [cue, count] : effects) {
        starts += count;
    }
    EXPECT_EQ(heard.effects + heard.effects_not_measurable + heard.effects_thinned, starts);
    EXPECT_LE(heard.effects_not_measurable, starts - effects[shot_cue]);
    EXPECT_GE(heard.effects_in_tune, 1);
}

} // namespace

namespace {

// Stage C with add_score's code in its image, played up to the first life
// lost with the "score_rule" mod in the mods folder. Left off in the mod
// list, each kill adds a chaser's score; enabled, the mod's hooks run around
// add_score translated from the image's words and every kill counts twice;
// the game is played the same, frame for frame.
FlowReport run_stage_c_with_score_rule(bool on) {
    g_score_rule_on = on;
    EXPECT_EXIT(boot_stage_c_with_score_rule(), ::testing::ExitedWithCode(0), KeptAsChildOutput());
    return flow_report();
}

// The score lines of a report (the score each kill left) with their frames,
// and the other lines apart.
struct Scores {
    std::vector<std::int32_t> values;
    std::vector<int> frames;
    std::vector<std::string> other_lines;
};
Scores scores_of(const FlowReport& report) {
    Scores scores;
    for (std::size_t k = 0; k < report.lines.size(); ++k) {
        if (report.lines[k].rfind("score ", 0) == 0) {
            scores.values.push_back(std::stoi(report.lines[k].substr(6)));
            scores.frames.push_back(report.frames[k]);
        } else {
            scores.other_lines.push_back(report.lines[k]);
        }
    }
    return scores;
}

TEST(GameFlowC, AScoreRuleModMakesEveryKillCountTwice) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Scores off = scores_of(run_stage_c_with_score_rule(false));
    const Scores on = scores_of(run_stage_c_with_score_rule(true));
    ASSERT_GE(off.values.size(), static_cast<std::size_t>(stage_c::kills_wanted));
    std::vector<std::int32_t> normal;
    std::vector<std::int32_t> doubled;
    for (std::size_t k = 1; k <= off.values.size(); ++k) {
        normal.push_back(static_cast<std::int32_t>(k) * harness::boot_c::chaser_score);
        doubled.push_back(2 * static_cast<std::int32_t>(k) * harness::boot_c::chaser_score);
    }
    EXPECT_EQ(off.values, normal);
    EXPECT_EQ(on.values, doubled);
    EXPECT_EQ(on.frames, off.frames);
    EXPECT_EQ(on.other_lines, off.other_lines);
    ASSERT_FALSE(off.other_lines.empty());
    EXPECT_THAT(off.other_lines.back(), ::testing::HasSubstr(" sub " + std::to_string(korvalis::game::flow::play_life_lost) + " "));
}

} // namespace
