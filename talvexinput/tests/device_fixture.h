/*
 * Gives the tests an input layer whose surroundings they control. SDL's event queue and joystick
 * code are real, while the UI, the keyboard and the clock are replaced through the layer's hooks.
 * A test changes a VirtualPad or the fake keyboard, calls pump to carry the change into the
 * layer's snapshot, then checks the layer's answers or what FakeUi recorded. The fakes are shared
 * by the whole process, so SetUp resets them before each test.
 */
#pragma once
// SDL's real event queue and virtual game controllers, a fake UI behind the
// layer's hooks, a keyboard the test sets, and a hand-driven clock.

#include "input_fixture.h"

#include "owner_reset.h"
#include "talvexinput/devices.h"
#include "talvexinput/events.h"
#include "talvexinput/ui_services.h"

#include "nucleon/runtime_state.h"
#include "nucleon/time_source.h"
#include "talvex/run_state.h"

#include <SDL.h>

#include <array>
#include <optional>
#include <vector>

namespace input_test {

// What the layer asked of the UI.
struct FakeUi {
    std::vector<SDL_Event> queued;
    bool capturing_input = false;
    bool mouse_active = true;
    int quit_prompts = 0;
    int mouse_modes = 0;
    int fullscreen_toggles = 0;
    int modal_closes = 0;
    int page_updates = 0;
    int mod_menu_refreshes = 0;
    std::vector<std::vector<std::filesystem::path>> drops;
    // Empty means that the option does not exist, which differs from 0. Rumble is present at 100 %
    // by default, mouse sensitivity absent.
    std::optional<double> rumble_strength = 100.0;
    std::optional<double> mouse_sensitivity;
    double deadzone = 5.0;

    std::vector<Uint32> queued_types() const {
        std::vector<Uint32> types;
        for (const SDL_Event& e : queued) {
            types.push_back(e.type);
        }
        return types;
    }
};

// A function-local static, because the hooks are plain function pointers: their lambdas can
// capture nothing and need a shared place to reach.
inline FakeUi& fake_ui() {
    static FakeUi ui;
    return ui;
}

inline void install_fake_ui() {
    // Clears what an earlier test recorded or changed before the hooks are installed.
    fake_ui() = FakeUi {};
    talvexinput::UiServices s;
    s.queue_event = [](const SDL_Event& e) { fake_ui().queued.push_back(e); };
    s.is_mouse_active = [] { return fake_ui().mouse_active; };
    s.open_quit_game_prompt = [] { ++fake_ui().quit_prompts; };
    s.activate_mouse_mode = [] { ++fake_ui().mouse_modes; };
    s.is_context_capturing_input = [] { return fake_ui().capturing_input; };
    s.drop_files = [](const std::vector<std::filesystem::path>& files) { fake_ui().drops.push_back(files); };
    s.close_assign_players_modal = [] { ++fake_ui().modal_closes; };
    s.request_controls_page_update = [] { ++fake_ui().page_updates; };
    s.refresh_mod_menu = [] { ++fake_ui().mod_menu_refreshes; };
    s.toggle_fullscreen = [] { ++fake_ui().fullscreen_toggles; };
    s.has_rumble_strength_option = [] { return fake_ui().rumble_strength.has_value(); };
    // Valid only while the option holds a value; the layer calls the matching has hook first.
    s.get_rumble_strength = [] { return *fake_ui().rumble_strength; };
    s.has_mouse_sensitivity_option = [] { return fake_ui().mouse_sensitivity.has_value(); };
    s.get_mouse_sensitivity = [] { return *fake_ui().mouse_sensitivity; };
    s.get_joystick_deadzone = [] { return fake_ui().deadzone; };
    talvexinput::set_ui_services(s);
}

// The keyboard as the test holds it.
struct FakeKeyboard {
    // The length matches the 512 passed with the pointer in SetUp, and a scancode used as an index
    // must stay below it.
    std::array<std::uint8_t, 512> keys {};
    std::uint16_t modifiers = 0;
};
inline FakeKeyboard& fake_keyboard() {
    static FakeKeyboard keyboard;
    return keyboard;
}

// A game controller attached through SDL's virtual joysticks; the rumble it
// is sent is recorded.
class VirtualPad {
public:
    struct Options {
        const char* name = "Test Pad";
        Uint16 vendor = 0x1234;
        Uint16 product = 0x5678;
        bool rumble_fails = false;
    };
    VirtualPad() : VirtualPad(Options {}) {}
    explicit VirtualPad(Options options) : rumble_fails_(options.rumble_fails) {
        SDL_VirtualJoystickDesc desc {};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.vendor_id = options.vendor;
        desc.product_id = options.product;
        desc.name = options.name;
        // SDL hands this pointer back to the rumble callback, so the pad must stay at one address
        // while attached; copying is deleted for that reason.
        desc.userdata = this;
        desc.Rumble = [](void* self, Uint16 low, Uint16 high) {
            auto* pad = static_cast<VirtualPad*>(self);
            // Recorded before the answer is chosen, so a refused request is counted too.
            pad->rumble_requests.push_back({low, high});
            return pad->rumble_fails_ ? -1 : 0;
        };
        device_index_ = SDL_JoystickAttachVirtualEx(&desc);
        // EXPECT rather than ASSERT, which returns from its function in a way a constructor does
        // not allow.
        EXPECT_GE(device_index_, 0) << SDL_GetError();
        // Changing virtual buttons and axes needs an open handle, which this object keeps until
        // detach.
        joystick_ = SDL_JoystickOpen(device_index_);
        EXPECT_NE(joystick_, nullptr) << SDL_GetError();
        instance_id_ = SDL_JoystickInstanceID(joystick_);
    }
    ~VirtualPad() { detach(); }
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    int device_index() const { return device_index_; }
    SDL_JoystickID instance_id() const { return instance_id_; }

