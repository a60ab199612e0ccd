// The game's theme, its options with their flags, the input names and the
// multiplayer keyboard profiles.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_test_support.h"
#include "native_hooks/hooks.h"
#include "native_hooks/settings.h"
#include "owner_reset.h"
#include "shell/game_option_flags.h"
#include "shell/shell_state.h"
#include "shell_ui/game_options.h"
#include "talvex/game_registry.h"
#include "talvexinput/game_input.h"
#include "talvexinput/input_config.h"
#include "talvexinput/players.h"
#include "talvexinput/profiles.h"
#include "talvexui/process_state.h"
#include "talvexui/theme.h"

namespace {

using talvexinput::GameInput;
using talvexinput::InputField;
using talvexui::Color;
using talvexui::ThemeColor;

// Checks how the launcher's game options write into state shared by the whole process: theme
// colours and typography presets, option flags, input names and keyboard bindings. Each test calls
// one `shell_ui` function and reads the result back through the module that owns the state, not
// through the options themselves. Because that state outlives a test, the fixture resets it both
// before and after, so the tests don't depend on their order. The general options reach their
// flags by two paths, loading a settings file and setting a single value, and each path has its
// own test.
class GameOptionsTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() { talvex_test::reset_process_owners(); }
};

TEST_F(GameOptionsTest, ThemeSetsItsColoursRadiiAndPresetsAndLeavesTheRest) {
    // The snapshot has to come before `register_theme`: it is the reference for the colours the
    // theme must leave alone.
    std::vector<Color> before;
    for (int i = 0; i < talvexui::theme_color_count; ++i) {
        before.push_back(talvexui::get_theme_color(static_cast<ThemeColor>(i)));
    }
    shell_ui::register_theme();
    const struct {
        ThemeColor index;
        Color colour;
    } samples[] = {
        {ThemeColor::Background1, {0x0E, 0x06, 0x1C, 255}},
        {ThemeColor::ModalOverlay, {0x0E, 0x06, 0x1C, 225}},
        {ThemeColor::TextInactive, {255, 255, 255, 153}},
        {ThemeColor::TextA5, {0xF2, 0xF2, 0xF2, 13}},
        {ThemeColor::TextA80, {0xF2, 0xF2, 0xF2, 204}},
        {ThemeColor::Primary, {0x78, 0x6E, 0xF0, 255}},
        {ThemeColor::PrimaryA30, {0x78, 0x6E, 0xF0, 77}},
        {ThemeColor::SecondaryA50, {0xF0, 0x38, 0x50, 128}},
        {ThemeColor::WarningA20, {0xFF, 0xFE, 0x00, 51}},
        {ThemeColor::DangerA80, {0xFF, 0x35, 0x1F, 204}},
        {ThemeColor::SuccessD, {0x12, 0x9D, 0x0C, 255}},
        {ThemeColor::SuccessA5, {0x28, 0xEE, 0x20, 13}},
        {ThemeColor::BorderSolid, {255, 255, 255, 153}},
        {ThemeColor::Transparent, {0, 0, 0, 0}},
        {ThemeColor::AA50, {0x33, 0x33, 0xFF, 128}},
        {ThemeColor::WhiteA80, {255, 255, 255, 204}},
        {ThemeColor::BW05, {0x0D, 0x0D, 0x0D, 255}},
        {ThemeColor::BW90, {0xE5, 0xE5, 0xE5, 255}},
    };
    for (const auto& sample : samples) {
        EXPECT_EQ(talvexui::get_theme_color(sample.index), sample.colour) << talvexui::get_theme_color_name(sample.index);
    }
    int changed = 0;
    for (int i = 0; i < talvexui::theme_color_count; ++i) {
        // Indexes 60 to 63 and those from 85 up keep their earlier colour. That leaves 0 to 84
        // without those four, 85 - 4 = 81, which is the count expected below. A colour added or
        // moved in the enum shifts these ranges.
        const bool kept = (i >= 60 && i <= 63) || i >= 85;
        if (kept) {
            EXPECT_EQ(talvexui::get_theme_color(static_cast<ThemeColor>(i)), before[static_cast<std::size_t>(i)]) << i;
        }
        changed += kept ? 0 : 1;
    }
    EXPECT_EQ(changed, 81);
    EXPECT_FLOAT_EQ(talvexui::theme_border_radius_small, 12.0f);
    EXPECT_FLOAT_EQ(talvexui::theme_border_radius_medium, 18.0f);
    EXPECT_FLOAT_EQ(talvexui::theme_border_radius_large, 24.0f);
    const auto& p0 = talvexui::get_typography_preset(talvexui::Typography {0});
    EXPECT_FLOAT_EQ(p0.font_size, 68.0f);
    // Letter spacing is an absolute length that scales with the font size: 68 * 0.01 = 0.68 here,
    // and 18 * 0.07 = 1.26 for preset 6.
    EXPECT_FLOAT_EQ(p0.letter_spacing, 0.68f);
    EXPECT_EQ(p0.font_weight, 700);
    const auto& p6 = talvexui::get_typography_preset(talvexui::Typography {6});
    EXPECT_FLOAT_EQ(p6.font_size, 18.0f);
    EXPECT_FLOAT_EQ(p6.letter_spacing, 18.0f * 0.07f);
    EXPECT_EQ(p6.font_weight, 400);
    const auto& p7 = talvexui::get_typography_preset(talvexui::Typography {7});
    EXPECT_FLOAT_EQ(p7.letter_spacing, 0.0f);
}

