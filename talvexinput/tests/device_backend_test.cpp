// Device queries, binding evaluation, the deadzone, the console controller
// state and rumble, on SDL's virtual game controllers.

#include "device_fixture.h"

#include "talvexinput/console_pad.h"
#include "talvexinput/controller_identity.h"
#include "talvexinput/players.h"

#include <cmath>
#include <vector>

namespace {

using namespace talvexinput;
using input_test::DeviceTest;
using input_test::fake_keyboard;
using input_test::fake_ui;
using input_test::VirtualPad;

// The largest Sint16. Readings are scaled by 32768, so this gives about 0.99997, which is why full
// deflection is compared with a tolerance.
constexpr Sint16 full = 32767;

InputField key(SDL_Scancode scancode) {
    return {static_cast<std::uint32_t>(InputType::Keyboard), scancode};
}
InputField button(SDL_GameControllerButton b) {
    return {static_cast<std::uint32_t>(InputType::ControllerButton), b};
}
// The id is SDL's axis number plus one, signed by direction, since 0 could carry no sign. SDL's
// right stick x axis is number 2, so +3 means right and -3 means left.
InputField axis(std::int32_t signed_id) {
    return {static_cast<std::uint32_t>(InputType::ControllerAxis), signed_id};
}

struct Pad {
    std::uint16_t buttons = 0;
    float x = 0.0f;
    float y = 0.0f;
};
// Reads the snapshot of the last refresh, so the tests pump before calling it to see new input.
Pad read_pad(std::int32_t player) {
    Pad pad;
    EXPECT_TRUE(read_console_pad(player, pad.buttons, pad.x, pad.y));
    return pad;
}

class DeviceBackendTest : public DeviceTest {};

TEST_F(DeviceBackendTest, DeadzoneIsPerAxisAndRescaled) {
    const struct {
        double percent;
        float in_x, in_y;
        float out_x, out_y;
    } cases[] = {
        {5, 0.04f, 0.05f, 0.0f, 0.0f},
        {5, 1.0f, -0.525f, 1.0f, -0.5f},
        {5, 0.525f, 0.04f, 0.5f, 0.0f}, // square, not radial: y stays 0 beside a large x
        {0, 0.01f, -0.01f, 0.01f, -0.01f},
        // A deadzone of the whole range reads nothing (not the NaN of 0 / 0).
        {100, 1.0f, -0.5f, 0.0f, 0.0f},
        {150, 1.0f, 0.2f, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        fake_ui().deadzone = c.percent;
        // Starting values outside the axis range show up a result that was not written.
        float x = -9.0f;
        float y = -9.0f;
        apply_stick_deadzone(c.in_x, c.in_y, x, y);
        EXPECT_NEAR(x, c.out_x, 1e-6f) << c.percent << "% " << c.in_x;
        EXPECT_NEAR(y, c.out_y, 1e-6f) << c.percent << "% " << c.in_y;
    }
}

TEST_F(DeviceBackendTest, AxisBindingsReadOnlyTheirDirection) {
    set_single_player_mode(true);
    VirtualPad pad;
    // The pad is attached in one pump and moved in the next, so the layer knows the controller
    // before its axis changes.
    pump();
    pad.axis(SDL_CONTROLLER_AXIS_LEFTY, -16384); // stick half way up
    pump();

    // SDL counts upward as negative on the y axis: -16384 / 32768 = -0.5. The binding for -2 turns
    // that into 0.5, while the one for +2 reads 0 instead of a negative value.
    const InputField down[] = {axis(+2)};
    const InputField up[] = {axis(-2)};
    EXPECT_EQ(get_bindings_analog_value(0, down), 0.0f);
    EXPECT_FLOAT_EQ(get_bindings_analog_value(0, up), 0.5f);
    EXPECT_TRUE(get_bindings_digital_value(0, up)) << "half way counts as pressed";
    // Axis ids run from 1 to 6 here, so 7 is one past the last; it and an unknown button number
    // must read as at rest.
    EXPECT_EQ(get_controller_axis(0, 7, true), 0.0f);
    EXPECT_FALSE(get_controller_button(0, 21));
}

TEST_F(DeviceBackendTest, ABlockedRightStickStillAims) {
    set_single_player_mode(true);
    VirtualPad pad;
    pump();
    pad.axis(SDL_CONTROLLER_AXIS_RIGHTX, full);
    pad.axis(SDL_CONTROLLER_AXIS_RIGHTY, -full);
    pump();
    const InputField right[] = {axis(+3)};
    EXPECT_NEAR(get_bindings_analog_value(0, right), 1.0f, 1e-4f);

    // The block applies to bindings only. get_right_stick still reports both axes below, with
    // SDL's sign kept, so up is -1.
    set_right_stick_blocked(true);
    EXPECT_EQ(get_bindings_analog_value(0, right), 0.0f);
    EXPECT_NEAR(get_controller_axis(0, 5, true), 0.0f, 1e-6f) << "only the right stick is blocked";
    float x = 0.0f;
    float y = 0.0f;
    get_right_stick(0, x, y);
    EXPECT_NEAR(x, 1.0f, 1e-4f);
    EXPECT_NEAR(y, -1.0f, 1e-4f);
}

TEST_F(DeviceBackendTest, SinglePlayerReadsEveryController) {
    set_single_player_mode(true);
    VirtualPad first;
    VirtualPad second;
    pump();
    first.axis(SDL_CONTROLLER_AXIS_LEFTX, static_cast<Sint16>(0.3 * 32768));
    second.axis(SDL_CONTROLLER_AXIS_LEFTX, static_cast<Sint16>(0.8 * 32768));
    second.button(SDL_CONTROLLER_BUTTON_B, true);
    pump();

    // The result is the second pad's 0.8, not the first pad's 0.3 or their sum. A button held on
    // one pad is enough. Converting 0.8 * 32768 to Sint16 drops the fraction, hence the tolerance.
    EXPECT_NEAR(get_controller_axis(0, 1, true), 0.8f, 1e-4f);
    EXPECT_TRUE(get_controller_button(0, SDL_CONTROLLER_BUTTON_B));
    EXPECT_FALSE(get_controller_button(0, SDL_CONTROLLER_BUTTON_A));

    // Outside single-player mode a player without a controller reads nothing.
    set_single_player_mode(false);
    EXPECT_EQ(get_controller_axis(0, 1, true), 0.0f);
    EXPECT_FALSE(get_controller_button(0, SDL_CONTROLLER_BUTTON_B));
}

TEST_F(DeviceBackendTest, KeysButtonsAndAltReturn) {
    set_single_player_mode(true);
    VirtualPad pad;
    pump();
    pad.button(SDL_CONTROLLER_BUTTON_A, true);
    hold_key(SDL_SCANCODE_SPACE);
    hold_key(SDL_SCANCODE_RETURN);
    pump();

    // A key and a button each give 1, so an uncapped sum would be 2.
    const InputField both[] = {key(SDL_SCANCODE_SPACE), button(SDL_CONTROLLER_BUTTON_A)};
    EXPECT_EQ(get_bindings_analog_value(0, both), 1.0f) << "two pressed bindings are capped at 1";
    const InputField enter[] = {key(SDL_SCANCODE_RETURN)};
    EXPECT_TRUE(get_bindings_digital_value(0, enter));
    // One field has a type that matches no kind of binding used here, the other a scancode beyond
    // the 512 keys of the fake keyboard. Both must read as not pressed.
    const InputField unknown[] = {{2, SDL_SCANCODE_SPACE}, key(static_cast<SDL_Scancode>(600))};
    EXPECT_FALSE(get_bindings_digital_value(0, unknown));

    // With Alt held, Return toggles full screen and presses nothing.
    fake_keyboard().modifiers = KMOD_LALT;
    pump();
    EXPECT_FALSE(get_bindings_digital_value(0, enter));
    EXPECT_EQ(get_bindings_analog_value(0, enter), 0.0f);
    // Either Alt key counts; Ctrl does not.
    EXPECT_TRUE(is_alt_enter(SDL_SCANCODE_RETURN, KMOD_RALT));
    EXPECT_FALSE(is_alt_enter(SDL_SCANCODE_RETURN, KMOD_CTRL));

    // The snapshot changes only at a refresh.
    hold_key(SDL_SCANCODE_SPACE, false);
    poll_sdl_events();
    const InputField space[] = {key(SDL_SCANCODE_SPACE)};
    EXPECT_TRUE(get_bindings_digital_value(0, space));
    refresh_input_state();
    EXPECT_FALSE(get_bindings_digital_value(0, space));
}

TEST_F(DeviceBackendTest, ConsolePadFromBothProfiles) {
    set_single_player_mode(true);
    VirtualPad pad;
    pump(); // added with its axes at rest
    pad.button(SDL_CONTROLLER_BUTTON_A, true);          // A
    pad.axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, full);   // R
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, full);          // stick right
    hold_key(SDL_SCANCODE_D);                           // keyboard right
    hold_key(SDL_SCANCODE_E);                           // L
    hold_key(SDL_SCANCODE_ESCAPE);                      // TOGGLE_MENU: no bit
    pump();

