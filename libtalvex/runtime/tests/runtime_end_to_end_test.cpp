// End to end: a synthetic mini-game booted through start_runtime, the way the
// program boots the real one.
//
// The test builds a ROM image (valid header, digest computed here), registers
// it as a game, stores it through the registry in a temporary application
// folder as the launcher would, and starts the runtime with "--game". The
// game's code section holds a few host functions at 0x80000400 — the boot
// entry, an idle thread, a main thread and a retrace thread — and the console
// SDK replacements at their addresses; the game calls the replacements
// through the function table, as translated code does. It sets up the video
// interface, exchanges messages on retraces, runs one audio task and submits
// a graphics task per frame to a render context that records what it is
// given, then quits. The shell's callbacks are doubles that write into the
// same trace.
//
// start_runtime owns process-wide state for the rest of the process, so it
// runs in a child process (a death test that expects exit status 0); the
// child prints its trace on standard error, where the parent checks its
// order.
#include "talvex/runtime/runtime.h"

#include "file_test_support.h"
#include "runtime_test_support.h"

#include "nucleon/external_messages.h"
#include "nucleon/renderer_context.h"
#include "nucleon/sdk.h"
#include "nucleon/tasks.h"
#include "nucleon/threads.h"
#include "nucleon/vi.h"
#include "talvex/game_registry.h"
#include "talvex/overlays.h"
#include "talvex/run_state.h"
#include "talvex/translated.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <vector>

namespace {

using namespace talvex;

// ---- The trace -------------------------------------------------------------------

std::mutex g_trace_mutex;
std::condition_variable g_trace_changed;
std::vector<std::string> g_trace;

void trace(std::string line) {
    std::lock_guard lock(g_trace_mutex);
    g_trace.push_back(std::move(line));
    g_trace_changed.notify_all();
}

bool traced(const std::string& line) {
    return std::find(g_trace.begin(), g_trace.end(), line) != g_trace.end();
}

std::string hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIX32, v);
    return text;
}

// ---- The mini-game ------------------------------------------------------------------

constexpr int frame_count = 5;
constexpr std::uint32_t mini_game_entry_address = 0x80000400u;
constexpr std::uint32_t idle_thread_address = 0x80000500u;
constexpr std::uint32_t main_thread_address = 0x80000600u;
constexpr std::uint32_t retrace_thread_address = 0x80000700u;
// The code section spans the SDK addresses too, like the real game's.
constexpr std::uint32_t code_section_size = 0x6F040u;

// Text the ROM's code area holds; the game start copies it with the code.
constexpr std::uint32_t boot_text_address = 0x80090000u;
constexpr const char* boot_text = "mini game data";

// Guest memory of the mini-game, above the 1 MiB code copy.
constexpr std::uint32_t boot_stack = 0x80180000u;
constexpr std::uint32_t idle_stack = 0x80190000u;
constexpr std::uint32_t main_stack = 0x801A0000u;
constexpr std::uint32_t retrace_stack = 0x801B0000u;
constexpr std::uint32_t idle_record = 0x80200000u;
constexpr std::uint32_t main_record = 0x80200200u;
constexpr std::uint32_t retrace_record = 0x80200400u;
constexpr std::uint32_t vi_queue = 0x80210000u;   // retraces, for the retrace thread
constexpr std::uint32_t tick_queue = 0x80210100u; // frame ticks, retrace thread to main
constexpr std::uint32_t gfx_queue = 0x80210200u;  // RSP and RDP done
constexpr std::uint32_t si_queue = 0x80210300u;   // controller data ready
constexpr std::uint32_t vi_mode_record = 0x80220000u;
constexpr std::uint32_t task_records = 0x80230000u;
constexpr std::uint32_t ucode_data = 0x80231000u;
constexpr std::uint32_t audio_buffer = 0x80240000u;
constexpr std::uint32_t controller_status = 0x80250000u;
constexpr std::uint32_t controller_pattern = 0x80250010u;
constexpr std::uint32_t controller_pads = 0x80250020u;
constexpr std::uint32_t display_lists = 0x80400000u;
constexpr std::uint32_t framebuffers[2] = {0x80300000u, 0x80325800u};