TEST_F(GameOptionsTest, EmptySettingsFileGivesTheDefaultFlags) {
    talvex_test::TempFolder app;
    talvex::set_app_folder_path(app.path());
    // The file exists but holds no keys, so each value checked below has to come from an option's
    // default and not from stored data.
    talvex_test::write_text(app / "general.json", "{}");
    // Every flag away from its default first, so that the load must set it.
    shell::set_analog_aim_enabled(false);
    native_hooks::set_simultaneous_two_player(true);
    // Mode 2 differs from both the default 1 and the off value 0, so the later check for 1 can't
    // pass on a leftover value.
    native_hooks::set_first_person_mode(2);
    talvexinput::set_single_player_mode(false);

    talvex::config::Config general("General", "general", false);
    shell_ui::add_general_options(general);
    ::testing::internal::CaptureStderr();
    // Stderr is captured around the load and thrown away, so messages printed while loading stay
    // out of the test output and aren't checked.
    general.load_config();
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(shell::analog_aim_enabled());
    EXPECT_FALSE(native_hooks::simultaneous_two_player());
    EXPECT_TRUE(talvexinput::is_single_player_mode());
    EXPECT_EQ(shell_ui::first_person_mode(), 1u);
    EXPECT_TRUE(shell_ui::first_person_on());
    EXPECT_EQ(two_player_mode_select(1), 1) << "alternating: the play mode passes unchanged";
}

TEST_F(GameOptionsTest, ChangesReachTheirFlagsAtOnce) {
    // No file is loaded in this test: the options are only registered, so the flags can change
    // only through `set_option_value`.
    talvex::config::Config general("General", "general", false);
    shell_ui::add_general_options(general);
    talvexinput::set_single_player_mode(true);
    // Enum options are set by their number as a `std::uint32_t`, here 1 for "One per player".
    general.set_option_value("controllers", std::uint32_t {1});
    EXPECT_FALSE(talvexinput::is_single_player_mode()) << "\"One per player\" leaves single-device mode at once";
    general.set_option_value("two_player_mode", std::uint32_t {1});
    // The same input 1 came back unchanged in alternating mode; with option value 1 it becomes 3.
    EXPECT_EQ(two_player_mode_select(1), 3);
    general.set_option_value("first_person", std::uint32_t {0});
    EXPECT_FALSE(shell_ui::first_person_on());
    general.set_option_value("analog_aim", std::uint32_t {0});
    EXPECT_FALSE(shell::analog_aim_enabled());
    EXPECT_EQ(general.get_option_by_id("first_person").name, "First-Person Camera");
}

TEST_F(GameOptionsTest, GameInputNamesCoverTheConsoleInputsOnly) {
    // Read before the names are set, since input 18 is the first one past the renamed range 0 to
    // 17 and must keep this name.
    const std::string menu_name = talvexinput::get_game_input_name(18);
    shell_ui::set_game_input_names();
    EXPECT_EQ(talvexinput::get_game_input_name(0), "Move up");
    EXPECT_EQ(talvexinput::get_game_input_name(7), "Change camera (L)");
    EXPECT_EQ(talvexinput::get_game_input_name(9), "Start / pause");
    EXPECT_EQ(talvexinput::get_game_input_name(17), "D-pad right");
    EXPECT_EQ(talvexinput::get_game_input_name(18), menu_name);
}

TEST_F(GameOptionsTest, OnlyAnEntirelyEmptyMultiplayerKeyboardProfileIsFilled) {
    talvex_test::TempFolder app;
    talvexinput::load_input_config(app / "controls.json"); // the default profiles
    const std::int32_t single = talvexinput::get_sp_keyboard_profile_index();
    const std::int32_t player0 = talvexinput::get_or_create_mp_keyboard_profile(0);
    const InputField one_key {1, 42};
    // The key goes into slot 1 and slot 0 stays empty, so a fill that looked only at the first
    // slot would take this profile for an empty one and overwrite it.
    talvexinput::set_binding(player0, GameInput::A, 1, one_key);
    shell_ui::fill_multiplayer_keyboard_profiles();

    // Player 1's profile had no bindings set by the test, so it must now match the single-player
    // keyboard profile in both slots of each input.
    const std::int32_t player1 = talvexinput::get_or_create_mp_keyboard_profile(1);
    int bound = 0;
    for (std::uint32_t input = 0; input < talvexinput::game_input_count; ++input) {
        for (std::size_t slot = 0; slot < 2; ++slot) {
            const GameInput game_input = static_cast<GameInput>(input);
            const InputField expected = talvexinput::get_binding(single, game_input, slot);
            EXPECT_EQ(talvexinput::get_binding(player1, game_input, slot), expected) << input << "/" << slot;
            // Counts the bindings that aren't empty, because two empty profiles would also compare
            // equal above.
            bound += expected.input_type != 0 ? 1 : 0;
            // Player 0 must hold its one key at A, slot 1, and an empty field everywhere else: one
            // binding is enough to keep the whole profile from being filled, even in its empty
            // slots.
            const InputField kept = input == static_cast<std::uint32_t>(GameInput::A) && slot == 1 ? one_key : InputField {};
            EXPECT_EQ(talvexinput::get_binding(player0, game_input, slot), kept) << input << "/" << slot;
        }
    }
    EXPECT_GT(bound, 10) << "the single-player keyboard profile has its default bindings";
}

} // namespace
