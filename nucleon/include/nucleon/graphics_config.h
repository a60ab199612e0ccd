#pragma once
// The runtime's copy of the user's graphics configuration.
//
// The settings pages change it at any time, from any thread; each change is
// forwarded to the renderer through the graphics queue, and the Gfx Thread
// hands the renderer both the configuration it last accepted and the new one.
// Except for `rr_option` and `developer_mode` the runtime gives the option
// values no meaning: they pass through to the renderer unchanged.
//
// Thread safety: one graphics-configuration mutex guards the current record;
// every function here may be called from any thread. That mutex is never held
// together with the events mutex.

#include <cstdint>

namespace nucleon::renderer {

// Each field holds the option of the same key in the user's "graphics"
// configuration. Copied by value.
class GraphicsConfig {
public:
    virtual ~GraphicsConfig() = default;

    bool developer_mode = false;
    std::int32_t res_option = 0;
    std::int32_t wm_option = 0;
    std::int32_t hr_option = 0;
    std::int32_t api_option = 0;
    std::int32_t ar_option = 0;
    std::int32_t msaa_option = 0;
    std::int32_t rr_option = 0; // RefreshRateOption: Display the display's refresh rate, Manual rr_manual_value
    std::int32_t hpfb_option = 0;
    std::int32_t rr_manual_value = 0; // the configured rate, truncated to an integer
    std::int32_t ds_option = 0;

    bool operator==(const GraphicsConfig&) const = default;
};

// The values of the options, each named once. The record keeps plain 32-bit
// fields (any number may arrive there); the settings page offers the choices
// of the name tables below, and the renderer's decoder reads the fields
// through these enumerators.
enum class ResolutionOption : std::int32_t { Original = 0, Original2x = 1, Auto = 2 };
enum class WindowModeOption : std::int32_t { Windowed = 0, Fullscreen = 1 };
enum class HudPlacementOption : std::int32_t { Original = 0, Clamp16x9 = 1, Expand = 2 };
// Metal is a number the decoder knows; the page does not offer it.
enum class GraphicsApiOption : std::int32_t { Auto = 0, D3D12 = 1, Vulkan = 2, Metal = 3 };
// These three carry the renderer's own numbers; the page offers the first
// ones only (no Manual aspect ratio, no 8x MSAA).
enum class AspectRatioOption : std::int32_t { Original = 0, Expand = 1, Manual = 2 };
enum class MsaaOption : std::int32_t { None = 0, MSAA2X = 1, MSAA4X = 2, MSAA8X = 3 };
enum class RefreshRateOption : std::int32_t { Original = 0, Display = 1, Manual = 2 };
enum class HighPrecisionFramebufferOption : std::int32_t { Auto = 0, On = 1, Off = 2 };
// The number is the downsampling factor.
enum class DownsamplingOption : std::int32_t { Off = 0, X2 = 2, X4 = 4 };

// The number a field of the record holds for an option's value.
template <typename Option>
constexpr std::int32_t option_number(Option value) {
    return static_cast<std::int32_t>(value);
}

// One choice of an option: its value, the key the settings file stores and
// the name the page shows.
template <typename Option>
struct OptionChoice {
    Option value;
    const char* key;
    const char* label;
};

// The choices the settings page offers, in the page's order.
inline constexpr OptionChoice<ResolutionOption> resolution_choices[] = {
    {ResolutionOption::Original, "Original", "Original"},
    {ResolutionOption::Original2x, "Original2x", "Original 2x"},
    {ResolutionOption::Auto, "Auto", "Auto"},
};
inline constexpr OptionChoice<DownsamplingOption> downsampling_choices[] = {
    {DownsamplingOption::Off, "Off", "Off"},
    {DownsamplingOption::X2, "2x", "2x"},
    {DownsamplingOption::X4, "4x", "4x"},
};
inline constexpr OptionChoice<AspectRatioOption> aspect_ratio_choices[] = {
    {AspectRatioOption::Original, "Original", "Original"},
    {AspectRatioOption::Expand, "Expand", "Expand"},
};
inline constexpr OptionChoice<WindowModeOption> window_mode_choices[] = {
    {WindowModeOption::Windowed, "Windowed", "Windowed"},
    {WindowModeOption::Fullscreen, "Fullscreen", "Fullscreen"},
};
inline constexpr OptionChoice<RefreshRateOption> refresh_rate_choices[] = {
    {RefreshRateOption::Original, "Original", "Original"},
    {RefreshRateOption::Display, "Display", "Display"},
    {RefreshRateOption::Manual, "Manual", "Manual"},
};
inline constexpr OptionChoice<MsaaOption> msaa_choices[] = {
    {MsaaOption::None, "None", "None"},
    {MsaaOption::MSAA2X, "MSAA2X", "2X"},
    {MsaaOption::MSAA4X, "MSAA4X", "4X"},
};
inline constexpr OptionChoice<HudPlacementOption> hud_placement_choices[] = {
    {HudPlacementOption::Original, "Original", "Original"},
    {HudPlacementOption::Clamp16x9, "Clamp16x9", "16:9"},
    {HudPlacementOption::Expand, "Expand", "Expand"},
};
inline constexpr OptionChoice<GraphicsApiOption> graphics_api_choices[] = {
    {GraphicsApiOption::Auto, "Auto", "Auto"},
    {GraphicsApiOption::D3D12, "D3D12", "D3D12"},
    {GraphicsApiOption::Vulkan, "Vulkan", "Vulkan"},
};
inline constexpr OptionChoice<HighPrecisionFramebufferOption> high_precision_framebuffer_choices[] = {
    {HighPrecisionFramebufferOption::Auto, "Auto", "Auto"},
    {HighPrecisionFramebufferOption::On, "On", "On"},
    {HighPrecisionFramebufferOption::Off, "Off", "Off"},
};

// Replaces the current configuration with a copy of `config` and asks the
// Gfx Thread to pass the change on (an UpdateConfigAction, posted while the
// mutex is held). Storing the same values twice posts twice.
void store_graphics_config(const GraphicsConfig& config);
// A copy of the current configuration (all fields 0 or false until the first
// store).
GraphicsConfig get_graphics_config();

} // namespace nucleon::renderer

namespace nucleon {

// The frame rate the presentation aims at: with rr_option 1 the display
// refresh rate the renderer last reported (60 before its first report), with
// 2 the configured manual rate, otherwise `default_rate`.
std::uint32_t get_target_framerate(std::uint32_t default_rate);

} // namespace nucleon