constexpr std::uint32_t msg_retrace = 1;
constexpr std::uint32_t msg_tick = 2;
constexpr std::uint32_t msg_sp_done = 3;
constexpr std::uint32_t msg_dp_done = 4;
constexpr std::uint32_t msg_si = 5;

// Calls the routine at console address `address` with up to six arguments,
// the last two on the guest stack, as translated code calls through the
// function table.
std::int32_t call(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t address, std::initializer_list<std::uint32_t> args) {
    GuestStackFrame frame(rdram, ctx, 0, 2);
    int n = 0;
    for (std::uint32_t a : args) {
        if (n < 4) {
            set_arg(ctx, n, a);
        } else {
            frame.stack_arg(n, a);
        }
        ++n;
    }
    get_function(static_cast<std::int32_t>(address))(rdram, ctx);
    return static_cast<std::int32_t>(ctx->r[r_v0]);
}

// The SDK routines by name, for readability below.
std::uint32_t sdk(const char* name) {
    for (const nucleon::SdkReplacement& r : nucleon::sdk_replacements()) {
        if (std::string_view(r.name) == name) {
            return r.address;
        }
    }
    ADD_FAILURE() << "no replacement named " << name;
    return 0;
}

// The message lands in a word on the caller's own guest stack: threads that
// received into one shared word read each other's messages when a receive
// handed the processor to another receiver before its result was read.
std::uint32_t receive(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t queue) {
    GuestStackFrame frame(rdram, ctx, 4);
    call(rdram, ctx, sdk("guest_receive_message"), {queue, frame.data(), 1});
    return load_u32(rdram, frame.data());
}

void create_queue(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t queue, std::uint32_t capacity) {
    call(rdram, ctx, sdk("guest_create_message_queue"), {queue, queue + 0x40, capacity});
}

TALVEX_ROUTINE(mini_game_entry) {
    std::string text;
    for (std::uint32_t a = boot_text_address; load_u8(rdram, a) != 0 && text.size() < 64; ++a) {
        text += static_cast<char>(load_u8(rdram, a));
    }
    trace("entry reads \"" + text + "\"");
    ctx->r[r_sp] = sext32(boot_stack);
    call(rdram, ctx, sdk("guest_os_initialize"), {});
    call(rdram, ctx, sdk("guest_create_thread"), {idle_record, 1, idle_thread_address, 0, idle_stack, 10});
    call(rdram, ctx, sdk("guest_start_thread"), {idle_record});
    trace("entry returns");
}

TALVEX_ROUTINE(mini_game_idle) {
    trace("idle thread runs");
    call(rdram, ctx, sdk("guest_create_thread"), {main_record, 3, main_thread_address, 0, main_stack, 10});
    call(rdram, ctx, sdk("guest_start_thread"), {main_record});
    call(rdram, ctx, sdk("guest_set_thread_priority"), {0, 0}); // the main thread runs now
    nucleon::run_idle_loop(rdram);
}

TALVEX_ROUTINE(mini_game_retrace) {
    for (;;) {
        if (receive(rdram, ctx, vi_queue) == msg_retrace) {
            // A frame tick for the main thread; dropped while it is behind.
            call(rdram, ctx, sdk("guest_send_message"), {tick_queue, msg_tick, 0});
        }
    }
}

void write_task(std::uint8_t* rdram, std::uint32_t task, std::uint32_t type, std::uint32_t data) {
    for (std::uint32_t off = 0; off < nucleon::guest_task::size; off += 4) {
        store_u32(rdram, task + off, 0);
    }
    store_u32(rdram, task + nucleon::guest_task::type, type);
    store_u32(rdram, task + nucleon::guest_task::ucode_data, ucode_data);
    store_u32(rdram, task + nucleon::guest_task::data_ptr, data);
}

// Waits on the graphics queue until `expected` arrives.
void await_message(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t queue, std::uint32_t expected) {
    std::uint32_t got = 0;
    while ((got = receive(rdram, ctx, queue)) != expected) {
        trace("unexpected message " + std::to_string(got));
    }
}

// Waits for a frame tick that the retrace thread sent after this call began:
// ticks still waiting from earlier retraces are taken first and dropped.
void await_fresh_tick(std::uint8_t* rdram, cpu_context* ctx) {
    while (call(rdram, ctx, sdk("guest_receive_message"), {tick_queue, 0, 0}) == 0) {
    }
    await_message(rdram, ctx, tick_queue, msg_tick);
}

