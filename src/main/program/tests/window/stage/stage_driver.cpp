// The stage program's driver (stage_driver.h).
#include "stage_driver.h"

#include "code_wrap.h"

#include "harness/boot_c.h"
#include "harness/frame_clock.h"
#include "harness/scripted_buttons.h"
#include "nucleon/sdk.h"
#include "talvex/translated.h"
#include "talvexinput/devices.h"
#include "talvexinput/events.h"
#include "translated/game/controllers.h"
#include "translated/game/flow.h"
#include "translated/game/frame.h"
#include "translated/game/objects.h"
#include "translated/game/players.h"
#include "translated/game/routines.h"
#include "translated/game/text_entry.h"

#include <SDL.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace stage {

namespace {

namespace flow = korvalis::game::flow;
namespace gs = flow::game_state_words;
namespace menu_state = flow::menu_state;
namespace pr = korvalis::game::players::player_record;
namespace c = korvalis::game::controllers;

// How often the driver says that it still waits for the main thread's pump
// to take a button change. The next frame runs only once it has: a frame
// run without the change would read the pad as it was, and the game would
// take the press a frame late in this run alone.
constexpr auto pump_report_interval = std::chrono::seconds(60);

std::mutex g_print_mutex;
void print(const std::string& line) {
    std::lock_guard lock(g_print_mutex);
    // One write of the whole line: other threads of the program print too.
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIX32, v);
    return text;
}

// ---- The virtual pad -------------------------------------------------------------------

// The SDL buttons that give each game button with the default controller
// bindings: the D-pad the first direction group, the C buttons (on face and
// shoulder buttons) the second, Start, A (on A) and B (on X).
struct GameButton {
    std::uint32_t game;
    SDL_GameControllerButton pad;
};
constexpr GameButton game_buttons[] = {
    {c::game_left, SDL_CONTROLLER_BUTTON_DPAD_LEFT},
    {c::game_right, SDL_CONTROLLER_BUTTON_DPAD_RIGHT},
    {c::game_up, SDL_CONTROLLER_BUTTON_DPAD_UP},
    {c::game_down, SDL_CONTROLLER_BUTTON_DPAD_DOWN},
    {c::game_second_left, SDL_CONTROLLER_BUTTON_Y},
    {c::game_second_right, SDL_CONTROLLER_BUTTON_B},
    {c::game_second_up, SDL_CONTROLLER_BUTTON_RIGHTSTICK},
    {c::game_second_down, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER},
    {c::game_start, SDL_CONTROLLER_BUTTON_START},
    {c::game_a, SDL_CONTROLLER_BUTTON_A},
    {c::game_b, SDL_CONTROLLER_BUTTON_X},
};

using ButtonSet = std::array<bool, SDL_CONTROLLER_BUTTON_MAX>;

struct Pad {
    SDL_Joystick* joystick = nullptr;
    SDL_JoystickID instance = -1;
    ButtonSet applied {};
    // Button events of the pad SDL's pump produced, counted by the watch.
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t events_seen = 0;
};
Pad g_pad;

int watch_pad_events(void*, SDL_Event* event) {
    if ((event->type == SDL_JOYBUTTONDOWN || event->type == SDL_JOYBUTTONUP) && event->jbutton.which == g_pad.instance) {
        std::lock_guard lock(g_pad.mutex);
        ++g_pad.events_seen;
        g_pad.changed.notify_all();
    }
    return 1;
}

void attach_pad() {
    SDL_VirtualJoystickDesc desc {};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "Stage Pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    g_pad.joystick = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    if (g_pad.joystick == nullptr) {
        print(std::string("[driver] no virtual pad: ") + SDL_GetError());
        return;
    }
    g_pad.instance = SDL_JoystickInstanceID(g_pad.joystick);
    SDL_AddEventWatch(watch_pad_events, nullptr);
    print("[driver] pad attached");
}

