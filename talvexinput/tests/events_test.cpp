// The SDL event pump end to end: hot-plugging, binding capture, player
// assignment, what reaches the UI, dropped files and quit requests.

#include "device_fixture.h"

#include "talvexinput/console_pad.h"
#include "talvexinput/controller_identity.h"
#include "talvexinput/default_bindings.h"
#include "talvexinput/players.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace talvexinput;
using input_test::DeviceTest;
using input_test::fake_ui;
using input_test::VirtualPad;

// The largest value a positive stick push can have. The negative end goes one further, to -32768,
// so a full push that way is written out where it is needed.
constexpr Sint16 full_push = 32767;

bool contains(const std::vector<Uint32>& types, Uint32 type) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

// Builds the whole text the pump prints for one added pad. The test compares it with all of the
// captured output, so one extra or missing line fails. Nothing follows "Path: " because a virtual
// pad reports no path.
std::string added_lines(const VirtualPad& pad) {
    return "Controller added: " + std::to_string(pad.device_index()) + "\n  Instance ID: " + std::to_string(pad.instance_id()) +
        "\n  Path: \n";
}

// Lays the default lists out in the shape of a stored profile, so that a whole profile can be
// compared at once. The mappings start zeroed: a slot beyond the end of an input's default list
// stays the empty binding {0, 0}.
ProfileMappings controller_defaults() {
    ProfileMappings mappings {};
    for (std::uint32_t input = 0; input < game_input_count; ++input) {
        const auto list = get_default_bindings(InputDevice::Controller, static_cast<GameInput>(input));
        for (std::size_t slot = 0; slot < list.size(); ++slot) {
            mappings[input][slot] = list[slot];
        }
    }
    return mappings;
}

// Adds nothing to DeviceTest. The tests share one pattern: queue events with push() or change a
// virtual pad, run pump() once, then look at the stores and at what fake_ui() recorded. Nothing is
// handled until pump() runs.
class EventsTest : public DeviceTest {};

TEST_F(EventsTest, APadIsAddedReadAndRemoved) {
    // Must come before the pump that meets the pad: in single-player mode a new controller gets no
    // profile of its own, and the lookup by identity below would give -1.
    set_single_player_mode(false);
    ::testing::internal::CaptureStdout();
    VirtualPad pad;
    pump();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), added_lines(pad));

    // The pad is looked up by instance id, the number SDL gives to one connection, and not by the
    // device index used to open it.
    SDL_GameController* controller = find_controller(pad.instance_id());
    ASSERT_NE(controller, nullptr);
    // Its own profile, keyed by its identity, with the controller defaults.
    const ControllerIdentity identity = get_controller_identity(controller);
    const std::int32_t profile = find_input_profile(identity.to_string());
    ASSERT_GE(profile, 0);
    EXPECT_EQ(get_input_profile_name(profile), "Controller");
    // Compares every slot of every input, so the empty second slots must match as well.
    EXPECT_EQ(copy_profile_mappings(profile), controller_defaults());
    EXPECT_EQ(get_controller_profile(controller), profile);

    // Buttons and stick reach player 0's console state (single-player
    // profiles, every controller).
    set_single_player_mode(true);
    pad.button(SDL_CONTROLLER_BUTTON_A, true);
    pad.button(SDL_CONTROLLER_BUTTON_X, true); // B
    // SDL counts a stick pushed up as negative, while the console's y grows upwards: -32768 has to
    // arrive as +1.0. The comparison is exact, so the value may not pass 1.0 although the negative
    // end is one step longer than the positive one.
    pad.axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
    pump();
    std::uint16_t buttons = 0;
    float x = 0.0f;
    float y = 0.0f;
    read_console_pad(0, buttons, x, y);
    // Equality, not a bit test: any further button set by the two presses would fail here.
    EXPECT_EQ(buttons, n64_button_a | n64_button_b);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 1.0f);
    // Controller input without a capture goes on to the UI.
    EXPECT_TRUE(contains(fake_ui().queued_types(), SDL_CONTROLLERBUTTONDOWN));

    ::testing::internal::CaptureStdout();
    // The pad object still knows its instance id after detaching, which the expected message and
    // the last lookup rely on.
    pad.detach();
    pump();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Controller removed: " + std::to_string(pad.instance_id()) + "\n");
    EXPECT_EQ(find_controller(pad.instance_id()), nullptr);
}

