// The theme tables: colours with their names, typography presets and border
// sizes, and their built-in values.

#include "talvexui/theme.h"

#include <array>
#include <cstddef>

#include "state/theme_state.h"

namespace talvexui {

namespace {

// Holds the theme's built-in values as constants and copies them into changeable storage. Colours
// and typography presets live in the shared ThemeState, while the four border sizes are plain
// global variables, so each group has its own restore function. The setters and getters turn an
// enum value straight into a table index, which ties the order of the rows below to the order of
// the enums. Colour names are read from the constant palette and not from the changeable state.
constexpr float built_in_border_radius_small = 8.0f;
constexpr float built_in_border_radius_medium = 12.0f;
constexpr float built_in_border_radius_large = 16.0f;
constexpr float built_in_border_width = 1.1f;

} // namespace

// Public variables of the theme's interface, outside the UI's process state
// (state/theme_state.h); constant-initialised, so they hold their values
// before any code runs.
float theme_border_radius_small = built_in_border_radius_small;
float theme_border_radius_medium = built_in_border_radius_medium;
float theme_border_radius_large = built_in_border_radius_large;
// TextInput's constructor subtracts this from its padding, so fields already built keep the
// padding worked out from the old width.
float theme_border_width = built_in_border_width;

namespace {

struct NamedColor {
    // Points to a string literal, so the pointer get_theme_color_name returns stays valid for the
    // whole run. If the palette had fewer rows than theme_color_count, the entries left over would
    // hold null here.
    const char* name;
    std::uint32_t rgba; // 0xRRGGBBAA
};

// The built-in palette, in table order.
constexpr std::array<NamedColor, theme_color_count> built_in_colors {{
    {"Background1", 0x020712FFu},
    {"Background2", 0x070F22FFu},
    {"Background3", 0x121826FFu},
    {"BGOverlay", 0xB6C2DD1Au},
    {"ModalOverlay", 0x020712E5u},
    {"BGShadow", 0x00000059u},
    {"BGShadow2", 0x020712B8u},
    {"Text", 0xF2F2F2FFu},
    {"TextActive", 0xF5F5F5FFu},
    {"TextDim", 0xCCCCCCFFu},
    {"TextInactive", 0xFFFFFF99u},
    {"TextA5", 0xF2F2F20Du},
    {"TextA20", 0xF2F2F233u},
    {"TextA30", 0xF2F2F24Du},
    {"TextA50", 0xF2F2F280u},
    {"TextA80", 0xF2F2F2CCu},
    {"Primary", 0x1D5DE2FFu},
    {"PrimaryL", 0xA7BFF1FFu},
    {"PrimaryD", 0x002675FFu},
    {"PrimaryA5", 0x1D5DE20Du},
    {"PrimaryA20", 0x1D5DE233u},
    {"PrimaryA30", 0x1D5DE24Du},
    {"PrimaryA50", 0x1D5DE280u},
    {"PrimaryA80", 0x1D5DE2CCu},
    {"Secondary", 0xF79E08FFu},
    {"SecondaryL", 0xFFD794FFu},
    {"SecondaryD", 0xE08D00FFu},
    {"SecondaryA5", 0xF79E080Du},
    {"SecondaryA20", 0xF79E0833u},
    {"SecondaryA30", 0xF79E084Du},
    {"SecondaryA50", 0xF79E0880u},
    {"SecondaryA80", 0xF79E08CCu},
    {"Warning", 0xFFFE00FFu},
    {"WarningL", 0xFFFE8FFFu},
    {"WarningD", 0xC5A302FFu},
    {"WarningA5", 0xFFFE000Du},
    {"WarningA20", 0xFFFE0033u},
    {"WarningA30", 0xFFFE004Du},
    {"WarningA50", 0xFFFE0080u},
    {"WarningA80", 0xFFFE00CCu},
    {"Danger", 0xFF351FFFu},
    {"DangerL", 0xFF958AFFu},
    {"DangerD", 0xA31000FFu},
    {"DangerA5", 0xFF351F0Du},
    {"DangerA20", 0xFF351F33u},
    {"DangerA30", 0xFF351F4Du},
    {"DangerA50", 0xFF351F80u},
    {"DangerA80", 0xFF351FCCu},
    {"Success", 0x28EE20FFu},
    {"SuccessL", 0x9BF797FFu},
    {"SuccessD", 0x129D0CFFu},
    {"SuccessA5", 0x28EE200Du},
    {"SuccessA20", 0x28EE2033u},
    {"SuccessA30", 0x28EE204Du},
    {"SuccessA50", 0x28EE2080u},
    {"SuccessA80", 0x28EE20CCu},
    {"Border", 0xFFFFFF33u},
    {"BorderSoft", 0xFFFFFF1Au},
    {"BorderHard", 0xFFFFFF4Du},
    {"BorderSolid", 0xFFFFFF99u},
    {"Elevated", 0xB6C2DD1Au},
    {"ElevatedSoft", 0xB6C2DD0Du},
    {"ElevatedBorder", 0xB6C2DDCCu},
    {"ElevatedBorderHard", 0xB6C2DDFFu},
    {"Transparent", 0x00000000u},
    {"A", 0x3333FFFFu},
    {"AL", 0xB2B2FFFFu},
    {"AD", 0x2020ACFFu},
    {"AA5", 0x3333FF0Du},
    {"AA20", 0x3333FF33u},
    {"AA30", 0x3333FF4Du},
    {"AA50", 0x3333FF80u},
    {"AA80", 0x3333FFCCu},
    {"White", 0xFFFFFFFFu},
    {"WhiteA5", 0xFFFFFF0Du},
    {"WhiteA20", 0xFFFFFF33u},
    {"WhiteA30", 0xFFFFFF4Du},
    {"WhiteA50", 0xFFFFFF80u},
    {"WhiteA80", 0xFFFFFFCCu},
    {"BW05", 0x0D0D0DFFu},
    {"BW10", 0x1A1A1AFFu},
    {"BW25", 0x404040FFu},
    {"BW50", 0x808080FFu},
    {"BW75", 0xBFBFBFFFu},
    {"BW90", 0xE5E5E5FFu},
    {"Player1", 0x00B9FDFFu},
    {"Player2", 0xFD4C00FFu},
    {"Player3", 0xFDC200FFu},
    {"Player4", 0x93FD00FFu},
    {"Player5", 0x00FDA4FFu},
    {"Player6", 0xFD00BDFFu},
    {"Player7", 0x8C4AFFFFu},
    {"Player8", 0xFFBA76FFu},
}};

// Rows follow the values of Typography. The third number is the finished letter spacing, not a
// factor: 4.76 is 0.07 of 68, and 3.96 is 0.11 of 36. A changed font size therefore needs this
// number worked out again.
constexpr std::array<TypographyPreset, typography_preset_count> built_in_presets {{
    {68.0f, 68.0f, 4.76f, 700, 0},
    {52.0f, 52.0f, 3.64f, 700, 0},
    {36.0f, 36.0f, 2.52f, 700, 0},
    {36.0f, 36.0f, 3.96f, 700, 0},
    {28.0f, 28.0f, 3.08f, 700, 0},
    {20.0f, 20.0f, 2.8f, 700, 0},
    {18.0f, 18.0f, 2.52f, 400, 0},
    {20.0f, 20.0f, 0.0f, 400, 0},
}};

// Each cast keeps the low eight bits of the shifted value. 0x1D5DE280 splits into 0x1D, 0x5D, 0xE2
// and 0x80, the last being an alpha of 128 out of 255.
constexpr Color unpack(std::uint32_t rgba) {
    return Color {static_cast<std::uint8_t>(rgba >> 24), static_cast<std::uint8_t>(rgba >> 16), static_cast<std::uint8_t>(rgba >> 8),
        static_cast<std::uint8_t>(rgba)};
}

} // namespace

// Overwrites everything set through set_theme_color and set_typography_preset. The border sizes
// are outside this state and keep their current values.
void detail::ThemeState::restore_built_in_tables() {
    for (std::size_t i = 0; i < colors.size(); ++i) {
        colors[i] = unpack(built_in_colors[i].rgba);
    }
    presets = built_in_presets;
}

// Uses the same constants as the variables' initialisers, so the sizes return to exactly what they
// were at start.
void detail::restore_built_in_border_sizes() {
    theme_border_radius_small = built_in_border_radius_small;
    theme_border_radius_medium = built_in_border_radius_medium;
    theme_border_radius_large = built_in_border_radius_large;
    theme_border_width = built_in_border_width;
}

namespace {

detail::ThemeState& tables() {
    return detail::theme_state();
}

} // namespace

void set_theme_color(ThemeColor index, const Color& color) {
    // The index is not checked: it must be below theme_color_count.
    tables().colors[static_cast<std::size_t>(index)] = color;
}

// Returns a reference into the live table, so a later set_theme_color or restore shows through it.
// Copy the colour to keep the present value.
const Color& get_theme_color(ThemeColor index) {
    return tables().colors[static_cast<std::size_t>(index)];
}

const char* get_theme_color_name(ThemeColor index) {
    // Recolouring an entry leaves its name as it was.
    return built_in_colors[static_cast<std::size_t>(index)].name;
}

void set_typography_preset(Typography index, float size, float letter_spacing_factor, int weight, int style) {
    TypographyPreset& preset = tables().presets[static_cast<std::size_t>(index)];
    preset.font_size = size;
    preset.line_height = size;
    // The spacing is given as a share of the size and stored as a length: size 20 with factor 0.14
    // stores 2.8. The line height above is always the font size itself.
    preset.letter_spacing = letter_spacing_factor * size;
    preset.font_weight = weight;
    preset.font_style = style;
}

// Like get_theme_color, this refers to the live entry, and set_typography_preset changes that
// entry in place.
const TypographyPreset& get_typography_preset(Typography index) {
    return tables().presets[static_cast<std::size_t>(index)];
}

} // namespace talvexui