// Waits until the VI has put `framebuffer` on screen and the screen update
// that shows it is queued for the Gfx Thread ahead of any task sent later:
// first until the VI made the swap current, then two fresh ticks (the first
// may still come from the tick that made it current; the screen update of a
// tick is queued before its retrace message).
void await_shown(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t framebuffer) {
    do {
        await_fresh_tick(rdram, ctx);
    } while (static_cast<std::uint32_t>(call(rdram, ctx, sdk("guest_vi_get_current_framebuffer"), {})) != framebuffer);
    await_fresh_tick(rdram, ctx);
    await_fresh_tick(rdram, ctx);
}

void draw(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t task, std::uint32_t display_list) {
    write_task(rdram, task, nucleon::task_type_graphics, display_list);
    call(rdram, ctx, sdk("sdk_noop_80060720_talvex"), {task, 0x40});
    call(rdram, ctx, sdk("guest_sp_task_start"), {task});
    await_message(rdram, ctx, gfx_queue, msg_sp_done);
    await_message(rdram, ctx, gfx_queue, msg_dp_done);
}

TALVEX_ROUTINE(mini_game_main) {
    trace("main thread runs");
    create_queue(rdram, ctx, vi_queue, 1);
    create_queue(rdram, ctx, tick_queue, 1);
    create_queue(rdram, ctx, gfx_queue, 8);
    create_queue(rdram, ctx, si_queue, 2);

    // A 320 x 240 16-bit mode: control 0x311E, width 320, field origin
    // offset 640, y scale 0x400.
    const std::uint32_t mode_words[20] = {0x02000000, 0x311E, 320, 0x03E52239, 0x20D, 0x0C15, 0x0C150C15, 0x006C02EC, 0x200, 0,
        0x280, 0x400, 0x002501FF, 0x000E0204, 2, 0x280, 0x400, 0x002501FF, 0x000E0204, 2};
    for (std::uint32_t i = 0; i < 20; ++i) {
        store_u32(rdram, vi_mode_record + 4 * i, mode_words[i]);
    }
    call(rdram, ctx, sdk("guest_create_vi_manager"), {254});
    call(rdram, ctx, sdk("guest_vi_set_mode"), {vi_mode_record});
    call(rdram, ctx, sdk("guest_vi_set_special_features"), {0x02});
    call(rdram, ctx, sdk("guest_vi_set_special_features"), {0x40});
    call(rdram, ctx, sdk("guest_vi_swap_buffer"), {framebuffers[0]});
    call(rdram, ctx, sdk("guest_vi_set_event"), {vi_queue, msg_retrace, 1});
    call(rdram, ctx, sdk("guest_set_event_message"), {4, gfx_queue, msg_sp_done});
    call(rdram, ctx, sdk("guest_set_event_message"), {9, gfx_queue, msg_dp_done});
    call(rdram, ctx, sdk("guest_set_event_message"), {5, si_queue, msg_si});
    call(rdram, ctx, sdk("guest_vi_black"), {0});
    trace("video set up");

    trace("audio rate " + std::to_string(call(rdram, ctx, sdk("guest_ai_set_frequency"), {22050})));
    call(rdram, ctx, sdk("guest_controller_init"), {si_queue, controller_pattern, controller_status});
    trace("controllers " + hex(load_u8(rdram, controller_pattern)));
    call(rdram, ctx, sdk("guest_controller_start_read"), {si_queue});
    await_message(rdram, ctx, si_queue, msg_si);
    call(rdram, ctx, sdk("guest_controller_get_read_data"), {controller_pads});
    trace("pad 0: buttons " + hex(load_u16(rdram, controller_pads)) + " stick " + std::to_string(load_s8(rdram, controller_pads + 2)) +
          "," + std::to_string(load_s8(rdram, controller_pads + 3)));

    call(rdram, ctx, sdk("guest_create_thread"), {retrace_record, 19, retrace_thread_address, 0, retrace_stack, 20});
    call(rdram, ctx, sdk("guest_start_thread"), {retrace_record}); // runs at once and waits for a retrace
    await_shown(rdram, ctx, framebuffers[0]);

    for (int frame = 0; frame < frame_count; ++frame) {
        // At most one frame per video frame.
        await_fresh_tick(rdram, ctx);
        trace("main frame " + std::to_string(frame));
        const std::uint32_t task = task_records + 0x40u * static_cast<std::uint32_t>(frame % 2);
        if (frame == 0) {
            // One audio task, run by the SP Task Thread.
            write_task(rdram, task, nucleon::task_type_audio, audio_buffer);
            call(rdram, ctx, sdk("guest_sp_task_load"), {task});
            call(rdram, ctx, sdk("guest_sp_task_start"), {task});
            await_message(rdram, ctx, gfx_queue, msg_sp_done);
            trace("audio task done");
            call(rdram, ctx, sdk("guest_ai_set_next_buffer"), {audio_buffer, 0x100});
        }
        draw(rdram, ctx, task, display_lists + static_cast<std::uint32_t>(frame) * 0x100u);
        trace("main frame " + std::to_string(frame) + " drawn");
        call(rdram, ctx, sdk("guest_vi_swap_buffer"), {framebuffers[(frame + 1) % 2]});
    }
    // One more frame once the last swap is on screen.
    await_shown(rdram, ctx, framebuffers[frame_count % 2]);
    draw(rdram, ctx, task_records, display_lists + frame_count * 0x100u);
    trace("game quits");
    talvex::quit_program();
    // Nothing more to do: the main thread waits (the idle thread takes over)
    // and says what it still receives.
    for (;;) {
        trace("after quit: message " + std::to_string(receive(rdram, ctx, si_queue)));
    }
}