// Follows one controller through the end of single-player mode and then through a reconnection,
// checking which profile it is tied to at each step.
TEST_F(EventsTest, PadsMetInSinglePlayerModeGetProfilesWhenItEnds) {
    set_single_player_mode(true);
    ::testing::internal::CaptureStdout();
    // The capture only keeps the "Controller added" lines out of the test output; the text is
    // dropped after the pump.
    VirtualPad pad;
    pump();
    ::testing::internal::GetCapturedStdout();
    SDL_GameController* controller = find_controller(pad.instance_id());
    const ControllerIdentity identity = get_controller_identity(controller);
    // -1 means no such profile here, and no associated profile in the next check.
    EXPECT_EQ(find_input_profile(identity.to_string()), -1);
    EXPECT_EQ(get_controller_profile(controller), -1);

    // Leaving the mode is itself what creates the profiles for controllers already connected: no
    // pump runs between this call and the lookup.
    set_single_player_mode(false);
    const std::int32_t profile = find_input_profile(identity.to_string());
    ASSERT_GE(profile, 0);
    EXPECT_EQ(get_controller_profile(controller), profile);

    // A known controller keeps its association when it comes back.
    const std::int32_t custom = add_input_profile("mine", "Mine", InputDevice::Controller, true);
    // The association is stored under the identity, not the SDL handle, which is why it can
    // outlive the connection.
    set_controller_profile(identity, custom);
    ::testing::internal::CaptureStdout();
    pad.detach();
    // The removal and the new connection are handled in the same pass. The second pad has an
    // instance id of its own but reports the same identity, so it finds the custom profile instead
    // of the one made for it earlier.
    VirtualPad again;
    pump();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(get_controller_profile(find_controller(again.instance_id())), custom);
}

// Covers a capture that binds, one that is cancelled, and the ordinary path of keys to the UI. The
// counts in fake_ui() add up over the test, so later expectations include the earlier events.
TEST_F(EventsTest, KeyboardCapture) {
    // F11 toggles full screen and is also bound.
    start_binding_capture(0, static_cast<std::int32_t>(GameInput::A), 1, static_cast<std::int32_t>(InputDevice::Keyboard));
    EXPECT_TRUE(is_input_claimed());
    push(key_down(SDL_SCANCODE_F11));
    push(plain(SDL_KEYUP)); // after the capture, in the same pass: not passed on
    pump();
    EXPECT_EQ(fake_ui().fullscreen_toggles, 1);
    EXPECT_FALSE(is_binding_capture_active());
    // Type 1 is a keyboard binding and its id is the scancode. The capture was started for slot 1,
    // so that is the slot written.
    EXPECT_EQ(read_binding(get_sp_keyboard_profile_index(), GameInput::A, 1), (InputField {1, SDL_SCANCODE_F11}));
    EXPECT_TRUE(fake_ui().queued.empty());
    EXPECT_FALSE(did_binding_capture_just_end()) << "cleared at the end of the pass";

    // Escape cancels instead of binding Escape.
    start_binding_capture(0, static_cast<std::int32_t>(GameInput::B), 0, static_cast<std::int32_t>(InputDevice::Keyboard));
    push(key_down(SDL_SCANCODE_ESCAPE));
    pump();
    EXPECT_FALSE(is_binding_capture_active());
    // Left Shift is the default for this slot. Finding it still there shows that the cancelled
    // capture wrote nothing.
    EXPECT_EQ(read_binding(get_sp_keyboard_profile_index(), GameInput::B, 0), (InputField {1, SDL_SCANCODE_LSHIFT}));
    EXPECT_TRUE(fake_ui().queued.empty());
    // With no capture running the getters give values just past the valid ones: the device kinds
    // are 0 and 1, and the game inputs run from 0 to 23.
    EXPECT_EQ(get_binding_capture_device(), 2);
    EXPECT_EQ(get_binding_capture_game_input(), 24);

    // Without a capture keys reach the UI, repeats only while the UI captures
    // input, and Alt+Return only toggles full screen.
    push(key_down(SDL_SCANCODE_J));
    push(key_down(SDL_SCANCODE_J, 0, true));
    push(key_down(SDL_SCANCODE_RETURN, KMOD_LALT));
    pump();
    // Of the three events only the first J is queued. The repeat is dropped and Alt+Return is used
    // up by the full-screen toggle, the second one after F11.
    EXPECT_EQ(fake_ui().queued.size(), 1u);
    EXPECT_EQ(fake_ui().fullscreen_toggles, 2);
    fake_ui().capturing_input = true;
    // The same repeat as before now gets through, bringing the total from one to two.
    push(key_down(SDL_SCANCODE_J, 0, true));
    pump();
    EXPECT_EQ(fake_ui().queued.size(), 2u);
}