    Pad state = read_pad(0);
    // An exact comparison, so a stray bit from Escape or from the other inputs would fail it.
    EXPECT_EQ(state.buttons, n64_button_a | n64_button_r | n64_button_l);
    // The key adds 1 and the stick about 0.99997; the clamp brings the sum to exactly 1, so no
    // tolerance is needed.
    EXPECT_EQ(state.x, 1.0f) << "keyboard and stick together are clamped";
    EXPECT_EQ(state.y, 0.0f);

    // Keyboard left against the stick right: they cancel out.
    hold_key(SDL_SCANCODE_D, false);
    hold_key(SDL_SCANCODE_A);
    hold_key(SDL_SCANCODE_W); // up
    pump();
    state = read_pad(0);
    // The key gives -1 and the stick about 0.99997, which leaves a tiny remainder. Up is positive
    // on the console's y axis, unlike SDL's.
    EXPECT_NEAR(state.x, 0.0f, 1e-4f);
    EXPECT_EQ(state.y, 1.0f);

    // The deadzone is the controller part's only.
    hold_key(SDL_SCANCODE_A, false);
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, static_cast<Sint16>(0.04 * 32768));
    pump();
    // 0.04 lies inside the 5 % that the fake UI reports by default. The 0.525 that follows is
    // rescaled to 0.5.
    EXPECT_EQ(read_pad(0).x, 0.0f);
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, static_cast<Sint16>(0.525 * 32768));
    pump();
    EXPECT_NEAR(read_pad(0).x, 0.5f, 1e-4f);

    // While a UI context captures input the pad is at rest.
    fake_ui().capturing_input = true;
    // No pump comes before this read: the UI is asked at the read itself, so capture takes effect
    // on input already in the snapshot.
    state = read_pad(0);
    EXPECT_EQ(state.buttons, 0);
    EXPECT_EQ(state.x, 0.0f);
    EXPECT_EQ(state.y, 0.0f);
}

