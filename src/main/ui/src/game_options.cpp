// The game's theme, options, input names and keyboard profiles.

#include "shell_ui/game_options.h"

#include <array>
#include <filesystem>
#include <variant>

#include "native_hooks/settings.h"
#include "shell/game_option_flags.h"
#include "talvex/game_registry.h"
#include "talvexinput/devices.h"
#include "talvexinput/game_input.h"
#include "talvexinput/players.h"
#include "talvexinput/profiles.h"
#include "talvexui/theme.h"
#include "talvexui/ui_app.h"

namespace shell_ui {

namespace {

using talvexui::ThemeColor;

// A colour is packed as 0xRRGGBB and its opacity kept apart, so a table row can change one without
// touching the other.
struct ThemeEntry {
    ThemeColor index;
    std::uint32_t rgb;
    std::uint8_t alpha;
};

// The base colours; the alpha variants follow from them.
constexpr ThemeEntry base_colours[] = {
    {ThemeColor::Background1, 0x0E061C, 255},
    {ThemeColor::Background2, 0x180C2C, 255},
    {ThemeColor::Background3, 0x22123C, 255},
    {ThemeColor::BGOverlay, 0xC7C8CC, 26},
    {ThemeColor::ModalOverlay, 0x0E061C, 225},
    {ThemeColor::BGShadow, 0x000000, 89},
    {ThemeColor::BGShadow2, 0x0E061C, 184},
    {ThemeColor::Text, 0xF2F2F2, 255},
    {ThemeColor::TextActive, 0xF5F5F5, 255},
    {ThemeColor::TextDim, 0xCCCCCC, 255},
    {ThemeColor::TextInactive, 0xFFFFFF, 153},
    {ThemeColor::Primary, 0x786EF0, 255},
    {ThemeColor::PrimaryL, 0xC8C2FF, 255},
    {ThemeColor::PrimaryD, 0x3E32AA, 255},
    {ThemeColor::Secondary, 0xF03850, 255},
    {ThemeColor::SecondaryL, 0xFF96A5, 255},
    {ThemeColor::SecondaryD, 0xAA142D, 255},
    {ThemeColor::Warning, 0xFFFE00, 255},
    {ThemeColor::WarningL, 0xFFFE8F, 255},
    {ThemeColor::WarningD, 0xC5A302, 255},
    {ThemeColor::Danger, 0xFF351F, 255},
    {ThemeColor::DangerL, 0xFF958A, 255},
    {ThemeColor::DangerD, 0xA31000, 255},
    {ThemeColor::Success, 0x28EE20, 255},
    {ThemeColor::SuccessL, 0x9BF797, 255},
    {ThemeColor::SuccessD, 0x129D0C, 255},
    {ThemeColor::Border, 0xFFFFFF, 51},
    {ThemeColor::BorderSoft, 0xFFFFFF, 26},
    {ThemeColor::BorderHard, 0xFFFFFF, 77},
    {ThemeColor::BorderSolid, 0xFFFFFF, 153},
    {ThemeColor::Transparent, 0x000000, 0},
    {ThemeColor::A, 0x3333FF, 255},
    {ThemeColor::AL, 0xB2B2FF, 255},
    {ThemeColor::AD, 0x2020AC, 255},
    {ThemeColor::White, 0xFFFFFF, 255},
    {ThemeColor::BW05, 0x0D0D0D, 255},
    {ThemeColor::BW10, 0x1A1A1A, 255},
    {ThemeColor::BW25, 0x404040, 255},
    {ThemeColor::BW50, 0x808080, 255},
    {ThemeColor::BW75, 0xBFBFBF, 255},
    {ThemeColor::BW90, 0xE5E5E5, 255},
};

// Each colour's five alpha variants (A5, A20, A30, A50, A80) follow its
// first variant entry.
struct AlphaFamily {
    // Repeats the matching row of base_colours (0x786EF0 is both Primary and the Primary family),
    // so a changed base colour has to be changed in both tables.
    std::uint32_t rgb;
    // The other four variants are reached by adding 1 to 4 to this enumerator, so the five must
    // stay consecutive in ThemeColor, in the order of variant_alphas.
    ThemeColor first_variant;
};
constexpr AlphaFamily alpha_families[] = {
    {0xF2F2F2, ThemeColor::TextA5},
    {0x786EF0, ThemeColor::PrimaryA5},
    {0xF03850, ThemeColor::SecondaryA5},
    {0xFFFE00, ThemeColor::WarningA5},
    {0xFF351F, ThemeColor::DangerA5},
    {0x28EE20, ThemeColor::SuccessA5},
    {0x3333FF, ThemeColor::AA5},
    {0xFFFFFF, ThemeColor::WhiteA5},
};
// The percentages of the variant names taken of 255 and rounded: 5% is 12.75, so 13; 30% is 76.5,
// so 77; 50% is 127.5, so 128.
constexpr std::array<std::uint8_t, 5> variant_alphas = {13, 51, 77, 128, 204};

// The narrowing casts keep the low eight bits after each shift: 0x786EF0 gives red 0x78, green
// 0x6E and blue 0xF0. Bits above the lowest 24 are dropped.
void set_colour(ThemeColor index, std::uint32_t rgb, std::uint8_t alpha) {
    talvexui::set_theme_color(index,
        talvexui::Color {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb), alpha});
}

// One row of typography settings, handed on by register_theme without conversion.
struct PresetEntry {
    float size;
    float letter_spacing_factor;
    int weight;
};
// A row's position is its Typography number: Typography {2} is the third row, size 36 and weight
// 700. Inserting or reordering rows changes what each number means everywhere it is used.
constexpr PresetEntry typography_presets[] = {
    {68.0f, 0.01f, 700},
    {52.0f, 0.01f, 700},
    {36.0f, 0.01f, 700},
    {36.0f, 0.05f, 500},
    {28.0f, 0.05f, 500},
    {20.0f, 0.07f, 500},
    {18.0f, 0.07f, 400},
    {20.0f, 0.0f, 400},
};

// A name's position is its game input number, so "A button" belongs to input 4 and "D-pad right"
// to input 17. The array's length also sets how many inputs set_game_input_names names.
constexpr const char* game_input_names[] = {"Move up", "Move down", "Move left", "Move right", "A button", "B button", "Z trigger",
    "Change camera (L)", "Change camera (R)", "Start / pause", "Fire up", "Fire down", "Fire left", "Fire right", "D-pad up", "D-pad down",
    "D-pad left", "D-pad right"};

// Each option callback below reads its value through this first, so a value of another kind leaves
// the callback by exception before any flag has been changed.
std::uint32_t option_number(const talvex::config::ConfigValue& value) {
    return std::get<std::uint32_t>(value); // another kind throws std::bad_variant_access
}

// The descriptions are markup, not plain text: the colour and line-break tags belong to the
// string. The choices they name should match the labels given in add_general_options.
const char* const analog_aim_description =
    "<talvex-color primary>On</talvex-color>: fires along the exact angle of the right stick, using the game's own two-controller "
    "aiming.<br /><talvex-color primary>Off</talvex-color>: the right stick acts as the C buttons and fires in 8 directions, as with "
    "one N64 controller.<br /><br />The D-pad, C buttons and keyboard always fire in 8 directions.";
const char* const two_player_mode_description =
    "<talvex-color primary>Alternating</talvex-color>: the original. Players take turns, switching on each death.<br /><talvex-color "
    "primary>Simultaneous</talvex-color> (experimental): the game's unused co-op mode. Both players are in the arena at once and drop "
    "back in after losing a life, until they run out of lives.<br /><br />Applies when a new game starts.";
const char* const controllers_description =
    "<talvex-color primary>Shared</talvex-color>: every controller and the keyboard control player 1 (and player 2 in two-player "
    "games).<br /><talvex-color primary>One per player</talvex-color>: each player uses their own controller or the keyboard. Assign "
    "them under Controls > Assign players.<br /><br />The assignment is needed once per session. Without one, the keyboard controls "
    "player 1.";
const char* const first_person_description =
    "L or R also cycles to the game's unused first-person view, after Overhead. Single player only.<br /><talvex-color "
    "primary>Classic</talvex-color>: the game's own tank controls. The stick turns and walks, shots go where you look, and Z looks "
    "around.<br /><talvex-color primary>Modern</talvex-color>: the left stick walks and strafes, the right stick turns, and A or B "
    "fires ahead.<br /><talvex-color primary>Off</talvex-color>: the original four camera views.";

} // namespace