// 24 is the first number past the last game input, where a lookup in a table of inputs has nothing
// to find.
TEST_F(EventsTest, ACaptureForNoGameInputBindsNothing) {
    // The page never starts one, but it must not throw out of the pump.
    start_binding_capture(0, 24, 0, static_cast<std::int32_t>(InputDevice::Keyboard));
    // A copy of the whole profile, because a key written to any wrong slot would otherwise go
    // unnoticed.
    const ProfileMappings before = copy_profile_mappings(get_sp_keyboard_profile_index());
    push(key_down(SDL_SCANCODE_J));
    EXPECT_NO_THROW(pump());
    EXPECT_FALSE(is_binding_capture_active());
    EXPECT_EQ(copy_profile_mappings(get_sp_keyboard_profile_index()), before);
}

TEST_F(EventsTest, ControllerCapture) {
    set_single_player_mode(true);
    VirtualPad pad;
    pump();
    // Connecting the pad queues events of its own, which would spoil the counts below.
    fake_ui().queued.clear();
    const std::int32_t profile = get_sp_controller_profile_index();
    // Always player 0 and slot 0, so each case below differs only in the input and in what the pad
    // does.
    const auto capture = [](GameInput input) {
        start_binding_capture(0, static_cast<std::int32_t>(input), 0, static_cast<std::int32_t>(InputDevice::Controller));
    };

    // The three menu inputs take neither the D-pad nor a stick.
    capture(GameInput::ACCEPT_MENU);
    pad.button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, full_push);
    pump();
    EXPECT_TRUE(is_binding_capture_active());
    // Still the default, button 0 (A): the D-pad press and the full stick push neither bound
    // anything nor ended the capture.
    EXPECT_EQ(read_binding(profile, GameInput::ACCEPT_MENU, 0), (InputField {3, 0}));
    pad.button(SDL_CONTROLLER_BUTTON_Y, true);
    pump();
    EXPECT_FALSE(is_binding_capture_active());
    EXPECT_EQ(read_binding(profile, GameInput::ACCEPT_MENU, 0), (InputField {3, SDL_CONTROLLER_BUTTON_Y}));
    // Everything is let go between the captures. The D-pad has to go up before the next case can
    // press it as a new press.
    pad.button(SDL_CONTROLLER_BUTTON_DPAD_UP, false);
    pad.button(SDL_CONTROLLER_BUTTON_Y, false);
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
    pump();

    // Other inputs do take the D-pad.
    capture(GameInput::C_UP);
    pad.button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    pump();
    EXPECT_EQ(read_binding(profile, GameInput::C_UP, 0), (InputField {3, SDL_CONTROLLER_BUTTON_DPAD_UP}));

    // A stick pushed exactly half way is not taken; a little further is, and
    // the UI first hears that the stick is held.
    capture(GameInput::Z);
    // Cleared after the capture has begun, so the queue shows only what this capture lets through.
    fake_ui().queued.clear();
    // 16384 is half of 32768. The later -16712 is 328 further out, about 51 percent, and so passes
    // the limit. The two values also have opposite signs: the limit applies to the size of the
    // push.
    pad.axis(SDL_CONTROLLER_AXIS_RIGHTY, 16384);
    pump();
    EXPECT_TRUE(is_binding_capture_active());
    EXPECT_TRUE(fake_ui().queued.empty()) << "consumed by the capture";
    pad.axis(SDL_CONTROLLER_AXIS_RIGHTY, -16712);
    pump();
    EXPECT_FALSE(is_binding_capture_active());
    // An axis binding holds the axis number plus one, with the sign giving the direction. The
    // right stick's Y axis is 3, so a push upwards is stored as -4. Without the added one, axis 0
    // could not carry a sign.
    EXPECT_EQ(read_binding(profile, GameInput::Z, 0), (InputField {4, -(SDL_CONTROLLER_AXIS_RIGHTY + 1)}));
    ASSERT_EQ(fake_ui().queued.size(), 1u);
    EXPECT_EQ(fake_ui().queued[0].type, SDL_USEREVENT);
    EXPECT_EQ(fake_ui().queued[0].user.code, SDL_CONTROLLER_AXIS_RIGHTY);

    // Player 1's Toggle Menu button (Back) cancels.
    capture(GameInput::START);
    pad.button(SDL_CONTROLLER_BUTTON_BACK, true);
    pump();
    EXPECT_FALSE(is_binding_capture_active());
    // Start is the default here, so the Back press ended the capture without being bound itself.
    EXPECT_EQ(read_binding(profile, GameInput::START, 0), (InputField {3, SDL_CONTROLLER_BUTTON_START}));
}