TEST_F(DeviceBackendTest, ProfilesOfOnePlayerOutsideSinglePlayerMode) {
    // Player 0 plays with the keyboard only, through a profile of its own.
    const std::int32_t keys = add_input_profile("keys", "Keys", InputDevice::Keyboard, true);
    set_binding(keys, GameInput::Z, 0, key(SDL_SCANCODE_Z));
    set_player_profile(0, keys, InputDevice::Keyboard);
    // No controller profile, so that the keyboard profile alone can set a bit.
    set_player_profile(0, -1, InputDevice::Controller);
    hold_key(SDL_SCANCODE_Z);
    hold_key(SDL_SCANCODE_SPACE); // A in the single-player profile, not here
    pump();
    EXPECT_EQ(read_pad(0).buttons, n64_button_z);

    std::uint16_t buttons = 0;
    // The profile is passed directly here, bypassing what player 0 was given. -1 presses nothing,
    // and the single-player profile turns the held Space into A while Z adds no bit.
    get_n64_buttons(0, -1, buttons);
    EXPECT_EQ(buttons, 0);
    get_n64_buttons(0, get_sp_keyboard_profile_index(), buttons);
    EXPECT_EQ(buttons, n64_button_a);
}

TEST_F(DeviceBackendTest, IdentityOfAVirtualPad) {
    set_single_player_mode(false);
    VirtualPad first;
    VirtualPad second; // the same model
    VirtualPad other({.name = "Other Pad", .vendor = 0x0ABC, .product = 0x0DEF});
    pump();

    SDL_GameController* a = find_controller(first.instance_id());
    SDL_GameController* b = find_controller(second.instance_id());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const ControllerIdentity identity = get_controller_identity(a);
    EXPECT_EQ(identity.vendor, 0x1234u);
    EXPECT_EQ(identity.product, 0x5678u);
    EXPECT_NE(identity.hash, 0u);
    EXPECT_EQ(identity.hash, controller_identity_hash(identity));
    // No serial: "SERIAL_" runs straight into "_VID_".
    EXPECT_EQ(identity.to_string().rfind("SERIAL__VID_4660_PID_22136_VERSION_", 0), 0u) << identity.to_string();

    // Two pads of one model share one record and one profile.
    EXPECT_EQ(get_controller_records().size(), 2u);
    EXPECT_EQ(get_controller_profile(a), get_controller_profile(b));
    EXPECT_NE(get_controller_profile(a), get_controller_profile(find_controller(other.instance_id())));
    EXPECT_EQ(get_controller_profile(nullptr), -1);
    EXPECT_EQ(get_controller_identity(nullptr).hash, 0u);
}

// ---- Rumble ----------------------------------------------------------------------

class RumbleTest : public DeviceTest {
protected:
    // One call of update_rumble stands for one frame.
    void step(int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            update_rumble();
        }
    }
};