// The code section: the mini-game's functions, then every SDK replacement.
std::vector<func_entry> g_functions;
section_table_entry g_section {};

void register_mini_game_code() {
    g_functions = {
        func_entry {mini_game_entry, mini_game_entry_address - 0x80000400u, 0x40},
        func_entry {mini_game_idle, idle_thread_address - 0x80000400u, 0x40},
        func_entry {mini_game_main, main_thread_address - 0x80000400u, 0x40},
        func_entry {mini_game_retrace, retrace_thread_address - 0x80000400u, 0x40},
    };
    for (const nucleon::SdkReplacement& r : nucleon::sdk_replacements()) {
        g_functions.push_back(func_entry {r.func, r.address - 0x80000400u, 0});
    }
    g_section = section_table_entry {0x1000, 0x80000400u, code_section_size, g_functions.data(), g_functions.size(), nullptr, 0, 0};
    overlays::register_overlays(code_section_table {&g_section, 1, 1}, nullptr, 0);
}

// ---- The shell's side --------------------------------------------------------------

// Renders nothing; records what the Gfx Thread hands it.
class RecordingRenderContext final : public nucleon::RendererContext {
public:
    RecordingRenderContext() { chosen_api = static_cast<std::uint32_t>(nucleon::GraphicsApi::Vulkan); }
    ~RecordingRenderContext() override { trace("renderer destroyed"); }
    bool valid() const override { return true; }
    bool update_config(const nucleon::renderer::GraphicsConfig&, const nucleon::renderer::GraphicsConfig&) override { return true; }
    void enable_present_early() override {}
    void send_dl(const nucleon::OSTask& task) override { trace("send_dl " + hex(task.data_ptr())); }
    void send_dummy_workload(std::uint32_t framebuffer) override {
        // The launcher's placeholder frames; the first two are traced.
        if (++dummy_frames <= 2) {
            trace("placeholder " + hex(framebuffer));
        }
    }
    void update_screen() override {
        // One line per change of the picture's origin.
        const std::uint32_t origin = nucleon::get_vi_registers().origin;
        if (origin != last_origin_) {
            last_origin_ = origin;
            trace("screen " + hex(origin));
        }
    }
    void shutdown() override { trace("renderer shutdown"); }
    std::uint32_t get_display_framerate() override { return 60; }
    float get_resolution_scale() override { return 1.0f; }

    static inline int dummy_frames = 0; // Gfx Thread only

private:
    std::uint32_t last_origin_ = 0xFFFFFFFFu;
};

