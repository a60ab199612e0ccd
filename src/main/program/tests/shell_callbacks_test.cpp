// The shell's callbacks as tables: thread labels, the microcode getter, the
// start record's values, the console ports read from a fake input layer,
// rumble, device info and the profile changes that follow device changes.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "nucleon/tasks.h"
#include "program/program_state.h"
#include "program/shell_callbacks.h"
#include "rsp/aspmain.h"

namespace {

// ---- Threads and microcode ---------------------------------------------------------

TEST(ShellThreadLabels, LabelsFollowTheThreadIdAndPriority) {
    // Id 0 is shared by two threads, so there the priority decides: 150 gives PIMGR, while 110 and
    // 42 give VIMGR. The other named ids keep their names whatever the priority, 17 to 19 add
    // their number, and an id without a name is shown as the bare number, negative ones too.
    struct Case {
        std::int32_t id;
        std::int32_t priority;
        const char* label;
    };
    const Case cases[] = {
        {0, 150, "[Game] PIMGR"},
        {0, 110, "[Game] VIMGR"},
        {0, 42, "[Game] VIMGR"},
        {1, 10, "[Game] BOOT"},
        {3, 10, "[Game] MAIN"},
        {8, 15, "[Game] CONTROLLER"},
        {17, 100, "[Game] SCHED_17"},
        {18, 110, "[Game] SCHED_18"},
        {19, 120, "[Game] SCHED_19"},
        {110, 150, "[Game] AUDIO"},
        {2, 10, "[Game] 2"},
        {-5, 10, "[Game] -5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shell::game_thread_label(c.id, c.priority), c.label) << c.id << " at " << c.priority;
    }
}

TEST(ShellMicrocode, AudioTasksGetTheAudioMicrocodeOthersNone) {
    // Type 2 selects aspMain; the neighbours 0, 1 and 3 and the largest 32-bit value give null and
    // one line on standard error.
    nucleon::OSTask task;
    // guest_task::type is a byte offset and words holds four-byte words, so the offset divided by
    // 4 is the index.
    task.words[nucleon::guest_task::type / 4] = 2;
    EXPECT_EQ(shell::rsp_callbacks().get_rsp_microcode(&task), &rsp::aspMain);
    for (const std::uint32_t type : {0u, 1u, 3u, 0xFFFFFFFFu}) {
        task.words[nucleon::guest_task::type / 4] = type;
        testing::internal::CaptureStderr();
        EXPECT_EQ(shell::get_rsp_microcode(&task), nullptr) << type;
        // The type is printed as an unsigned number: 0xFFFFFFFF must come out as 4294967295, not
        // as -1.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unknown task: " + std::to_string(type) + "\n");
    }
}

TEST(ShellStartRecord, RecordHoldsTheShellsValues) {
    // A writable array, because argv holds char pointers that a string literal does not convert
    // to.
    char name[] = "korvalis64";
    char* argv[] = {name, nullptr};
    const talvex::StartupConfig config = shell::make_startup_config(1, argv, talvex::Version {1, 0, 0, ""});
    EXPECT_EQ(config.argc, 1);
    EXPECT_EQ(config.argv, argv);
    EXPECT_EQ(config.window_handle, nullptr);
    EXPECT_EQ(config.window_thread_id, 0xFFFFFFFFu) << "the runtime opens the window through the window callbacks";
    EXPECT_EQ(config.message_requeue, (std::array<std::uint8_t, 7> {1, 1, 1, 0, 0, 0, 1}));
    EXPECT_EQ(config.rsp_callbacks.get_rsp_microcode, &shell::get_rsp_microcode);
    EXPECT_NE(config.renderer_callbacks.create_render_context, nullptr);
    // Two entries of the record are expected to stay null: this one and gfx_init_callback further
    // down.
    EXPECT_EQ(config.renderer_callbacks.get_graphics_api_name, nullptr);
    EXPECT_NE(config.audio_callbacks.queue_samples, nullptr);
    EXPECT_NE(config.audio_callbacks.get_frames_remaining, nullptr);
    EXPECT_NE(config.audio_callbacks.set_frequency, nullptr);
    EXPECT_EQ(config.input_callbacks.get_input, &shell::read_controller);
    EXPECT_EQ(config.input_callbacks.poll_input, &shell::poll_input);
    EXPECT_EQ(config.input_callbacks.set_rumble, &shell::set_rumble);
    EXPECT_EQ(config.gfx_callbacks.create_gfx, &shell::init_video);
    EXPECT_EQ(config.gfx_callbacks.create_window, &shell::open_main_window);
    EXPECT_EQ(config.gfx_callbacks.update_gfx, &shell::update_window);
    EXPECT_NE(config.event_callbacks.vi_callback, nullptr);
    EXPECT_EQ(config.event_callbacks.gfx_init_callback, nullptr);
    EXPECT_NE(config.error_callbacks.show_error, nullptr);
    EXPECT_EQ(config.thread_callbacks.get_game_thread_name, &shell::game_thread_name);
}

// ---- Input ---------------------------------------------------------------------------

// The input layer the fake answers with.
struct FakeInput {
    // The starting state is one player in single device mode with nothing pressed and no aiming
    // mode. Each test changes just what it is about.
    bool single = true;
    std::uint64_t player_count = 1;
    bool modern = false;
    bool analog_aim = false;
    bool capturing = false;
    bool assigning = false;
    std::uint16_t pad_buttons[2] = {0, 0};
    float pad_x[2] = {0, 0};
    float pad_y[2] = {0, 0};
    float stick_x[2] = {0, 0};
    float stick_y[2] = {0, 0};
    // Device kind per player: 0 is a controller, 1 the keyboard, 2 neither of them.
    std::int32_t kinds[2] = {2, 2};
    const void* controllers[2] = {nullptr, nullptr};
    // From here on the fields are filled by the callbacks, not by the tests: they log the calls
    // the shell made, in order.
    std::vector<std::int32_t> pads_read;
    std::vector<float> aims;
    std::vector<std::pair<std::int32_t, bool>> rumble;
    std::vector<std::string> profiles;
    int refreshes = 0;
};
// Global because the callbacks are lambdas without captures and have no other way to reach the
// state.
FakeInput g_in;

// Builds the table of callbacks that read and log through g_in. They look at g_in on each call, so
// a test can change a field after the layer was installed and the next call sees it.
shell::InputLayer fake_layer() {
    shell::InputLayer in {};
    in.is_single_player_mode = [] { return g_in.single; };
    in.is_player_index_valid = [](std::uint32_t n, bool) { return n < g_in.player_count; };
    // The player indexes arrays of two, so the shell must pass 0 or 1. The call is logged before
    // the answer, which lets a test see whose pad was read, and also that none was.
    in.read_console_pad = [](std::int32_t player, std::uint16_t& buttons, float& x, float& y) {
        g_in.pads_read.push_back(player);
        buttons = g_in.pad_buttons[player];
        x = g_in.pad_x[player];
        y = g_in.pad_y[player];
        return true;
    };
    in.get_right_stick = [](std::int32_t player, float& x, float& y) {
        x = g_in.stick_x[player];
        y = g_in.stick_y[player];
    };
    in.is_context_capturing_input = [] { return g_in.capturing; };
    in.modern_first_person_active = [] { return g_in.modern; };
    in.set_first_person_aim = [](float v) { g_in.aims.push_back(v); };
    in.analog_aim_enabled = [] { return g_in.analog_aim; };
    in.set_rumble_active = [](std::int32_t index, bool on) { g_in.rumble.emplace_back(index, on); };
    in.refresh_input_state = [] { ++g_in.refreshes; };
    in.get_active_player_count = [] { return g_in.player_count; };
    // A player beyond the two answers like a player without a device; the null controller below
    // follows the same rule.
    in.get_player_device_kind = [](std::uint32_t n, bool) { return n < 2 ? g_in.kinds[n] : 2; };
    in.get_player_controller = [](std::int32_t n) { return n < 2 ? g_in.controllers[n] : nullptr; };
    in.is_assigning_players = [] { return g_in.assigning; };
    // The controller and keyboard profiles have different numbers, so a mix-up between them shows
    // in the logged text.
    in.get_sp_controller_profile_index = [] { return std::int32_t {7}; };
    in.get_sp_keyboard_profile_index = [] { return std::int32_t {9}; };
    // Logs a change as text: player 1, profile -1 and a kind other than 0 give "p1 keyboard -1".
    in.set_player_profile = [](std::int32_t player, std::int32_t profile, std::int32_t kind) {
        g_in.profiles.push_back("p" + std::to_string(player) + (kind == 0 ? " controller " : " keyboard ") + std::to_string(profile));
    };
    return in;
}

class ShellInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The state is reset before the layer goes in, so nothing from the test before can be read
        // through it.
        g_in = FakeInput {};
        shell::test_hooks::set_input_layer(fake_layer());
    }
    void TearDown() override { shell::test_hooks::reset_program_state(); }