TEST_F(RumbleTest, RampsUpAndDecays) {
    set_single_player_mode(true);
    VirtualPad pad;
    pump();

    set_rumble(0, true);
    step(3);
    // Three frames of 0.17 each make 0.51. The request passes through smoothstep, 3 x 0.51² - 2 x
    // 0.51³, so the motor's value is not proportional to the strength.
    EXPECT_NEAR(test_hooks::get_rumble_strength(0), 0.51f, 1e-5f);
    ASSERT_EQ(pad.rumble_requests.size(), 3u);
    // 65535 x smoothstep(0.51) = 65535 x 0.514998
    EXPECT_NEAR(pad.rumble_requests.back().high, 33750, 1);
    EXPECT_EQ(pad.rumble_requests.back().low, 0);

    set_rumble(0, false);
    float expected = 0.51f;
    for (int frame = 0; frame < 5; ++frame) {
        step();
        // Each frame off keeps 92 % and then takes away 0.01, so the first step gives 0.51 x 0.92
        // - 0.01 = 0.4592. The fixed subtraction makes the strength reach 0 instead of only
        // approaching it.
        expected = expected * 0.92f - 0.01f;
        EXPECT_NEAR(test_hooks::get_rumble_strength(0), expected, 1e-5f) << frame;
    }

    // From rest to full on the 6th frame; from full to rest on the 27th.
    set_rumble(0, true);
    step(10);
    ASSERT_EQ(test_hooks::get_rumble_strength(0), 1.0f);
    set_rumble(0, false);
    // After n frames from full the strength is 1.125 x 0.92^n - 0.125: about 0.004 at 26 and below
    // zero at 27, where it is held at 0.
    step(26);
    EXPECT_GT(test_hooks::get_rumble_strength(0), 0.0f);
    step();
    EXPECT_EQ(test_hooks::get_rumble_strength(0), 0.0f);
    EXPECT_EQ(pad.rumble_requests.back().high, 0) << "the motor is stopped";
    set_rumble(0, true);
    // Five frames reach 0.85; the sixth would give 1.02 and is capped at 1.
    step(5);
    EXPECT_LT(test_hooks::get_rumble_strength(0), 1.0f);
    step();
    EXPECT_EQ(test_hooks::get_rumble_strength(0), 1.0f);
}

TEST_F(RumbleTest, StrengthOptionScalesAndGatesTheRequests) {
    set_single_player_mode(true);
    VirtualPad pad;
    pump();
    set_rumble(0, true);
    step(6);
    // Six frames bring the strength to full, so requests 0 to 5 belong to this phase and the loop
    // below starts at index 6.
    ASSERT_EQ(pad.rumble_requests.back().high, 65535);

    fake_ui().rumble_strength = 0.0;
    step();
    EXPECT_EQ(pad.rumble_requests.back().high, 0);
    step(3);
    for (std::size_t i = 6; i < pad.rumble_requests.size(); ++i) {
        EXPECT_EQ(pad.rumble_requests[i].high, 0);
    }

    // A strength above 100 % still sends at most the full intensity.
    fake_ui().rumble_strength = 250.0;
    // One step is enough because the ramp stayed at full while the option was 0; the option scales
    // what is sent, not the ramp.
    step();
    EXPECT_EQ(pad.rumble_requests.back().high, 65535);

    // Without the option (no general settings) nothing is stepped or sent.
    fake_ui().rumble_strength.reset();
    // A missing option differs from one set to 0: above, 0 still sent a request that stops the
    // motor, while here the number of requests must not change.
    const std::size_t sent = pad.rumble_requests.size();
    step(3);
    EXPECT_EQ(pad.rumble_requests.size(), sent);
}

TEST_F(RumbleTest, AControllerThatRefusesIsNotAskedAgain) {
    set_single_player_mode(true);
    VirtualPad refusing({.rumble_fails = true});
    VirtualPad working;
    pump();
    set_rumble(0, true);
    step(4);
    // The first request is recorded and answered with a failure, and the three later frames skip
    // this pad. The other pad still gets all four.
    EXPECT_EQ(refusing.rumble_requests.size(), 1u);
    EXPECT_EQ(working.rumble_requests.size(), 4u);
}

TEST_F(RumbleTest, EachActivePlayerRumblesItsOwnController) {
    VirtualPad first;
    VirtualPad second;
    pump();
    set_player_count_range(2, 2);
    start_player_assignment();
    // Players are given out in the order of the presses, each in its own pump. The second pad
    // presses first and becomes player 0, so the first pad is player 1, the one that rumbles
    // below.
    second.button(SDL_CONTROLLER_BUTTON_A, true);
    pump();
    first.button(SDL_CONTROLLER_BUTTON_A, true);
    pump();
    confirm_player_assignment();
    ASSERT_EQ(get_active_player_count(), 2u);

    set_rumble(1, true);
    set_rumble(200, true); // not a player: ignored
    step(2);
    EXPECT_TRUE(second.rumble_requests.empty()) << "player 0's controller stays still";
    EXPECT_EQ(first.rumble_requests.size(), 2u);
}

} // namespace