// What the user does in the child process.
enum class Scenario {
    play,               // "--game" starts the mini-game; it plays its frames and quits
    quit_in_launcher,   // no game is started; the user quits once the launcher is drawn
    quit_while_starting // the user starts the game and quits at once
};
Scenario g_scenario = Scenario::play;
std::uint8_t* g_rdram = nullptr; // guest memory as the renderer received it

int g_gfx_data = 0;
int g_window = 0;
constexpr std::uint32_t window_thread = 4321;
std::atomic<int> g_vi_ticks {0};
std::atomic<int> g_pumps {0};

std::int32_t fake_audio_microcode(std::uint8_t*, std::uint32_t) {
    trace("audio microcode");
    return 1;
}

nucleon::RspMicrocode* get_microcode(const nucleon::OSTask* task) {
    return nucleon::load_task_word(task, nucleon::guest_task::type) == nucleon::task_type_audio ? &fake_audio_microcode : nullptr;
}

talvex::StartupConfig make_start_record(int argc, char** argv) {
    talvex::StartupConfig config;
    config.argc = argc;
    config.argv = argv;
    config.version_major = 1;
    config.rsp_callbacks.get_rsp_microcode = get_microcode;
    config.renderer_callbacks.create_render_context = [](std::uint8_t* rdram, nucleon::WindowHandle window,
                                                          bool) -> std::unique_ptr<nucleon::RendererContext> {
        g_rdram = rdram;
        if (window.window == &g_window && window.thread_id == window_thread) {
            trace("renderer created on the window");
        } else if (window.window == nullptr && window.thread_id == 0xFFFFFFFFu) {
            trace("renderer created without a window");
        } else {
            trace("renderer created on another window");
        }
        return std::make_unique<RecordingRenderContext>();
    };
    config.audio_callbacks.queue_samples = [](std::int16_t*, std::size_t count) { trace("audio " + std::to_string(count) + " samples"); };
    config.audio_callbacks.get_frames_remaining = [] { return std::size_t {0}; };
    config.audio_callbacks.set_frequency = [](std::uint32_t rate) { trace("device rate " + std::to_string(rate)); };
    config.input_callbacks.poll_input = [] { trace("input polled"); };
    config.input_callbacks.get_input = [](int port, std::uint16_t* buttons, float* x, float* y) {
        if (port != 0) {
            return false;
        }
        *buttons = 0x8000;
        *x = 1.0f;
        *y = 0.0f;
        return true;
    };
    config.input_callbacks.get_connected_device_info = [](int port) {
        return port == 0 ? nucleon::ControllerDeviceInfo {1, 1} : nucleon::ControllerDeviceInfo {0, 0};
    };
    config.gfx_callbacks.create_gfx = []() -> void* {
        trace("video initialised");
        return &g_gfx_data;
    };
    if (g_scenario == Scenario::play) {
        config.gfx_callbacks.create_window = [](void* gfx) {
            trace(gfx == &g_gfx_data ? "window opened" : "window opened without the graphics data");
            return nucleon::WindowHandle {&g_window, window_thread};
        };
    }
    // The window's event pump: where the user's clicks arrive.
    config.gfx_callbacks.update_gfx = [](void*) {
        ++g_pumps;
        switch (g_scenario) {
        case Scenario::play:
            break;
        case Scenario::quit_in_launcher: {
            std::lock_guard lock(g_trace_mutex);
            if (!traced("placeholder " + hex(nucleon::placeholder_framebuffers[1]))) {
                return;
            }
        }
            trace("user quits");
            talvex::quit_program();
            break;
        case Scenario::quit_while_starting:
            if (g_pumps == 1) {
                trace("user starts and quits");
                talvex::start_game("minigame.us", "");
                talvex::quit_program();
            }
            break;
        }
    };
    config.event_callbacks.vi_callback = [] { ++g_vi_ticks; };
    config.event_callbacks.gfx_init_callback = [] { trace("graphics ready"); };
    config.error_callbacks.show_error = [](const std::string& text) { trace("error box: " + text); };
    config.thread_callbacks.get_game_thread_name = [](const nucleon::OSThread* thread) {
        return "[Game] " + std::to_string(thread->id());
    };
    config.message_requeue = {1, 1, 1, 0, 0, 0, 1};
    return config;
}

