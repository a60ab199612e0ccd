// The game thread reads the player table, the keyboard snapshot and the
// bindings while the main thread handles events and the VI Thread steps the
// rumble.

#include "device_fixture.h"

#include "talvexinput/console_pad.h"
#include "talvexinput/players.h"

#include <atomic>
#include <thread>

namespace {

using namespace talvexinput;
using input_test::DeviceTest;
using input_test::fake_keyboard;
using input_test::VirtualPad;

class DeviceThreadsTest : public DeviceTest {};

TEST_F(DeviceThreadsTest, TheGameThreadSeesWholeTablesAndSnapshots) {
    VirtualPad pad;
    pump();
    SDL_GameController* handle = find_controller(pad.instance_id());
    ASSERT_NE(handle, nullptr);
    set_single_player_mode(true);

    SDL_Event press {};
    press.type = SDL_CONTROLLERBUTTONDOWN;
    press.cbutton.which = pad.instance_id();
    // Player 1 is the pad on even rounds, the keyboard on odd ones.
    const auto assign = [&](int round) {
        start_player_assignment();
        if (round % 2 == 0) {
            handle_player_assignment_event(press);
        } else {
            add_keyboard_to_assignment();
        }
        confirm_player_assignment();
        handle_player_assignment_event(plain(SDL_MOUSEMOTION)); // the refresh after a confirmation
        // Space (A) and E (L) always change together.
        hold_key(SDL_SCANCODE_SPACE, round % 2 == 0);
        hold_key(SDL_SCANCODE_E, round % 2 == 0);
        poll_sdl_events();
    };
    assign(0);

    std::atomic<bool> stop {false};
    std::atomic<int> torn {0};
    std::atomic<int> reads {0};
    std::thread game([&] {
        for (int i = 0; !stop.load(); ++i) {
            refresh_input_state();
            std::uint16_t buttons = 0;
            float x = 0.0f;
            float y = 0.0f;
            read_console_pad(0, buttons, x, y);
            if (buttons != 0 && buttons != (n64_button_a | n64_button_l)) {
                ++torn;
            }
            const PlayerDevice player = get_player_device(0, false);
            const bool whole = (player.controller == handle && !player.is_keyboard) || (player.controller == nullptr && player.is_keyboard);
            if (!whole) {
                ++torn;
            }
            set_rumble(0, i % 2 == 0);
            ++reads;
        }
    });
    for (int round = 1; round < 400 || reads.load() < 200; ++round) {
        assign(round);
        update_rumble();
    }
    stop = true;
    game.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GE(test_hooks::get_rumble_strength(0), 0.0f);
    EXPECT_LE(test_hooks::get_rumble_strength(0), 1.0f);
}

} // namespace