    struct Port {
        bool present = false;
        // Odd starting values that no test expects back: a port that reports success without
        // writing its outputs is caught.
        std::uint16_t buttons = 0xDEAD;
        float x = 9.0f;
        float y = 9.0f;
    };
    static Port read(int port) {
        Port p;
        p.present = shell::read_controller(port, &p.buttons, &p.x, &p.y);
        return p;
    }
};

// With one device each port belongs to player 0. Otherwise two ports share a player, port / 2:
// ports 2 and 3 give player 1, port 1 gives player 0. If that player is not valid, as with port 2
// and a single player, player 0 is read instead.
TEST_F(ShellInputTest, PortsReadTheirPlayer) {
    struct Case {
        bool single;
        std::uint64_t players;
        int port;
        std::int32_t player;
    };
    const Case cases[] = {
        {true, 2, 0, 0}, {true, 2, 2, 0}, {true, 2, 3, 0},                      // single device: every port is player 0
        {false, 2, 2, 1}, {false, 2, 3, 1}, {false, 2, 1, 0}, {false, 1, 2, 0}, // player 1 is no entry of the table: player 0
    };
    for (const Case& c : cases) {
        g_in.single = c.single;
        g_in.player_count = c.players;
        g_in.pads_read.clear();
        g_in.pad_buttons[c.player] = 0x8000;
        const Port p = read(c.port);
        EXPECT_TRUE(p.present);
        // Exactly one pad is read per port. The log is what tells the players apart, since buttons
        // set by earlier cases stay pressed on both pads.
        ASSERT_EQ(g_in.pads_read.size(), 1u) << "port " << c.port;
        EXPECT_EQ(g_in.pads_read[0], c.player) << "port " << c.port << (c.single ? " single" : " per player");
        EXPECT_EQ(p.buttons, 0x8000);
    }
}