// Sets the pad's buttons to `wanted` and waits until SDL's pump has taken
// every change (each gives one button event).
void apply_buttons(const ButtonSet& wanted) {
    if (g_pad.joystick == nullptr) {
        return;
    }
    std::uint64_t target = 0;
    {
        std::lock_guard lock(g_pad.mutex);
        target = g_pad.events_seen;
    }
    for (std::size_t b = 0; b < wanted.size(); ++b) {
        if (wanted[b] != g_pad.applied[b]) {
            SDL_JoystickSetVirtualButton(g_pad.joystick, static_cast<int>(b), wanted[b] ? SDL_PRESSED : SDL_RELEASED);
            ++target;
        }
    }
    g_pad.applied = wanted;
    std::unique_lock lock(g_pad.mutex);
    while (!g_pad.changed.wait_for(lock, pump_report_interval, [&] { return g_pad.events_seen >= target; })) {
        print("[driver] still waiting for SDL's pump to take the pad's buttons");
    }
}

// ---- Commands ---------------------------------------------------------------------------

// A button pressed for one frame: held down at one frame boundary and let
// go at the next.
struct Press {
    std::string name;
    SDL_GameControllerButton button = SDL_CONTROLLER_BUTTON_INVALID;
};

struct Commands {
    std::mutex mutex;
    std::condition_variable changed;
    ButtonSet manual {};
    std::deque<Press> presses;
    std::set<std::string> holds;
    bool resumed = false;
    bool ended = false; // standard input ended
    bool script = false;
    bool report = false;
    bool table = false;
    std::optional<std::int32_t> lives; // player 1's lives, set at the next boundary
};
Commands g_commands;

void read_commands() {
    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream words(line);
        std::string verb;
        std::string what;
        std::string how;
        words >> verb >> what >> how;
        std::lock_guard lock(g_commands.mutex);
        if (verb == "play") {
            g_commands.script = true;
        } else if (verb == "stop") {
            g_commands.script = false;
        } else if (verb == "press") {
            const SDL_GameControllerButton button = SDL_GameControllerGetButtonFromString(what.c_str());
            if (button == SDL_CONTROLLER_BUTTON_INVALID) {
                print("[driver] unknown command: " + line);
                continue;
            }
            g_commands.presses.push_back({what, button});
        } else if (verb == "pad") {
            const SDL_GameControllerButton button = SDL_GameControllerGetButtonFromString(what.c_str());
            if (button == SDL_CONTROLLER_BUTTON_INVALID || (how != "down" && how != "up")) {
                print("[driver] unknown command: " + line);
                continue;
            }
            g_commands.manual[static_cast<std::size_t>(button)] = how == "down";
        } else if (verb == "hold") {
            g_commands.holds.insert(what);
        } else if (verb == "resume") {
            g_commands.resumed = true;
        } else if (verb == "report") {
            g_commands.report = true;
        } else if (verb == "table") {
            g_commands.table = true;
        } else if (verb == "ui") {
            // Answered at once: the settings and the binding capture are the
            // main thread's and the UI's, not the game's.
            print(std::string("[ui] capturing ") + (talvexinput::is_ui_capturing_input() ? "1" : "0") + " capture " +
                (talvexinput::is_binding_capture_active() ? "1" : "0"));
        } else if (verb == "lives" && !what.empty() && what.size() < 4 && what.find_first_not_of("0123456789") == std::string::npos) {
            g_commands.lives = std::stoi(what);
        } else {
            print("[driver] unknown command: " + line);
        }
        g_commands.changed.notify_all();
    }
    std::lock_guard lock(g_commands.mutex);
    g_commands.ended = true;
    g_commands.holds.clear();
    g_commands.changed.notify_all();
}

// ---- The game ---------------------------------------------------------------------------

std::atomic<std::uint64_t> g_frames {0};

std::int32_t word(std::uint8_t* rdram, std::uint32_t address) {
    return talvex::load_s32(rdram, address);
}

// What the driver reports, as last reported; and the frames the hold points
// count from.
struct Seen {
    std::string flow;
    std::int32_t score = 0;
    std::int32_t lives = -1;
    std::int32_t state = -1;
    // Frames stepped when the game state last changed.
    std::uint64_t state_since = 0;
    // The frame whose step first raised the score (0 until one has).
    std::uint64_t first_score_frame = 0;
};
Seen g_seen;

// The scripted game, in game buttons: each press is held for one frame and
// let go for the next, until the game reacts.
struct Script {
    std::uint32_t last = 0;
    bool played = false;
    bool done = false;
    int name_step = 0;
    int kills = 0;
    int fire_frames = 0;
};
Script g_script;
int g_kills_wanted = 0;
constexpr int frames_per_aim = 12;
// The frames the press-start screen is shown before the script presses
// Start (its "title" hold point is then a settled screen), and the frame of
// the attract loop after the game its "attract" hold point is at.
constexpr std::uint64_t title_frames = 30;
constexpr std::int32_t attract_state = 1;
constexpr std::uint64_t attract_frames = 30;