// The child process: everything the program does from the shell's start on.
[[noreturn]] void run_mini_game(Scenario scenario) {
    g_scenario = scenario;
    talvex_test::TempFolder app;
    talvex::set_app_folder_path(app.path());

    // The ROM image: a valid header, and a text in the game's code area that
    // the entry reads back from guest memory. Its digest identifies it.
    const romtools::RomImage rom = romtools::RomBuilder().internal_name("MINIGAME").code_string(boot_text_address, boot_text).build();
    if (rom.digest != XXH3_64bits(rom.bytes.data(), rom.bytes.size())) {
        std::fprintf(stderr, "the digest does not match the image\n");
        std::exit(2);
    }
    talvex::GameEntry entry = talvex_test::make_game_entry("minigame.us", rom, "MINIGAME");
    entry.entrypoint = mini_game_entry;
    entry.entrypoint_address = sext32(mini_game_entry_address);
    talvex::register_game(entry);
    register_mini_game_code();

    // The user picks the ROM in the launcher: it is checked and stored.
    const auto chosen = app.path() / "picked.z64";
    talvex_test::write_file(chosen, rom.bytes);
    if (talvex::select_rom(chosen, "minigame.us") != talvex::RomSelectionResult::Good) {
        std::fprintf(stderr, "the ROM was not accepted\n");
        std::exit(2);
    }

    std::string args[] = {"korvalis", "--game", "minigame.us-mods"};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data()};
    const talvex::StartupConfig config = make_start_record(scenario == Scenario::play ? 3 : 1, argv);
    talvex::start_runtime(config);
    trace("runtime returned");

    if (scenario == Scenario::play) {
        // The game's threads live on after the runtime returned, and so does
        // guest memory: a message still reaches the main thread, which
        // reads and writes guest memory to receive it.
        nucleon::post_external_message(si_queue, 77, false, talvex::ExternalEvent::Si);
        std::unique_lock lock(g_trace_mutex);
        if (!g_trace_changed.wait_for(lock, std::chrono::seconds(30), [] { return traced("after quit: message 77"); })) {
            g_trace.push_back("the game's threads no longer run");
        }
    }

    std::lock_guard lock(g_trace_mutex);
    for (const std::string& line : g_trace) {
        std::fprintf(stderr, "[trace] %s\n", line.c_str());
    }
    std::fprintf(stderr, "[stats] vi ticks %d, pumps %d, game code started %d\n", g_vi_ticks.load(), g_pumps.load(),
        talvex::game_code_started() ? 1 : 0);
    std::fflush(stderr);
    std::error_code ec;
    std::filesystem::remove_all(app.path(), ec);
    std::exit(0);
}

// ---- Checking the trace --------------------------------------------------------------

std::vector<std::string> trace_lines(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("[trace] ", 0) == 0) {
            lines.push_back(line.substr(8));
        }
    }
    return lines;
}

// The position of each expected line in the trace, in order: each must come
// after the previous one.
MATCHER_P(HasTraceInOrder, expected, "") {
    const std::vector<std::string> lines = trace_lines(arg);
    std::size_t from = 0;
    for (const std::string& want : expected) {
        std::size_t at = from;
        while (at < lines.size() && lines[at] != want) {
            ++at;
        }
        if (at == lines.size()) {
            *result_listener << "\"" << want << "\" missing after line " << from << " of the trace:\n" << arg;
            return false;
        }
        from = at + 1;
    }
    return true;
}

// The last "screen" line before the line `before` is `screen`.
MATCHER_P2(ShowsBefore, screen, before, "") {
    const std::vector<std::string> lines = trace_lines(arg);
    std::string last_screen = "(none)";
    for (const std::string& line : lines) {
        if (line == before) {
            if (last_screen == screen) {
                return true;
            }
            *result_listener << "the picture before \"" << before << "\" was \"" << last_screen << "\"; trace:\n" << arg;
            return false;
        }
        if (line.rfind("screen ", 0) == 0) {
            last_screen = line;
        }
    }
    *result_listener << "\"" << before << "\" missing from the trace:\n" << arg;
    return false;
}

MATCHER_P(HasNoTraceLineStartingWith, prefix, "") {
    for (const std::string& line : trace_lines(arg)) {
        if (line.rfind(prefix, 0) == 0) {
            *result_listener << "unexpected \"" << line << "\" in:\n" << arg;
            return false;
        }
    }
    return true;
}