// With analog aim on, ports 1 and 3 act as a second controller whose stick is the right stick, y
// negated: (0.5, 0.25) is reported as (0.5, -0.25). The port stays present with no buttons, even
// at rest.
TEST_F(ShellInputTest, AnalogAimOddPortsReportTheRawRightStick) {
    g_in.analog_aim = true;
    struct Case {
        float sx, sy;
        bool capturing;
        float x, y;
    };
    // EXPECT_FLOAT_EQ treats 0.0 and -0.0 as equal, so the sign of a zero in this table is not
    // checked.
    const Case cases[] = {
        {0.0f, 0.0f, false, 0.0f, -0.0f}, // at rest, still the aiming controller
        {0.5f, 0.25f, false, 0.5f, -0.25f}, {-1.0f, -1.0f, false, -1.0f, 1.0f},
        {0.7f, 0.7f, true, 0.0f, -0.0f}, // a UI context takes the stick
    };
    for (const Case& c : cases) {
        g_in.stick_x[0] = c.sx;
        g_in.stick_y[0] = c.sy;
        g_in.capturing = c.capturing;
        g_in.pads_read.clear();
        for (const int port : {1, 3}) {
            const Port p = read(port);
            EXPECT_TRUE(p.present);
            EXPECT_EQ(p.buttons, 0);
            EXPECT_FLOAT_EQ(p.x, c.x);
            EXPECT_FLOAT_EQ(p.y, c.y);
        }
        EXPECT_TRUE(g_in.pads_read.empty()) << "no pad is read for the aiming port";
    }
    // Even ports read the pad.
    g_in.pad_buttons[0] = 0x1000;
    // The last case left capturing on, and the buttons still arrive: for the aiming ports it
    // silences just the stick.
    EXPECT_EQ(read(0).buttons, 0x1000);
    g_in.analog_aim = false;
    g_in.pad_buttons[0] = 0x0004;
    EXPECT_EQ(read(1).buttons, 0x0004) << "without analog aim the odd port reads the pad";
}