std::uint32_t scripted_press(std::uint8_t* rdram) {
    const std::int32_t state = word(rdram, gs::state);
    const std::uint32_t screen = talvex::load_u32(rdram, flow::current_menu_screen);
    const std::uint32_t item = talvex::load_u32(rdram, menu_state::base + menu_state::current_item);
    const bool leaving = talvex::load_u32(rdram, menu_state::base + menu_state::transition) != 0;
    if (state == flow::state_play) {
        g_script.played = true;
        return 0;
    }
    if (state == flow::state_player_out && word(rdram, gs::phase) != 0) {
        // The name: the strip's second character, taken, then done.
        static constexpr std::uint32_t name_presses[] = {c::game_right, c::game_second_left, c::game_start};
        return g_script.name_step < 3 ? name_presses[g_script.name_step++] : 0u;
    }
    if (state != flow::state_front_end || leaving) {
        return 0;
    }
    if (g_script.played) {
        if (screen != 0 && !g_script.done) {
            g_script.done = true;
            print("[script] done @" + std::to_string(g_frames.load()));
        }
        return 0;
    }
    if (screen == flow::pad_screen) {
        return g_frames.load() >= g_seen.state_since + title_frames ? c::game_start : 0u;
    }
    // The main menu opens on two players: up to one player, then A.
    if (screen == flow::main_menu_screen && item == harness::boot_c::main_items()[1].address) {
        return c::game_up;
    }
    if (screen == flow::main_menu_screen && item == harness::boot_c::main_items()[0].address) {
        return c::game_a;
    }
    return 0;
}

// In running play, player 1 fires, turning its aim one eighth of a circle
// every few frames, until its shots have taken `g_kills_wanted` chasers; then
// it stands.
std::uint32_t scripted_fire(std::uint8_t* rdram) {
    static constexpr std::uint32_t aims[] = {c::game_second_up, c::game_second_up | c::game_second_right, c::game_second_right,
        c::game_second_down | c::game_second_right, c::game_second_down, c::game_second_down | c::game_second_left, c::game_second_left,
        c::game_second_up | c::game_second_left};
    if (!harness::in_running_play(rdram) || g_script.kills >= g_kills_wanted) {
        return 0;
    }
    return aims[g_script.fire_frames++ / frames_per_aim % std::size(aims)];
}

std::uint32_t scripted_buttons(std::uint8_t* rdram) {
    const std::uint32_t press = g_script.last != 0 ? 0u : scripted_press(rdram);
    g_script.last = press;
    return press | scripted_fire(rdram);
}

void report_changes(std::uint8_t* rdram) {
    const std::string at = " @" + std::to_string(g_frames.load());
    const std::string now = "state " + std::to_string(word(rdram, gs::state)) + " pause " + std::to_string(word(rdram, gs::pause)) +
        " phase " + std::to_string(word(rdram, gs::phase)) + " sub " + std::to_string(word(rdram, gs::play_substate)) + " screen " +
        hex(talvex::load_u32(rdram, flow::current_menu_screen)) + " item " +
        hex(talvex::load_u32(rdram, menu_state::base + menu_state::current_item)) + " leaving " +
        std::to_string(word(rdram, menu_state::base + menu_state::transition));
    if (now != g_seen.flow) {
        g_seen.flow = now;
        print("[flow] " + now + at);
    }
    if (const std::int32_t state = word(rdram, gs::state); state != g_seen.state) {
        g_seen.state = state;
        g_seen.state_since = g_frames.load();
    }
    const std::int32_t score = word(rdram, pr::at(0) + pr::score);
    if (score != g_seen.score) {
        if (score > g_seen.score) {
            ++g_script.kills;
            if (g_seen.first_score_frame == 0) {
                g_seen.first_score_frame = g_frames.load();
            }
        }
        g_seen.score = score;
        print("[score] " + std::to_string(score) + at);
    }
    const std::int32_t lives = word(rdram, pr::at(0) + pr::lives);
    if (lives != g_seen.lives) {
        g_seen.lives = lives;
        print("[lives] " + std::to_string(lives) + at);
    }
}

