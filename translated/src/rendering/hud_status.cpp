// The status overlay of play (scores, wave numbers, lives with their icon,
// power-up letters, the view name, the bonus-time bar, the frame-rate
// read-out) and the timed pak notice, drawn with the HUD glyphs in HUD
// coordinates, where x grows to the left. Every cursor placement goes
// through hud_text_cursor_set, so the window's HUD shift moves it outwards
// while hud_text has the shift on.
#include "display_list.h"

#include "native_hooks/hooks.h"
#include "translated/game/camera.h"
#include "translated/game/clock.h"
#include "translated/game/flow.h"
#include "translated/game/frame.h"
#include "translated/game/hud.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;
namespace dl = korvalis::dl;
namespace by_address = korvalis::by_address;

namespace {

constexpr std::int32_t status_digit_step = 8;
constexpr std::int32_t status_digit_limit = 20;
constexpr std::uint32_t status_projection = 400;
constexpr std::int32_t status_bottom_row = -78;

void status_glyph_at(std::uint8_t* rdram, cpu_context* ctx, std::int32_t x, std::int32_t y, std::uint32_t character) {
    call(rdram, ctx, hud_text_cursor_set, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
        static_cast<std::uint32_t>(hud::glyph_depth));
    call(rdram, ctx, hud_draw_glyph, character);
}

void status_size(std::uint8_t* rdram, cpu_context* ctx, std::int32_t size) {
    call(rdram, ctx, hud_text_set_size, static_cast<std::uint32_t>(size));
}

void status_gradient(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    call(rdram, ctx, hud_text_set_gradient, r, g, b);
}

// The overlay's start: projection and font state.
void status_begin(std::uint8_t* rdram, cpu_context* ctx) {
    dl::emit(rdram, 0xE7000000u, 0);
    call(rdram, ctx, by_address::hud_matrix_identity);
    call(rdram, ctx, by_address::hud_projection_setup, status_projection);
    call(rdram, ctx, font_begin);
}

// The digits of `value` (units first) into a guest buffer; the count.
std::int32_t status_digits(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t value, std::uint32_t buffer) {
    return call(rdram, ctx, int_to_digits_reversed, value, buffer).v0_s32();
}

// One label of four characters at x0, x0 - 8, ... (small, red), then the
// number after it (blue).
void status_label_and_number(std::uint8_t* rdram, cpu_context* ctx, std::int32_t x0, std::uint32_t value, std::int32_t number_x) {
    status_size(rdram, ctx, 51);
    status_gradient(rdram, ctx, 255, 0, 0);
    for (std::uint32_t k = 0; k < 4; ++k) {
        status_glyph_at(
            rdram, ctx, x0 - status_digit_step * static_cast<std::int32_t>(k), status_bottom_row, load_u8(rdram, hud::wave_label + k));
    }
    status_size(rdram, ctx, 64);
    status_gradient(rdram, ctx, 0, 0, 255);
    call(rdram, ctx, hud_print_number_left, value, static_cast<std::uint32_t>(number_x), static_cast<std::uint32_t>(status_bottom_row));
}

// The 'X' (small) and the number of lives shown (full size).
void status_lives(std::uint8_t* rdram, cpu_context* ctx, std::int32_t x_mark, std::int32_t y, std::int32_t shown, std::int32_t number_x) {
    status_size(rdram, ctx, 32);
    status_glyph_at(rdram, ctx, x_mark, y, 'X');
    status_size(rdram, ctx, 64);
    call(rdram, ctx, hud_print_number_left, static_cast<std::uint32_t>(shown), static_cast<std::uint32_t>(number_x),
        static_cast<std::uint32_t>(y));
}

void status_life_icon(std::uint8_t* rdram, cpu_context* ctx, std::int32_t x, std::int32_t y) {
    call(rdram, ctx, hud_text_cursor_set, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
        static_cast<std::uint32_t>(hud::glyph_depth));
    call(rdram, ctx, hud_draw_sprite_rgba, hud::life_icon);
}

// A lives count n is shown as n - 1, never below 0.
std::int32_t status_lives_shown(std::uint32_t lives) {
    const std::int32_t shown = sub32(static_cast<std::int32_t>(lives), 1);
    return shown < 0 ? 0 : shown;
}

} // namespace