    // The new state shows at SDL's next pump (poll_sdl_events).
    void button(SDL_GameControllerButton b, bool down) { SDL_JoystickSetVirtualButton(joystick_, b, down ? 1 : 0); }
    void axis(SDL_GameControllerAxis a, Sint16 value) { SDL_JoystickSetVirtualAxis(joystick_, a, value); }

    // Can be called early to unplug the pad during a test; the destructor then finds no handle and
    // does nothing. button and axis have no handle to act on afterwards.
    void detach() {
        if (joystick_ == nullptr) {
            return;
        }
        SDL_JoystickClose(joystick_);
        joystick_ = nullptr;
        // SDL detaches by device index, and indices shift as devices come and go, so the one from
        // the constructor may be out of date. The instance id does not change and finds the
        // current index.
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == instance_id_) {
                SDL_JoystickDetachVirtual(i);
                return;
            }
        }
    }

    struct Rumble {
        Uint16 low;
        Uint16 high;
    };
    std::vector<Rumble> rumble_requests;

private:
    bool rumble_fails_;
    int device_index_ = -1;
    SDL_Joystick* joystick_ = nullptr;
    SDL_JoystickID instance_id_ = -1;
};

// A fresh layer over SDL's event queue and game controllers: the
// single-player profiles loaded with their defaults, the fake UI installed,
// the keyboard untouched, time at 0.
class DeviceTest : public InputTest {
protected:
    static constexpr Uint32 sdl_subsystems = SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS;

    void SetUp() override {
        talvex_test::reset_process_owners();
        InputTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running without SDL.
        ASSERT_EQ(SDL_InitSubSystem(sdl_subsystems), 0) << SDL_GetError();
        install_fake_ui();
        fake_keyboard() = FakeKeyboard {};
        // Called afresh for each reading, so a later change of keys or modifiers is picked up
        // without installing the source again.
        talvexinput::test_hooks::set_keyboard_state_source(
            [] { return talvexinput::test_hooks::KeyboardState {fake_keyboard().keys.data(), 512, fake_keyboard().modifiers}; });
        nucleon::test_hooks::set_time_source(&clock_);
        // Loaded last, with the hooks, the keyboard and the clock already in place.
        talvexinput::load_input_config(folder_ / "none.json");
    }
    void TearDown() override {
        // The clock is a member of the fixture, so the pointer to it must be withdrawn before the
        // fixture is destroyed.
        nucleon::test_hooks::set_time_source(nullptr);
        // Reset while SDL's subsystems are still running. Pads declared in a test body are gone by
        // now, since locals are destroyed before TearDown.
        talvex_test::reset_process_owners();
        SDL_QuitSubSystem(sdl_subsystems);
        InputTest::TearDown();
    }

    // One main-loop pass, then the game's controller poll.
    static void pump() {
        talvexinput::poll_sdl_events();
        talvexinput::refresh_input_state();
    }
    // SDL_PushEvent returns 1 when the event was queued, 0 when a filter dropped it and a negative
    // number on error.
    static void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }
    // Builds an event without pushing it, and does not mark the key as held. hold_key is the
    // reverse: it changes the keyboard state and sends no event.
    static SDL_Event key_down(SDL_Scancode scancode, Uint16 modifiers = 0, bool repeat = false) {
        SDL_Event e {};
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.repeat = repeat ? 1 : 0;
        e.key.keysym.scancode = scancode;
        e.key.keysym.mod = modifiers;
        return e;
    }
    static SDL_Event plain(Uint32 type) {
        SDL_Event e {};
        e.type = type;
        return e;
    }
    static void hold_key(SDL_Scancode scancode, bool down = true) { fake_keyboard().keys[scancode] = down ? 1 : 0; }

    nucleon::ManualTimeSource clock_;
};

} // namespace input_test
