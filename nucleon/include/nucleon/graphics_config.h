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
    std::int32_t rr_option = 0; // 1: the display's refresh rate; 2: rr_manual_value
    std::int32_t hpfb_option = 0;
    std::int32_t rr_manual_value = 0; // the configured rate, truncated to an integer
    std::int32_t ds_option = 0;

    bool operator==(const GraphicsConfig&) const = default;
};

// Values of rr_option the runtime understands.
inline constexpr std::int32_t refresh_rate_display = 1;
inline constexpr std::int32_t refresh_rate_manual = 2;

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