// Player 1's position (its object's x), lives, score, and whether the game
// is in running play (where the pad moves the player: not paused, no life
// being lost, no wave being set up).
void report_player(std::uint8_t* rdram) {
    const std::uint32_t object = talvex::load_u32(rdram, pr::at(0) + pr::object);
    const std::int32_t x = object != 0 ? word(rdram, object + korvalis::game::objects::object_record::pos_x) : 0;
    print("[player] x " + std::to_string(x) + " object " + hex(object) + " lives " + std::to_string(word(rdram, pr::at(0) + pr::lives)) +
        " score " + std::to_string(word(rdram, pr::at(0) + pr::score)) + " running " + (harness::in_running_play(rdram) ? "1" : "0") +
        " @" + std::to_string(g_frames.load()));
}

// The high-score table in guest memory: "[table] row score name".
void report_table(std::uint8_t* rdram) {
    namespace se = korvalis::game::text_entry::score_entry;
    for (std::uint32_t r = 0; r < se::count; ++r) {
        const std::uint32_t e = flow::high_score_table + se::size * r;
        std::string name;
        for (std::uint32_t k = 0; k < 10; ++k) {
            const std::uint8_t ch = talvex::load_u8(rdram, e + se::name + k);
            if (ch == 0) {
                break;
            }
            name += ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : '?';
        }
        print("[table] " + std::to_string(r) + " " + std::to_string(word(rdram, e + se::score)) + " " + name);
    }
}

// The hold points this frame is at.
bool at_point(std::uint8_t* rdram, const std::string& point) {
    if (point == "now") {
        return true;
    }
    if (!point.empty() && point.find_first_not_of("0123456789") == std::string::npos) {
        return g_frames.load() >= std::stoull(point);
    }
    if (point == "play") {
        return harness::in_running_play(rdram);
    }
    if (point == "title") {
        return word(rdram, gs::state) == flow::state_front_end && talvex::load_u32(rdram, flow::current_menu_screen) == flow::pad_screen &&
            talvex::load_u32(rdram, menu_state::base + menu_state::transition) == 0 && !g_script.played &&
            g_frames.load() >= g_seen.state_since + title_frames;
    }
    if (point == "attract") {
        return g_script.played && word(rdram, gs::state) == attract_state && g_frames.load() >= g_seen.state_since + attract_frames;
    }
    if (point == "score") {
        // The frame after the one that first raised the score has been
        // stepped: the HUD it drew shows the new score.
        return g_seen.first_score_frame != 0 && g_frames.load() > g_seen.first_score_frame;
    }
    return false;
}

// The press held down for the frame that runs next, if any.
Press g_press;

// The game's frame wait (gfx_wait_frame: the done reply of the last task that
// swapped, then the first retrace after it), which the next frame end makes
// before it submits its task. A frame step submits its task and returns at
// once, so when the game is held before the next step that task may still be
// in flight: the window would show the last frame or the one before it,
// whichever the machine got to first. At a hold the driver makes the frame
// wait itself (other game threads run meanwhile: the scheduler swaps, the
// video interface shows the swapped framebuffer), so the held picture is
// always the last frame stepped; the next frame end then skips its wait,
// which has been made.
translated_func* g_wait_frame = nullptr;
bool g_frame_waited = false;

TALVEX_ROUTINE(driven_wait_frame) {
    if (g_frame_waited) {
        g_frame_waited = false;
        return;
    }
    g_wait_frame(rdram, ctx);
}

// Before a hold: the frame wait of the last frame stepped, unless no frame
// has been stepped (none submitted a task) or it was made already.
void show_last_frame(std::uint8_t* rdram, cpu_context* ctx) {
    if (g_frames.load() == 0 || g_frame_waited) {
        return;
    }
    g_wait_frame(rdram, ctx);
    g_frame_waited = true;
}

