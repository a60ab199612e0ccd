// Hooks that fit the game's 4:3 picture to the window: backdrop layers, HUD
// text and the model visibility tests. Single precision throughout, results
// truncated toward zero, as the game's own arithmetic around them.
#include "game_words.h"
#include "hook_state.h"
#include "native_hooks/hooks.h"

#include "nucleon/graphics_config.h"
#include "talvex/arith.h"
#include "talvex/guest_memory.h"

#include <algorithm>

using native_hooks::first_person_view_shown;
using native_hooks::hook_state;
using talvex::trunc_f32_s32;
using namespace korvalis::game;

namespace {

// Layers are drawn 6% wider than the screen; no layer grows past this.
constexpr float layer_widening = 1.06f;
constexpr float layer_limit = 32000.0f;
// HUD text further than this from the centre moves outwards ...
constexpr std::int32_t hud_centre_half_width = 35;
constexpr std::int32_t glyph_advance = 8;
// ... by this many units per unit of widening.
constexpr float hud_shift_per_widening = 124.9f;
// One glyph of the HUD is never moved.
constexpr std::int32_t fixed_glyph_x = 40;
constexpr std::int32_t fixed_glyph_y = -78;
// hr_option: 0 "Original" (no shift), 1 "Clamp16x9" (at most 16:9).
constexpr std::int32_t hud_ratio_original = 0;
constexpr std::int32_t hud_ratio_clamp_16x9 = 1;
constexpr float widening_16x9 = 1.3333333f;
// The model tests' own factor, and the first-person view's wider field.
constexpr float model_test_factor = 1.2f;
constexpr float first_person_model_factor = 1.9f;
constexpr float first_person_vertical_factor = 1.42f;

} // namespace

extern "C" {

std::int32_t widescreen_layer_scale_begin(std::int32_t width) {
    const float scaled = static_cast<float>(width) * layer_widening * native_hooks::aspect_factor();
    float& divisor = hook_state().layer_divisor;
    divisor = std::max(scaled / layer_limit, 1.0f);
    return trunc_f32_s32(scaled / divisor);
}

std::int32_t widescreen_layer_scale_x(std::int32_t x) {
    return trunc_f32_s32(static_cast<float>(x) * layer_widening / hook_state().layer_divisor);
}

std::int32_t widescreen_layer_div_x(std::int32_t x) {
    return trunc_f32_s32(static_cast<float>(x) / hook_state().layer_divisor);
}

void hud_text_shift_begin() {
    hook_state().hud_shift_enabled = true;
    hook_state().glyph_run_active = false;
}

void hud_text_shift_end() {
    hook_state().hud_shift_enabled = false;
}

std::int32_t hud_text_shift_x(std::int32_t x, std::int32_t y) {
    native_hooks::HookState& s = hook_state();
    if (!s.hud_shift_enabled) {
        return x;
    }
    const std::int64_t step = std::int64_t(x) - s.last_x;
    const bool continues_run = s.glyph_run_active && y == s.last_y && (step == glyph_advance || step == -glyph_advance);
    if (!continues_run) {
        s.current_shift = 0.0f;
        const bool near_centre = x >= -hud_centre_half_width && x <= hud_centre_half_width;
        const bool fixed_glyph = x == fixed_glyph_x && y == fixed_glyph_y;
        if (!near_centre && !fixed_glyph) {
            const std::int32_t ratio = nucleon::renderer::get_graphics_config().hr_option;
            const float f = native_hooks::aspect_factor();
            const float r = ratio == hud_ratio_original ? 1.0f : ratio == hud_ratio_clamp_16x9 ? std::min(widening_16x9, f) : f;
            const float shift = (r - 1.0f) * hud_shift_per_widening;
            s.current_shift = x <= 0 ? -shift : shift;
        }
    }
    s.glyph_run_active = true;
    s.last_x = x;
    s.last_y = y;
    return talvex::add32(x, trunc_f32_s32(s.current_shift));
}

std::int32_t model_aspect_scale(std::uint8_t* rdram, std::int32_t a) {
    const float model_factor = first_person_view_shown(rdram) ? first_person_model_factor : 1.0f;
    return trunc_f32_s32(static_cast<float>(a) / (native_hooks::aspect_factor() * model_factor * model_test_factor));
}

std::int32_t model_fov_scale(std::uint8_t* rdram, std::int32_t a) {
    if (!first_person_view_shown(rdram)) {
        return a;
    }
    return trunc_f32_s32(static_cast<float>(a) / (first_person_vertical_factor * model_test_factor));
}

} // extern "C"