TEST(RuntimeEndToEnd, BootsAMiniGameThroughStartRuntimeAndQuitsCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");

    std::vector<std::string> expected = {
        "video initialised",
        "window opened",
        "renderer created on the window",
        "graphics ready",
        "device rate 48000", // the OS layer's preparation
        "entry reads \"mini game data\"",
        "idle thread runs",
        "main thread runs",
        "video set up",
        "device rate 22050",
        "audio rate 22050",
        "controllers 0x00000001",
        "input polled",
        "pad 0: buttons 0x00008000 stick 82,0",
        "main frame 0",
        "audio microcode",
        "audio task done",
        "audio 128 samples",
    };
    for (int frame = 0; frame < frame_count; ++frame) {
        if (frame > 0) {
            expected.push_back("main frame " + std::to_string(frame));
        }
        expected.push_back("send_dl " + hex(display_lists + static_cast<std::uint32_t>(frame) * 0x100u));
        expected.push_back("main frame " + std::to_string(frame) + " drawn");
    }
    const std::string last_dl = "send_dl " + hex(display_lists + frame_count * 0x100u);
    expected.insert(expected.end(),
        {last_dl, "game quits", "renderer shutdown", "renderer destroyed", "runtime returned", "after quit: message 77"});

    // The picture the VI shows: the first framebuffer (its physical address
    // plus the field's origin offset of 640 bytes) when the first frame is
    // drawn, the one of the last swap when the game draws its last frame.
    const auto screen = [](std::uint32_t framebuffer) { return "screen " + hex(nucleon::virtual_to_physical(framebuffer) + 640); };

    // The first game thread is released at once and runs beside the rest of
    // the entry, which then returns: only the entry's own order is fixed.
    const std::vector<std::string> entry_returns = {"entry reads \"mini game data\"", "entry returns", "runtime returned"};

    EXPECT_EXIT(run_mini_game(Scenario::play), ::testing::ExitedWithCode(0),
        ::testing::AllOf(HasTraceInOrder(expected), HasTraceInOrder(entry_returns),
            ShowsBefore(screen(framebuffers[0]), "send_dl " + hex(display_lists)),
            ShowsBefore(screen(framebuffers[frame_count % 2]), last_dl), HasNoTraceLineStartingWith("error box"),
            HasNoTraceLineStartingWith("unexpected message"), ::testing::HasSubstr("game code started 1")));
}

TEST(RuntimeEndToEnd, QuittingInTheLauncherEndsEveryThreadWithoutBootingTheGame) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // No window in the start record and no window creator: the renderer gets
    // the empty window record. Before a game starts, the VI sends the
    // launcher's placeholder frames, alternating between two framebuffers.
    // The VI Thread runs from before the audio rate is set.
    const std::vector<std::string> expected = {"video initialised", "renderer created without a window", "graphics ready",
        "placeholder " + hex(nucleon::placeholder_framebuffers[0]), "placeholder " + hex(nucleon::placeholder_framebuffers[1]),
        "user quits", "renderer shutdown", "renderer destroyed", "runtime returned"};
    const std::vector<std::string> os_layer = {"graphics ready", "device rate 48000", "runtime returned"};
    EXPECT_EXIT(run_mini_game(Scenario::quit_in_launcher), ::testing::ExitedWithCode(0),
        ::testing::AllOf(HasTraceInOrder(expected), HasTraceInOrder(os_layer), HasNoTraceLineStartingWith("entry"), HasNoTraceLineStartingWith("error box"),
            ::testing::HasSubstr("game code started 0")));
}

TEST(RuntimeEndToEnd, QuittingWhileTheGameIsBeingStartedShutsDownCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Whether the game start sees the quit before it boots is a race; either
    // way the runtime returns and the process ends normally.
    EXPECT_EXIT(run_mini_game(Scenario::quit_while_starting), ::testing::ExitedWithCode(0),
        ::testing::AllOf(HasTraceInOrder(std::vector<std::string> {"user starts and quits", "renderer shutdown", "runtime returned"}),
            HasNoTraceLineStartingWith("error box")));
}

} // namespace