// On port 0 the sideways aim goes to set_first_person_aim instead of into the buttons. A stick
// outside the dead zone decides; inside it C-right counts +1 and C-left -1.
TEST_F(ShellInputTest, ModernFirstPersonSteersWithTheStickOrTheCButtons) {
    g_in.modern = true;
    g_in.analog_aim = true;
    // Both modes are on here and the modern one wins: port 1 is present but silent, where analog
    // aim alone would report the right stick.
    const Port second = read(1);
    EXPECT_TRUE(second.present);
    EXPECT_EQ(second.buttons, 0);
    EXPECT_EQ(second.x, 0.0f);
    EXPECT_EQ(second.y, 0.0f);

    struct Case {
        std::uint16_t pad;
        float stick_x;
        std::uint16_t buttons;
        float aim;
    };
    // The dead zone ends at 0.05: 0.04 with C-left still gives -1, while exactly -0.05 is passed
    // on as it is. In 0x8004, A (0x8000) is held with C-down (0x0004); C-down is cleared and C-up
    // (0x0008) set, giving 0x8008. A stick of 3.0 is cut to 1.0.
    const Case cases[] = {
        {0x0001, 0.0f, 0x0000, 1.0f},                                   // C-right inside the dead zone turns right
        {0x0002, 0.04f, 0x0000, -1.0f},                                 // C-left
        {0x0003, 0.0f, 0x0000, 0.0f},                                   // both cancel
        {0x0001, 0.5f, 0x0000, 0.5f},                                   // the stick outside the dead zone wins
        {0x0002, -0.05f, 0x0000, -0.05f}, {0x8004, 0.0f, 0x8008, 0.0f}, // A fires ahead: C-up, the other C buttons cleared
        {0x4000, 0.0f, 0x4008, 0.0f},                                   // B
        {0x2000 | 0x0800, 0.0f, 0x2800, 0.0f},                          // Z and the D-pad stay, no fire
        {0x0000, 3.0f, 0x0000, 1.0f},                                   // clamped
    };
    for (const Case& c : cases) {
        g_in.pad_buttons[0] = c.pad;
        g_in.stick_x[0] = c.stick_x;
        g_in.aims.clear();
        const Port first = read(0);
        EXPECT_TRUE(first.present);
        EXPECT_EQ(first.buttons, c.buttons) << std::hex << c.pad;
        // One aim per read of port 0, also when it is zero. Without that zero the last turn would
        // stay in force after the stick is let go.
        ASSERT_EQ(g_in.aims.size(), 1u);
        EXPECT_FLOAT_EQ(g_in.aims[0], c.aim) << std::hex << c.pad << " stick " << c.stick_x;
    }
    // Ports 2 and 3 keep the ordinary reading.
    g_in.pad_buttons[0] = 0x0001;
    // C-right comes through as a button here, although the same press on port 0 would have been
    // turned into aim.
    EXPECT_EQ(read(2).buttons, 0x0001);
}

// In single device mode the port number is passed on as it is, so port 2 rumbles index 2. Per
// player the index is port / 2, so port 2 rumbles index 1. Odd ports make no call at all.
TEST_F(ShellInputTest, RumbleOnEvenPortsOnly) {
    struct Case {
        bool single;
        int port;
        std::vector<std::pair<std::int32_t, bool>> rumble;
    };
    const Case cases[] = {
        {true, 0, {{0, true}}},
        {true, 2, {{2, true}}},
        {false, 2, {{1, true}}},
        {false, 0, {{0, true}}},
        {true, 1, {}},
        {false, 3, {}},
    };
    for (const Case& c : cases) {
        g_in.single = c.single;
        g_in.rumble.clear();
        shell::set_rumble(c.port, true);
        EXPECT_EQ(g_in.rumble, c.rumble) << "port " << c.port << (c.single ? " single" : "");
    }
}

// The answer does not depend on the players: the fake has one, and ports 1 to 3 still report a
// controller.
TEST_F(ShellInputTest, EveryPortHasAControllerWithAnAccessory) {
    for (int port = 0; port < 4; ++port) {
        const nucleon::ControllerDeviceInfo info = shell::connected_device_info(port);
        EXPECT_EQ(info.device_kind, 1u);
        EXPECT_EQ(info.accessory, 1u);
    }
}

// ---- Device changes ---------------------------------------------------------------