// Fills the theme in two passes, the single colours and then the families, and sets the radii and
// typography after them. It only writes fixed values, so calling it again gives the same theme.
void register_theme() {
    for (const ThemeEntry& entry : base_colours) {
        set_colour(entry.index, entry.rgb, entry.alpha);
    }
    for (const AlphaFamily& family : alpha_families) {
        for (std::size_t i = 0; i < variant_alphas.size(); ++i) {
            // The enumerator is computed, not listed: for the Primary family and i = 2 this is
            // PrimaryA5 + 2, the A30 variant, with alpha 77.
            set_colour(
                static_cast<ThemeColor>(static_cast<int>(family.first_variant) + static_cast<int>(i)), family.rgb, variant_alphas[i]);
        }
    }
    talvexui::theme_border_radius_small = 12.0f;
    talvexui::theme_border_radius_medium = 18.0f;
    talvexui::theme_border_radius_large = 24.0f;
    for (std::size_t i = 0; i < std::size(typography_presets); ++i) {
        const PresetEntry& preset = typography_presets[i];
        talvexui::set_typography_preset(
            talvexui::Typography {static_cast<std::int32_t>(i)}, preset.size, preset.letter_spacing_factor, preset.weight, 0);
    }
}

// The launcher's title and subtitle ask for the family "Orbitron" at weights 900 and 700, so both
// of its files are needed besides the primary font.
void register_fonts() {
    talvexui::register_primary_font("InterVariable.ttf", "Inter");
    talvexui::register_font("Orbitron.ttf");
    talvexui::register_font("Orbitron-Bold.ttf");
}