TEST_F(EventsTest, ACaptureOutsideSinglePlayerModeListensToThePlayersOwnController) {
    VirtualPad mine;
    VirtualPad other;
    pump();
    // Joining takes a button press that has been pumped; the confirmation then makes this pad
    // player 0's controller. The other pad never presses anything in between, so it belongs to no
    // player.
    start_player_assignment();
    mine.button(SDL_CONTROLLER_BUTTON_A, true);
    pump();
    confirm_player_assignment();
    const std::int32_t profile = get_player_profile(0, InputDevice::Controller);
    ASSERT_EQ(profile, get_controller_profile(find_controller(mine.instance_id())));

    start_binding_capture(0, static_cast<std::int32_t>(GameInput::L), 1, static_cast<std::int32_t>(InputDevice::Controller));
    EXPECT_FALSE(capture_accepts_controller(other.instance_id()));
    // If this press were taken, the capture would end with Y in the slot. It has to stay active
    // until the player's own pad presses B.
    other.button(SDL_CONTROLLER_BUTTON_Y, true);
    pump();
    EXPECT_TRUE(is_binding_capture_active());
    mine.button(SDL_CONTROLLER_BUTTON_B, true);
    pump();
    EXPECT_EQ(read_binding(profile, GameInput::L, 1), (InputField {3, SDL_CONTROLLER_BUTTON_B}));

    // A capture for the keyboard accepts no controller, not even the player's own.
    start_binding_capture(0, static_cast<std::int32_t>(GameInput::L), 1, static_cast<std::int32_t>(InputDevice::Keyboard));
    EXPECT_FALSE(capture_accepts_controller(mine.instance_id()));
    cancel_binding_capture();
}