// int_to_digits_reversed(value, buffer): v0 = the number of decimal digits
// (at least 1), written as byte values 0..9, units first; a negative value
// counts as 0.
TALVEX_ROUTINE(int_to_digits_reversed) {
    std::int32_t value = static_cast<std::int32_t>(a0(ctx));
    const std::uint32_t buffer = a1(ctx);
    value = value < 0 ? 0 : value;
    std::uint32_t n = 0;
    do {
        store_u8(rdram, buffer + n, static_cast<std::uint8_t>(value % 10));
        value /= 10;
        ++n;
    } while (value != 0);
    ret_u32(ctx, n);
}

// draw_status_notice(): the pak notice for 5 seconds from its start while
// its state is 3; the font state always ends.
TALVEX_ROUTINE(draw_status_notice) {
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t since = load_u32(rdram, clock::now_word) - load_u32(rdram, flow::pak_notice_stamp_word);
    if (load_s32(rdram, flow::pak_access_word) == flow::pak_access_notice && since < hud::notice_millis) {
        status_begin(rdram, ctx);
        for (std::uint32_t i = 0;; ++i) {
            const std::uint32_t c = load_u8(rdram, hud::notice_text + i);
            if (c == 0) {
                break;
            }
            const std::int32_t x = 100 - 12 * static_cast<std::int32_t>(i);
            call(rdram, ctx, hud_text_cursor_set, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(status_bottom_row),
                static_cast<std::uint32_t>(hud::glyph_depth));
            if (c != ' ') {
                call(rdram, ctx, hud_draw_glyph, c);
            }
        }
    }
    call(rdram, ctx, font_end);
}

namespace {

// The digits of `value`, one every `step` from x: the units digit first, or
// the first digit first; nothing for more than 20 digits.
void print_status_number(
    std::uint8_t* rdram, cpu_context* ctx, std::uint32_t value, std::int32_t x, std::int32_t y, std::int32_t step, bool units_first) {
    GuestStackFrame frame(rdram, ctx, 32);
    const std::int32_t n = status_digits(rdram, ctx, value, frame.data());
    if (n > status_digit_limit) {
        return;
    }
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t index = units_first ? k : n - 1 - k;
        const std::uint32_t digit = load_u8(rdram, frame.data() + static_cast<std::uint32_t>(index));
        status_glyph_at(rdram, ctx, x + step * k, y, '0' + digit);
    }
}

} // namespace

// hud_print_number_right(value, x, y): the units digit at x, the others at
// x + 8, x + 16, ...
TALVEX_ROUTINE(hud_print_number_right) {
    print_status_number(
        rdram, ctx, a0(ctx), static_cast<std::int32_t>(a1(ctx)), static_cast<std::int32_t>(a2(ctx)), status_digit_step, true);
}

// hud_print_number_left(value, x, y): the first digit at x, the others at
// x - 8, x - 16, ...
TALVEX_ROUTINE(hud_print_number_left) {
    print_status_number(
        rdram, ctx, a0(ctx), static_cast<std::int32_t>(a1(ctx)), static_cast<std::int32_t>(a2(ctx)), -status_digit_step, false);
}

