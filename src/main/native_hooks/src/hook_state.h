#pragma once
// The native hooks' own state: one record for the whole run, created on first
// use and never destroyed. Only the calling game thread touches the plain
// fields (game threads run one at a time); the analog-aim pair and the
// settings are atomics because the input callback and the UI thread use them.

#include "native_hooks/settings.h"

#include <atomic>
#include <cstdint>

namespace native_hooks {

struct HookState {
    // Backdrop layers.
    float layer_divisor = 1.0f;
    // HUD text.
    bool hud_shift_enabled = false;
    bool glyph_run_active = false;
    std::int32_t last_x = 0;
    std::int32_t last_y = 0;
    float current_shift = 0.0f;
    // Two players.
    std::int32_t recorded_death = -1; // player index
    bool simultaneous = false;
    std::int32_t saved_current_player = 0;
    std::int32_t chosen_player = 0;
    bool target_override_active = false;
    std::uint32_t saved_aim_word[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    std::int32_t saved_aim_angle[2] = {0, 0};
    // First person.
    std::int32_t hidden_instance = -1;
    std::atomic<bool> analog_aim_active {false};
    std::atomic<float> aim_value {0.0f};
    // Settings.
    std::atomic<WindowSizeSource> window_size {nullptr};
    std::atomic<std::uint32_t> first_person_mode {first_person_classic};
    std::atomic<bool> simultaneous_option {false};
};

HookState& hook_state();

} // namespace native_hooks