// Walks through one assignment from the first join to the confirmation, then through the two ways
// of leaving a later one. In the queries, true asks about the players who are joining and false
// about the confirmed ones.
TEST_F(EventsTest, PlayerAssignment) {
    VirtualPad pad;
    pump();
    fake_ui().queued.clear();
    // Minimum and maximum are both two, so one joined player is not enough and a third is not
    // awaited.
    set_player_count_range(2, 2);
    start_player_assignment();
    EXPECT_TRUE(is_awaiting_players());
    EXPECT_TRUE(is_next_player_slot(0));

    // The UI hears nothing until enough players have joined, but controller
    // button releases.
    push(plain(SDL_MOUSEMOTION));
    push(key_down(SDL_SCANCODE_RIGHT)); // arrows do not join
    // The clock is set before the press because joining records the time: at 5,000,000 the player
    // has been idle for 5,000,000 - 1,000,000 = 4,000,000.
    clock_.advance_to(1'000'000);
    pad.button(SDL_CONTROLLER_BUTTON_A, true);
    pump();
    pad.button(SDL_CONTROLLER_BUTTON_A, false);
    pump();
    // The mouse motion, the arrow key and the button press that joined are all held back; the
    // release alone passes.
    EXPECT_EQ(fake_ui().queued_types(), std::vector<Uint32> {SDL_CONTROLLERBUTTONUP});
    EXPECT_FALSE(is_keyboard_assigned());
    EXPECT_TRUE(is_awaiting_players());
    EXPECT_EQ(get_player_device_kind(0, true), 0);
    EXPECT_TRUE(is_next_player_slot(1));

    // Pressing again only refreshes the activity time.
    clock_.advance_to(5'000'000);
    EXPECT_EQ(get_time_since_player_activity(0), 4'000'000u);
    pad.button(SDL_CONTROLLER_BUTTON_B, true);
    pump();
    EXPECT_EQ(get_time_since_player_activity(0), 0u);
    // The second press came from a pad that had already joined, so it must not fill the slot of
    // player 1.
    EXPECT_FALSE(is_player_index_valid(1, true));

    // The keyboard joins once, as one player; then the UI hears again.
    fake_ui().queued.clear();
    // K joins and completes the required two, and is itself held back. L comes later in the same
    // pass and is already an ordinary key for the UI.
    push(key_down(SDL_SCANCODE_K));
    push(key_down(SDL_SCANCODE_L));
    pump();
    EXPECT_TRUE(is_keyboard_assigned());
    EXPECT_FALSE(is_awaiting_players());
    EXPECT_TRUE(has_enough_assigned_players());
    EXPECT_EQ(fake_ui().queued.size(), 1u) << "the second key";
    EXPECT_TRUE(is_player_index_valid(1, true));
    EXPECT_FALSE(is_player_index_valid(2, true));
    EXPECT_EQ(get_player_device_kind(1, true), 1);
    // Kind 0 is a controller, 1 the keyboard and 2 an empty slot.
    EXPECT_EQ(get_player_device_kind(2, true), 2);
    EXPECT_EQ(get_active_player_count(), 0u) << "nothing changes before confirmation";

    // Confirming copies the joined devices in join order, with profiles.
    confirm_player_assignment();
    EXPECT_FALSE(is_assigning_players());
    EXPECT_EQ(get_active_player_count(), 2u);
    EXPECT_TRUE(has_enough_players());
    EXPECT_EQ(get_player_device(0, false).controller, find_controller(pad.instance_id()));
    EXPECT_TRUE(get_player_device(1, false).is_keyboard);
    EXPECT_EQ(get_player_profile(0, InputDevice::Controller), get_controller_profile(find_controller(pad.instance_id())));
    EXPECT_EQ(get_player_profile(1, InputDevice::Keyboard), find_mp_keyboard_profile(1));
    EXPECT_GE(find_mp_keyboard_profile(1), 0);

    // The next event closes the modal and updates the controls page.
    EXPECT_EQ(fake_ui().modal_closes, 0);
    // Two events in one pass, yet one close and one page update: the first event uses up the
    // pending refresh.
    push(plain(SDL_MOUSEMOTION));
    push(plain(SDL_MOUSEMOTION));
    pump();
    EXPECT_EQ(fake_ui().modal_closes, 1);
    EXPECT_EQ(fake_ui().page_updates, 1);

    // Escape stops a new assignment without touching the active players.
    start_player_assignment();
    // A player joins the new assignment before Escape, so there is something to discard. The
    // confirmed pair must come through unchanged.
    pad.button(SDL_CONTROLLER_BUTTON_Y, true);
    pump();
    push(key_down(SDL_SCANCODE_ESCAPE));
    pump();
    EXPECT_FALSE(is_assigning_players());
    EXPECT_EQ(get_active_player_count(), 2u);
    EXPECT_TRUE(get_player_device(1, false).is_keyboard);
    push(plain(SDL_MOUSEMOTION));
    pump();
    EXPECT_EQ(fake_ui().modal_closes, 1) << "no refresh after Escape";

    // Stopping keeps the players and asks for the refresh.
    stop_player_assignment();
    push(plain(SDL_MOUSEMOTION));
    pump();
    EXPECT_EQ(fake_ui().modal_closes, 2);
    EXPECT_EQ(get_active_player_count(), 2u);
}