// hud_text(score 1, wave 1, lives 1, -, -, -, power-ups, score 2, wave 2,
// lives 2, -, -, -, -, players): the status overlay; players 2 selects the
// two-player layout. With the bonus-time switch on, wave 1 is the bonus
// time and a bar replaces the letters, labels and view name.
TALVEX_ROUTINE(hud_text) {
    const std::uint32_t score_1 = a0(ctx);
    const std::uint32_t wave_1 = a1(ctx);
    const std::uint32_t lives_1 = a2(ctx);
    const std::uint32_t power_ups = arg_u32(rdram, ctx, 6);
    const std::uint32_t score_2 = arg_u32(rdram, ctx, 7);
    const std::uint32_t wave_2 = arg_u32(rdram, ctx, 8);
    const std::uint32_t lives_2 = arg_u32(rdram, ctx, 9);
    const bool two = arg_s32(rdram, ctx, 14) == 2;
    GuestStackFrame frame(rdram, ctx, 0);
    hud_text_shift_begin();
    const std::int32_t shown_1 = status_lives_shown(lives_1);
    const std::int32_t shown_2 = status_lives_shown(lives_2);

    status_begin(rdram, ctx);
    status_size(rdram, ctx, 64);
    status_gradient(rdram, ctx, 0, 0, 255);
    if (two) {
        call(rdram, ctx, hud_print_number_left, score_1, 95u, 76u);
        call(rdram, ctx, hud_print_number_right, score_2, static_cast<std::uint32_t>(-95), 76u);
    } else {
        call(rdram, ctx, hud_print_number_right, score_1, 10u, 76u);
    }
    if (load_s32(rdram, hud::frame_rate_switch) != 0) {
        call(rdram, ctx, hud_print_number_left, load_u32(rdram, frame::frame_rate_word), static_cast<std::uint32_t>(-80), 60u);
    }
    const bool bonus = load_s32(rdram, hud::bonus_time_switch) != 0;
    if (bonus) {
        const std::int32_t marks = div_s32(add32(static_cast<std::int32_t>(wave_1), 999), 1000).quotient;
        for (std::int32_t k = 0; k < marks; ++k) {
            status_glyph_at(rdram, ctx, 100 - status_digit_step * k, status_bottom_row, 31);
        }
    } else {
        const std::int32_t now = load_s32(rdram, clock::now_word);
        for (std::uint32_t i = 0; i < 5; ++i) {
            if ((power_ups & (1u << i)) == 0) {
                continue;
            }
            std::int32_t angle = 0;
            if ((power_ups & 0x1F) == 0x1F) {
                status_gradient(rdram, ctx, 255, 255, 0);
                angle = mul32(2, now);
            } else {
                status_gradient(rdram, ctx, 0, 0, 255);
                angle = add32(now, mul32(600, static_cast<std::int32_t>(i)));
            }
            const std::int32_t sine = call(rdram, ctx, by_address::fixed_sin, static_cast<std::uint32_t>(angle)).v0_s32();
            status_size(rdram, ctx, 60 + div_s32(mul32(20, sine), 4096).quotient);
            status_glyph_at(
                rdram, ctx, 40 - 12 * static_cast<std::int32_t>(i), status_bottom_row, load_u8(rdram, hud::power_up_letters + i));
        }
        const std::int32_t x0 = two ? 95 : -40;
        status_label_and_number(rdram, ctx, x0, wave_1, x0 - 32 - 4);
        if (two) {
            status_label_and_number(rdram, ctx, -36, wave_2, -72);
        }
        const std::uint32_t since = load_u32(rdram, clock::game_time) - load_u32(rdram, camera::view_change_time_word);
        if (since <= hud::notice_millis - 1) {
            const std::uint32_t name = call(rdram, ctx, by_address::view_mode_hud_item).v0_u32();
            // An empty view list gives no name (0) rather than a text.
            for (std::uint32_t i = 0; name != 0; ++i) {
                const std::uint32_t c = load_u8(rdram, name + i);
                if (c == 0) {
                    break;
                }
                status_glyph_at(rdram, ctx, (two ? 20 : 100) - status_digit_step * static_cast<std::int32_t>(i), status_bottom_row, c);
            }
        }
    }
    // The bonus-time bar goes on to the icons without the lives.
    if (!bonus && two) {
        status_lives(rdram, ctx, 83, 64, shown_1, 71);
        status_lives(rdram, ctx, -80, 64, shown_2, -92);
    } else if (!bonus) {
        status_lives(rdram, ctx, -84, 76, shown_1, -96);
    }
    status_size(rdram, ctx, 64);
    if (two) {
        status_life_icon(rdram, ctx, 95, 64);
        status_life_icon(rdram, ctx, -68, 64);
    } else {
        status_life_icon(rdram, ctx, -72, 76);
    }
    call(rdram, ctx, font_end);
    hud_text_shift_end();
}
