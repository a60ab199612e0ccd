// The profile store, the player table and the multiplayer keyboard profiles.

#include "input_fixture.h"

#include "talvexinput/default_bindings.h"
#include "talvexinput/input_state.h"

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>

namespace {

using namespace talvexinput;
using input_test::InputTest;

class ProfileStoreTest : public InputTest {};

// Builds the expected table for a full reset. Slots beyond the end of an input's default list stay
// {}, which is also what an unbound slot reads as.
ProfileMappings defaults_of(InputDevice device) {
    ProfileMappings mappings {};
    for (std::uint32_t input = 0; input < game_input_count; ++input) {
        const auto list = get_default_bindings(device, static_cast<GameInput>(input));
        for (std::size_t slot = 0; slot < list.size(); ++slot) {
            mappings[input][slot] = list[slot];
        }
    }
    return mappings;
}

// The key alone identifies a profile. The third call finds "pad" again and returns its index 0,
// ignoring the new name, kind and custom flag.
TEST_F(ProfileStoreTest, AddingAKeyTwiceKeepsTheFirstProfile) {
    EXPECT_EQ(add_input_profile("pad", "First", InputDevice::Keyboard, true), 0);
    EXPECT_EQ(add_input_profile("other", "Other", InputDevice::Controller, false), 1);
    EXPECT_EQ(add_input_profile("pad", "Second", InputDevice::Controller, true), 0);

    EXPECT_EQ(get_input_profile_name(0), "First");
    EXPECT_EQ(find_input_profile("pad"), 0);
    EXPECT_EQ(find_input_profile("missing"), -1);
    // The second call's kind and custom flag are dropped with it.
    EXPECT_EQ(get_custom_profile_indices(InputDevice::Keyboard), std::vector<std::int32_t> {0});
    // "other" is a controller profile but was added as non-custom, and "pad" stayed a keyboard
    // one, so nothing qualifies here.
    EXPECT_TRUE(get_custom_profile_indices(InputDevice::Controller).empty());
}

TEST_F(ProfileStoreTest, AFreshLoadStartsWithTheSinglePlayerProfiles) {
    // Before the first load the single-player indices read -1, which tells "not created yet" apart
    // from the valid index 0.
    EXPECT_EQ(get_sp_keyboard_profile_index(), -1);
    EXPECT_EQ(get_sp_controller_profile_index(), -1);

    // The load reports failure for the missing file but still registers both profiles, so callers
    // can rely on them whatever it returns.
    EXPECT_FALSE(load_input_config(folder_ / "missing.json"));

    EXPECT_EQ(find_input_profile("keyboard_sp"), 0);
    EXPECT_EQ(find_input_profile("controller_sp"), 1);
    EXPECT_EQ(get_input_profile_name(0), "Keyboard (SP)");
    EXPECT_EQ(get_input_profile_name(1), "Controller (SP)");
    EXPECT_EQ(get_sp_keyboard_profile_index(), 0);
    EXPECT_EQ(get_sp_controller_profile_index(), 1);
    EXPECT_EQ(get_player_profile(0, InputDevice::Keyboard), 0);
    EXPECT_EQ(get_player_profile(0, InputDevice::Controller), 1);
    EXPECT_TRUE(get_custom_profile_indices(InputDevice::Keyboard).empty());
    // Without a file both take the defaults of their kind.
    EXPECT_EQ(copy_profile_mappings(0), defaults_of(InputDevice::Keyboard));
    EXPECT_EQ(copy_profile_mappings(1), defaults_of(InputDevice::Controller));
}

// An input has two real slots, 0 and 1. Access to a higher slot is accepted without an error, but
// has no effect on the profile.
TEST_F(ProfileStoreTest, SlotsPastTheSecondArePlaceholders) {
    const std::int32_t p = add_input_profile("pad", "Pad", InputDevice::Controller, false);
    set_binding(p, GameInput::B, 0, {3, 2});

    // A caller gets a writable reference even for slot 2, so the write below must land outside the
    // profile's table.
    InputField& placeholder = get_binding(p, GameInput::B, 2);
    placeholder = {1, 5};
    set_binding(p, GameInput::B, 7, {1, 6});

    EXPECT_EQ(read_binding(p, GameInput::B, 0), (InputField {3, 2}));
    EXPECT_EQ(read_binding(p, GameInput::B, 1), (InputField {}));
    // Comparing the whole table also catches a write that spilled into a neighbouring input, such
    // as slot 2 of B landing in the next row.
    ProfileMappings expected {};
    expected[static_cast<std::size_t>(GameInput::B)][0] = {3, 2};
    EXPECT_EQ(copy_profile_mappings(p), expected);
    // What was written through the placeholder is never read back.
    EXPECT_EQ(get_binding(p, GameInput::B, 2), (InputField {}));
    EXPECT_EQ(read_binding(p, GameInput::B, 2), (InputField {}));
}

// Unlike a slot that is too high, a game input outside the table is an error, for reads as well as
// writes.
TEST_F(ProfileStoreTest, AGameInputPastTheTableThrowsAndChangesNothing) {
    const std::int32_t p = add_input_profile("pad", "Pad", InputDevice::Controller, false);
    // Filling the profile with defaults first gives the comparison at the end something to lose: a
    // stray clear or keyboard reset would show up.
    reset_profile_bindings(p, InputDevice::Controller);
    const ProfileMappings before = copy_profile_mappings(p);
    const GameInput past = GameInput {24};

    const std::function<void()> calls[] = {
        [&] {
            set_binding(p, past, 0, {1, 4});
        },
        [&] { (void)get_binding(p, past, 0); },
        [&] { (void)read_binding(p, past, 1); },
        [&] { clear_game_input_bindings(p, past); },
        [&] { reset_game_input_bindings(p, InputDevice::Keyboard, past); },
        [&] { (void)get_game_input_enum_name(24); },
    };
    for (std::size_t i = 0; i < std::size(calls); ++i) {
        try {
            calls[i]();
            // Reached only when the call returned normally. The failure is recorded and the loop
            // goes on, so one run reports every call that failed to throw.
            ADD_FAILURE() << "call " << i << " did not throw";
        } catch (const std::out_of_range& e) {
            // The exact text is checked, so swapping in a standard container's at() would fail
            // wherever its message differs.
            EXPECT_STREQ(e.what(), "invalid array<T, N> subscript") << "call " << i;
        }
    }
    EXPECT_EQ(copy_profile_mappings(p), before);
}

// A player is active when its index is below the active count: with 2 players, player 1 is active;
// with 1 player, it is not.
TEST_F(ProfileStoreTest, KeyboardResetEmptiesTheProfileOfAnActivePlayerOnly) {
    const struct {
        std::uint64_t active_players;
        InputDevice kind;
        ProfileMappings expected;
    } cases[] = {
        {2, InputDevice::Keyboard, ProfileMappings {}},                     // player 1 is active: emptied
        {1, InputDevice::Keyboard, defaults_of(InputDevice::Keyboard)},     // only player 0 active: defaults
        {2, InputDevice::Controller, defaults_of(InputDevice::Controller)}, // the exception is for keyboard resets
    };
    for (const auto& c : cases) {
        // Without this the profile and its bindings from the previous case would still be in the
        // store, as a key that exists is not added again.
        talvexinput::test_hooks::reset_input_state();
        add_input_profile("keyboard_sp", "Keyboard (SP)", InputDevice::Keyboard, false);
        const std::int32_t p = get_or_create_mp_keyboard_profile(1);
        // A marker that belongs to no expected table, so the result proves that the reset replaced
        // the old contents in either outcome.
        set_binding(p, GameInput::A, 1, {1, 99});
        test_hooks::set_active_player_count(c.active_players);

        reset_profile_bindings(p, c.kind);

        EXPECT_EQ(copy_profile_mappings(p), c.expected) << c.active_players << " players, kind " << static_cast<int>(c.kind);
    }
}

TEST_F(ProfileStoreTest, ResettingOneInputTakesItsFirstTwoDefaults) {
    const std::int32_t p = add_input_profile("pad", "Pad", InputDevice::Controller, false);
    // A has a single default, so this second slot must end up empty after the reset. Leaving it
    // alone would keep {1, 4} bound.
    set_binding(p, GameInput::A, 1, {1, 4});
    set_binding(p, GameInput::B, 0, {1, 5});

    reset_game_input_bindings(p, InputDevice::Controller, GameInput::C_UP);
    reset_game_input_bindings(p, InputDevice::Controller, GameInput::A);

    // C_UP has at least two defaults and fills both slots, in list order.
    EXPECT_EQ(read_binding(p, GameInput::C_UP, 0), (InputField {4, -4}));
    EXPECT_EQ(read_binding(p, GameInput::C_UP, 1), (InputField {3, 8}));
    EXPECT_EQ(read_binding(p, GameInput::A, 0), (InputField {3, 0}));
    EXPECT_EQ(read_binding(p, GameInput::A, 1), (InputField {}));
    EXPECT_EQ(read_binding(p, GameInput::B, 0), (InputField {1, 5})) << "other inputs are untouched";

    clear_game_input_bindings(p, GameInput::C_UP);
    EXPECT_EQ(read_binding(p, GameInput::C_UP, 0), (InputField {}));
    EXPECT_EQ(read_binding(p, GameInput::C_UP, 1), (InputField {}));
}

// Kinds are compared with the two known values, so None and the out-of-range value 7 both fall
// through to a neutral result: no list, no player entry, no defaults.
TEST_F(ProfileStoreTest, KindsOtherThanControllerAndKeyboardAreNeither) {
    const std::int32_t p = add_input_profile("pad", "Pad", InputDevice::Controller, true);
    set_binding(p, GameInput::Z, 0, {4, 5});
    set_player_profile(3, p, InputDevice::Controller);

    // Dropped without an error. The checks below show that neither of player 3's real entries took
    // the 9.
    set_player_profile(3, 9, InputDevice::None);
    reset_profile_bindings(p, InputDevice {7});

    EXPECT_TRUE(get_custom_profile_indices(InputDevice::None).empty());
    EXPECT_EQ(get_player_profile(3, InputDevice::None), -1);
    EXPECT_EQ(get_player_profile(3, InputDevice::Controller), p);
    // An unassigned player therefore reads as using profile 0, while -1 is returned for a kind or
    // player index that has no entry at all.
    EXPECT_EQ(get_player_profile(3, InputDevice::Keyboard), 0) << "entries start at 0";
    EXPECT_EQ(copy_profile_mappings(p), ProfileMappings {}) << "a reset of another kind clears";
}

// The store never validated indices; a wrong one (a player without a profile
// passes -1) now does nothing instead of writing outside the store.
TEST_F(ProfileStoreTest, IndicesTheStoreNeverHandedOutAreHarmless) {
    const std::int32_t p = add_input_profile("pad", "Pad", InputDevice::Keyboard, false);
    // One profile exists, so 0 is the only valid index. 1 is the first past the end, where an
    // off-by-one check would slip.
    for (const std::int32_t bad : {-1, 1, 1000}) {
        set_binding(bad, GameInput::A, 0, {1, 4});
        reset_profile_bindings(bad, InputDevice::Keyboard);
        reset_game_input_bindings(bad, InputDevice::Keyboard, GameInput::A);
        clear_game_input_bindings(bad, GameInput::A);
        EXPECT_EQ(get_binding(bad, GameInput::A, 0), (InputField {})) << bad;
        EXPECT_EQ(copy_profile_mappings(bad), ProfileMappings {}) << bad;
        EXPECT_EQ(get_input_profile_name(bad), "") << bad;
    }
    // The bad indices were not redirected to the one real profile either.
    EXPECT_EQ(copy_profile_mappings(p), ProfileMappings {});

    // The player table covers indices 0 to 127, so 128 and -1 are the nearest values outside it.
    set_player_profile(128, p, InputDevice::Keyboard);
    set_player_profile(-1, p, InputDevice::Keyboard);
    EXPECT_EQ(get_player_profile(128, InputDevice::Keyboard), -1);
    EXPECT_EQ(get_player_profile(-1, InputDevice::Keyboard), -1);
    EXPECT_EQ(get_player_profile(127, InputDevice::Keyboard), 0);
}

// The key counts players from 0 and the display name from 1: player index 12 gives
// "keyboard_mp_player_12" but "Keyboard (Player 13)".
TEST_F(ProfileStoreTest, MultiplayerKeyboardProfilesAreCreatedOnce) {
    EXPECT_EQ(get_mp_keyboard_profile_key(0), "keyboard_mp_player_0");
    EXPECT_EQ(get_mp_keyboard_profile_name(0), "Keyboard (Player 1)");
    EXPECT_EQ(get_mp_keyboard_profile_key(12), "keyboard_mp_player_12");
    EXPECT_EQ(get_mp_keyboard_profile_name(12), "Keyboard (Player 13)");

    add_input_profile("keyboard_sp", "Keyboard (SP)", InputDevice::Keyboard, false);
    // Looking a profile up does not create it; that is left to the get_or_create call, which
    // returns the same index when repeated.
    EXPECT_EQ(find_mp_keyboard_profile(1), -1);
    const std::int32_t p = get_or_create_mp_keyboard_profile(1);
    EXPECT_EQ(p, 1);
    EXPECT_EQ(get_or_create_mp_keyboard_profile(1), p);
    EXPECT_EQ(find_mp_keyboard_profile(1), p);
    EXPECT_EQ(get_input_profile_name(p), "Keyboard (Player 2)");
    EXPECT_EQ(copy_profile_mappings(p), ProfileMappings {}) << "created without bindings";
    // Multiplayer profiles are registered as non-custom, so they stay out of the custom list.
    EXPECT_TRUE(get_custom_profile_indices(InputDevice::Keyboard).empty());
}

// get_binding hands out a reference into the store, so stored profiles must not move when the
// store grows. Keeping them by value in a plain std::vector would leave this reference dangling
// after a reallocation.
TEST_F(ProfileStoreTest, BindingReferencesStayValidWhileProfilesAreAdded) {
    const std::int32_t p = add_input_profile("first", "First", InputDevice::Keyboard, false);
    InputField& binding = get_binding(p, GameInput::START, 1);
    for (int i = 0; i < 1000; ++i) {
        add_input_profile("extra_" + std::to_string(i), "Extra", InputDevice::Keyboard, false);
    }
    // Written by index and read through the old reference: both must still reach the same storage.
    set_binding(p, GameInput::START, 1, {1, 40});
    EXPECT_EQ(&get_binding(p, GameInput::START, 1), &binding);
    EXPECT_EQ(binding, (InputField {1, 40}));
}

// The game thread copies bindings while another thread adds profiles and
// rewrites bindings: every copy holds one of the written values, whole.
TEST_F(ProfileStoreTest, ReadersOnAnotherThreadSeeWholeBindings) {
    const std::int32_t p = add_input_profile("shared", "Shared", InputDevice::Controller, false);
    const InputField first {3, 1};
    // Both halves differ from those of the first value, so a mix such as {3, -1} matches neither
    // and counts as torn.
    const InputField second {0xFFFFFFFFu, -1};
    // Must happen before the reader starts, which would otherwise see the empty {} and count it as
    // torn.
    set_binding(p, GameInput::A, 0, first);

    std::atomic<bool> done {false};
    std::atomic<int> torn {0};
    std::thread reader([&] {
        while (!done.load()) {
            const InputField seen = copy_profile_mappings(p)[static_cast<std::size_t>(GameInput::A)][0];
            if (seen != first && seen != second) {
                torn.fetch_add(1);
            }
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // Growing the store on each round puts the copy under test against insertion as well as
        // against a rewrite of the binding.
        add_input_profile("writer_" + std::to_string(i), "Writer", InputDevice::Keyboard, false);
        set_binding(p, GameInput::A, 0, (i % 2) ? first : second);
    }
    done.store(true);
    // The reader uses locals by reference, so it has to end before they go out of scope and before
    // the final count is read.
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

// For {4, -4} the id becomes 0xFFFFFFFC in the upper 32 bits and the type 4 fills the lower ones.
// A negative id must keep its sign on the way back without disturbing the type, which the {2, -17}
// round trip checks.
TEST(InputFieldTest, PackedWordHoldsTheTypeLowAndTheIdHigh) {
    EXPECT_EQ(InputField::from_packed(0xFFFFFFFC'00000004ull), (InputField {4, -4}));
    EXPECT_EQ((InputField {3, 8}).packed(), 0x00000008'00000003ull);
    EXPECT_EQ(InputField::from_packed((InputField {2, -17}).packed()), (InputField {2, -17}));
}

} // namespace