// The files between the begin and complete events reach the UI as one list, in the order in which
// they were dropped.
TEST_F(EventsTest, DroppedFilesAreInstalledTogether) {
    push(plain(SDL_DROPBEGIN));
    for (const char* name : {"/tmp/a mod.ntm", "/tmp/\xC3\xA9t\xC3\xA9.ntm"}) {
        SDL_Event e = plain(SDL_DROPFILE);
        // SDL hands the name over as memory the receiver frees with SDL_free, so it has to be an
        // SDL copy and not the literal.
        e.drop.file = SDL_strdup(name);
        push(e);
    }
    push(plain(SDL_DROPCOMPLETE));
    pump();
    ASSERT_EQ(fake_ui().drops.size(), 1u);
    // The bytes C3 A9 are U+00E9 in UTF-8. Comparing paths shows that the name was decoded as
    // UTF-8 and that its space did not split it.
    EXPECT_EQ(fake_ui().drops[0],
        (std::vector<std::filesystem::path> {"/tmp/a mod.ntm", std::filesystem::path(u8"/tmp/\u00E9t\u00E9.ntm")}));
}

// The quit event stops the pass at once: the key queued behind it is neither handled now nor in
// the next pump.
TEST_F(EventsTest, QuitBeforeAGameEndsPolling) {
    push(plain(SDL_QUIT));
    push(key_down(SDL_SCANCODE_J));
    pump();
    EXPECT_TRUE(talvex::exit_requested());
    EXPECT_TRUE(fake_ui().queued.empty());
    pump();
    EXPECT_TRUE(fake_ui().queued.empty()) << "the pump polls no more";
    SDL_Event left {};
    // Peeking leaves the event where it is. A count of one shows that the key is still waiting in
    // SDL's own queue.
    EXPECT_EQ(SDL_PeepEvents(&left, 1, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN), 1);
}

TEST_F(EventsTest, QuitDuringAGameAsksFirst) {
    // The status decides how a quit is handled, so it is set before the event is pumped.
    talvex::game_status().store(talvex::game_status_starting);
    push(plain(SDL_QUIT));
    push(key_down(SDL_SCANCODE_J));
    pump();
    // A second pass, so that the counts of one below also show that nothing is repeated while the
    // game goes on.
    pump();
    EXPECT_FALSE(talvex::exit_requested());
    EXPECT_EQ(fake_ui().quit_prompts, 1);
    EXPECT_EQ(fake_ui().mouse_modes, 1);
    EXPECT_EQ(fake_ui().queued.size(), 1u) << "polling goes on";
    EXPECT_EQ(fake_ui().mod_menu_refreshes, 1) << "once, at the first pass that sees the game";
}

} // namespace