TEST_F(ShellInputTest, ProfilesChangeAfterThreeEqualPolls) {
    g_in.single = false;
    g_in.player_count = 2;
    g_in.kinds[0] = 0;
    g_in.kinds[1] = 2;
    // Any address will do here, as the fake just hands it back as player 0's controller.
    const void* pad = &g_in;
    g_in.controllers[0] = pad;
    shell::poll_input();
    shell::poll_input();
    EXPECT_TRUE(g_in.profiles.empty()) << "two polls";
    shell::poll_input();
    // Player 0 has a controller and gets the keyboard profile 9; player 1 has no device and gets
    // both entries, with -1 for the keyboard.
    EXPECT_EQ(g_in.profiles, (std::vector<std::string> {"p0 keyboard 9", "p1 controller 7", "p1 keyboard -1"}));
    EXPECT_EQ(g_in.refreshes, 3) << "every poll ends with the input state's refresh";
    g_in.profiles.clear();
    // Four polls are one more than a change needs, so a second application would show up here.
    for (int i = 0; i < 4; ++i) {
        shell::poll_input();
    }
    EXPECT_TRUE(g_in.profiles.empty()) << "the applied devices are not applied again";
}

// The devices (0, 2) are applied first. Two polls then see (0, 1), one short of the three, before
// the old pair returns. The four polls after that must neither finish the dropped change nor apply
// the old pair again.
TEST_F(ShellInputTest, ReturnToTheAppliedDevicesCancelsThePendingChange) {
    g_in.single = false;
    g_in.player_count = 2;
    g_in.kinds[0] = 0;
    for (int i = 0; i < 3; ++i) {
        shell::poll_input();
    }
    // Makes sure the first change really was applied; without it the empty list at the end would
    // prove nothing.
    ASSERT_FALSE(g_in.profiles.empty());
    g_in.profiles.clear();
    g_in.kinds[1] = 1; // the keyboard joins as player 1 ...
    shell::poll_input();
    shell::poll_input();
    g_in.kinds[1] = 2; // ... and leaves before the third poll
    for (int i = 0; i < 4; ++i) {
        shell::poll_input();
    }
    EXPECT_TRUE(g_in.profiles.empty());
}

// A player's profile is set for the kinds of device the player does not hold: a controller (0)
// leads to a keyboard entry, the keyboard (1) to a controller entry, and no device (2) to both.
// The controller entry is 7. The keyboard entry is 9 for player 0, but -1 once player 1 holds the
// keyboard, and -1 for player 1.
TEST_F(ShellInputTest, ProfileTable) {
    struct Case {
        std::int32_t kind0, kind1;
        std::vector<std::string> profiles;
    };
    const Case cases[] = {
        {0, 0, {"p0 keyboard 9", "p1 keyboard -1"}},
        {0, 1, {"p0 keyboard -1", "p1 controller 7"}},
        {1, 0, {"p0 controller 7", "p1 keyboard -1"}},
        {2, 2, {"p0 controller 7", "p0 keyboard 9", "p1 controller 7", "p1 keyboard -1"}},
        {2, 1, {"p0 controller 7", "p0 keyboard -1", "p1 controller 7"}},
    };
    for (const Case& c : cases) {
        shell::test_hooks::set_input_layer(fake_layer()); // forgets the applied devices
        g_in.single = false;
        g_in.player_count = 2;
        g_in.kinds[0] = c.kind0;
        g_in.kinds[1] = c.kind1;
        g_in.profiles.clear();
        // Three polls are exactly what a change needs, so each case is applied once.
        for (int i = 0; i < 3; ++i) {
            shell::poll_input();
        }
        EXPECT_EQ(g_in.profiles, c.profiles) << c.kind0 << " " << c.kind1;
    }
}

// Neither state may touch the profiles, however long it lasts; each is polled four times, one more
// than a change would need.
TEST_F(ShellInputTest, NothingChangesInSingleDeviceModeOrWhileAssigning) {
    g_in.single = true;
    g_in.player_count = 2;
    for (int i = 0; i < 4; ++i) {
        shell::poll_input();
    }
    EXPECT_TRUE(g_in.profiles.empty());

    g_in.single = false;
    g_in.assigning = true;
    for (int i = 0; i < 4; ++i) {
        shell::poll_input();
    }
    EXPECT_TRUE(g_in.profiles.empty());
    // After an assignment the devices are applied afresh, even unchanged.
    g_in.assigning = false;
    shell::poll_input(); // forgets the applied devices
    // The second poll since the assignment ended, so still one short. The third one applies the
    // profiles although the devices stayed the same throughout.
    shell::poll_input();
    EXPECT_TRUE(g_in.profiles.empty());
    shell::poll_input();
    EXPECT_FALSE(g_in.profiles.empty());
}

} // namespace