// While the game is held: a report or the table is answered at once, with
// the held frame's state, and each press is played out whole (its button held, then
// let go, each change taken by SDL's pump) without a frame stepped, so that
// what the pad drives outside the game (the settings, which take it when
// they next draw) has it before the frames let run after it. Returns once the game is resumed or the
// input has ended. `lock` holds the commands' mutex.
void serve_while_held(std::uint8_t* rdram, std::unique_lock<std::mutex>& lock) {
    for (;;) {
        g_commands.changed.wait(lock,
            [] { return g_commands.resumed || g_commands.ended || g_commands.report || g_commands.table || !g_commands.presses.empty(); });
        if (g_commands.report) {
            g_commands.report = false;
            report_player(rdram);
        }
        if (g_commands.table) {
            g_commands.table = false;
            report_table(rdram);
        }
        if (!g_commands.presses.empty()) {
            const Press press = g_commands.presses.front();
            g_commands.presses.pop_front();
            ButtonSet wanted = g_pad.applied;
            lock.unlock();
            wanted[static_cast<std::size_t>(press.button)] = true;
            apply_buttons(wanted);
            wanted[static_cast<std::size_t>(press.button)] = false;
            apply_buttons(wanted);
            print("[pressed] " + press.name + " @" + std::to_string(g_frames.load()));
            lock.lock();
            continue;
        }
        if (g_commands.resumed || g_commands.ended) {
            return;
        }
    }
}

// Between two frames: holds where asked, answers a report, and applies the
// pad's buttons (the script's, the commands' and a press's).
void between_frames(std::uint8_t* rdram, cpu_context* ctx) {
    ButtonSet wanted {};
    bool script = false;
    std::string let_go;
    {
        std::unique_lock lock(g_commands.mutex);
        for (auto point = g_commands.holds.begin(); point != g_commands.holds.end();) {
            if (!at_point(rdram, *point)) {
                ++point;
                continue;
            }
            const std::string name = *point;
            g_commands.holds.erase(point);
            g_commands.resumed = false;
            lock.unlock();
            show_last_frame(rdram, ctx);
            lock.lock();
            print("[held] " + name + " @" + std::to_string(g_frames.load()));
            serve_while_held(rdram, lock);
            print("[resumed] " + name + " @" + std::to_string(g_frames.load()));
            point = g_commands.holds.begin();
        }
        if (g_commands.report) {
            g_commands.report = false;
            report_player(rdram);
        }
        if (g_commands.table) {
            g_commands.table = false;
            report_table(rdram);
        }
        if (g_commands.lives) {
            talvex::store_u32(rdram, pr::at(0) + pr::lives, static_cast<std::uint32_t>(*g_commands.lives));
            g_commands.lives.reset();
        }
        wanted = g_commands.manual;
        script = g_commands.script;
        if (g_press.button != SDL_CONTROLLER_BUTTON_INVALID) {
            let_go = g_press.name;
            g_press = {};
        } else if (!g_commands.presses.empty()) {
            g_press = g_commands.presses.front();
            g_commands.presses.pop_front();
        }
    }
    if (g_press.button != SDL_CONTROLLER_BUTTON_INVALID) {
        wanted[static_cast<std::size_t>(g_press.button)] = true;
    }
    if (script) {
        const std::uint32_t game = scripted_buttons(rdram);
        for (const GameButton& b : game_buttons) {
            if ((game & b.game) != 0) {
                wanted[static_cast<std::size_t>(b.pad)] = true;
            }
        }
    }
    apply_buttons(wanted);
    if (!let_go.empty()) {
        print("[pressed] " + let_go + " @" + std::to_string(g_frames.load()));
    }
}

TALVEX_ROUTINE(driven_frame_step) {
    if (g_frames == 0) {
        attach_pad();
    }
    between_frames(rdram, ctx);
    game_frame_step(rdram, ctx);
    ++g_frames;
    report_changes(rdram);
}

// The console clock: one video frame per frame the game has stepped.
TALVEX_ROUTINE(frame_clock) {
    talvex::ret_u64(ctx, harness::frame_counted_time(rdram, g_frames.load()));
}

} // namespace

void install_driver(std::vector<func_entry>& code, int kills_wanted) {
    g_kills_wanted = kills_wanted;
    for (func_entry& e : code) {
        if (e.func == game_frame_step) {
            e.func = driven_frame_step;
        } else if (e.func == guest_get_time) {
            e.func = frame_clock;
        }
    }
    wrap(code, korvalis::address_of::gfx_wait_frame, driven_wait_frame, g_wait_frame);
    std::thread(read_commands).detach();
}

} // namespace stage