void create_app_folder() {
    const std::filesystem::path folder = talvex::get_app_folder_path();
    // An empty path means that the folder is not known; nothing is created then and start-up goes
    // on.
    if (!folder.empty()) {
        // A folder that already exists is no error here, so this can run at every start.
        std::filesystem::create_directories(folder);
    }
}

// Each option is added before its callback is attached, because the callback finds its option by
// the id string. The same id has to be used in both calls.
void add_general_options(talvex::config::Config& general) {
    using talvex::config::ConfigValue;
    using talvex::config::EnumOption;
    using talvex::config::OptionChangeContext;

    general.add_enum_option("analog_aim", "Analog Aiming", analog_aim_description, {{0, "Off"}, {1, "On"}}, 1);
    // One change updates two places: the flag that turns analog aiming on and the block on the
    // right stick. They must move together, or the stick would aim and also trigger its bindings.
    general.set_option_change_callback("analog_aim", [](const ConfigValue& value, const ConfigValue&, OptionChangeContext) {
        const bool on = option_number(value) != 0;
        shell::set_analog_aim_enabled(on);
        talvexinput::set_right_stick_blocked(on);
    });
    // Sets the block from the flag's present value, so that the two agree from the start and not
    // only after the option is first changed.
    talvexinput::set_right_stick_blocked(shell::analog_aim_enabled());

    general.add_enum_option(
        "two_player_mode", "Two Player Mode", two_player_mode_description, {{0, "Alternating"}, {1, "Simultaneous"}}, 0);
    general.set_option_change_callback("two_player_mode", [](const ConfigValue& value, const ConfigValue&, OptionChangeContext) {
        native_hooks::set_simultaneous_two_player(option_number(value) != 0);
    });

    general.add_enum_option("controllers", "Controllers", controllers_description, {{0, "Shared"}, {1, "One per player"}}, 0);
    general.set_option_change_callback("controllers", [](const ConfigValue& value, const ConfigValue&, OptionChangeContext) {
        // The sense is inverted: "Shared" is 0 and turns single-player mode on, "One per player"
        // is 1 and turns it off. The mode concerns how devices are assigned, as two players can
        // also share them.
        talvexinput::set_single_player_mode(option_number(value) == 0);
    });

    general.add_enum_option(
        "first_person", "First-Person Camera", first_person_description, {{0, "Off"}, {1, "Classic"}, {2, "Modern"}}, 1);
    general.set_option_change_callback("first_person", [](const ConfigValue& value, const ConfigValue&, OptionChangeContext) {
        // The number is passed on as it is, so the option's values 0, 1 and 2 have to stay equal
        // to the mode numbers the native hooks use.
        native_hooks::set_first_person_mode(option_number(value));
    });
}

void set_game_input_names() {
    for (std::uint32_t input = 0; input < std::size(game_input_names); ++input) {
        talvexinput::set_game_input_name(input, game_input_names[input]);
    }
}

void set_player_count() {
    // The arguments are the smallest and the largest number of players.
    talvexinput::set_player_count_range(1, 2);
}

// Looks through each multiplayer profile for a binding and copies the single-player profile only
// when it finds none. The players are judged separately, so player 0's profile can be filled while
// player 1's is kept.
void fill_multiplayer_keyboard_profiles() {
    using talvexinput::GameInput;
    const std::int32_t single = talvexinput::get_sp_keyboard_profile_index();
    for (const std::int32_t player : {0, 1}) {
        // The profile is created here if the player has none yet, so the search and the copy below
        // have an index to work on.
        const std::int32_t profile = talvexinput::get_or_create_mp_keyboard_profile(player);
        bool empty = true;
        // The outer loop ends at the first input found bound; the inner one still finishes that
        // input's two slots, which changes nothing.
        for (std::uint32_t input = 0; input < talvexinput::game_input_count && empty; ++input) {
            for (std::size_t slot = 0; slot < 2; ++slot) {
                // An input_type of 0 marks a slot without a binding.
                if (talvexinput::get_binding(profile, static_cast<GameInput>(input), slot).input_type != 0) {
                    empty = false;
                }
            }
        }
        // One binding is enough to keep the whole profile, so a partly edited one is not topped
        // up. A profile whose bindings were all cleared counts as empty and is filled again at the
        // next call.
        if (!empty) {
            continue;
        }
        // Both slots of every input are copied, unbound ones included. If the single-player
        // profile is itself empty, the target simply stays empty.
        for (std::uint32_t input = 0; input < talvexinput::game_input_count; ++input) {
            for (std::size_t slot = 0; slot < 2; ++slot) {
                const GameInput game_input = static_cast<GameInput>(input);
                talvexinput::set_binding(profile, game_input, slot, talvexinput::get_binding(single, game_input, slot));
            }
        }
    }
}

// Reads the mode from the native hooks at each call instead of keeping a copy here, so a change
// made by the option's callback is seen at the next call.
std::uint32_t first_person_mode() {
    return native_hooks::first_person_mode();
}

// Compares with "off" instead of naming the modes, so Classic and Modern both count as on.
bool first_person_on() {
    return first_person_mode() != native_hooks::first_person_off;
}

} // namespace shell_ui
