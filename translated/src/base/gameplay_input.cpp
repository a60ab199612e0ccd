// Gameplay controller input: a pad's console buttons and stick become the
// game's own button word (two groups of four directions, Start, A, B); the
// stick snaps to its dominant axis; L and R are view controls. Input records
// keep a pad's current, previous and newly pressed game buttons.
#include "translated/game/controllers.h"
#include "translated/game/flow.h"
#include "translated/game/players.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::controllers;
namespace by_address = korvalis::by_address;
namespace input_record = players::input_record;

namespace {

constexpr std::int32_t dead_zone = 20;

// Console buttons and the game buttons they give.
struct ButtonBit {
    std::uint32_t console;
    std::uint32_t game;
};
constexpr ButtonBit button_bits[] = {
    {button_c_left, game_second_left},
    {button_c_right, game_second_right},
    {button_c_up, game_second_up},
    {button_c_down, game_second_down},
    {button_d_left, game_left},
    {button_d_right, game_right},
    {button_d_up, game_up},
    {button_d_down, game_down},
    {button_start, game_start},
    {button_a, game_a},
    {button_b, game_b},
};

std::int32_t absolute(std::uint8_t* rdram, cpu_context* ctx, std::int32_t v) {
    return call(rdram, ctx, game_abs, v).v0_s32();
}

std::uint32_t word_of(std::uint32_t array, std::uint32_t pad) {
    return array + 4 * pad;
}

// (stick word * 2048) / 80, truncated toward zero, in 32 bits.
std::int32_t z_offset(std::uint8_t* rdram, std::uint32_t stick_word) {
    return mul32(load_s32(rdram, stick_word), 2048) / 80;
}

} // namespace

// read_gameplay_input(pad, flag): reads all controllers; the pad's game
// button word, 0 when it is not connected. The stick drives the first
// direction group, or the second when the flag is set.
TALVEX_ROUTINE(read_gameplay_input) {
    const std::uint32_t pad = a0(ctx);
    const std::uint32_t flag = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t connected = call(rdram, ctx, read_controllers, pad).v0_u32();
    store_u32(rdram, connected_pad_mask, connected);
    if ((connected & (1u << (pad & 31))) == 0) {
        ret_u32(ctx, 0);
        return;
    }

    // The stick snaps to its dominant axis, in place.
    const std::uint32_t x_word = word_of(stick_x_words, pad);
    const std::uint32_t y_word = word_of(stick_y_words, pad);
    if (mul32(8, absolute(rdram, ctx, load_s32(rdram, y_word))) < absolute(rdram, ctx, load_s32(rdram, x_word))) {
        store_u32(rdram, y_word, 0);
    }
    if (mul32(8, absolute(rdram, ctx, load_s32(rdram, x_word))) < absolute(rdram, ctx, load_s32(rdram, y_word))) {
        store_u32(rdram, x_word, 0);
    }
    const std::int32_t x = load_s32(rdram, x_word);
    const std::int32_t y = load_s32(rdram, y_word);
    const bool second = flag != 0;
    std::uint32_t result = 0;
    if (x > dead_zone) {
        result |= second ? game_second_right : game_right;
    }
    if (x < -dead_zone) {
        result |= second ? game_second_left : game_left;
    }
    if (y > dead_zone) {
        result |= second ? game_second_up : game_up;
    }
    if (y < -dead_zone) {
        result |= second ? game_second_down : game_down;
    }

    const std::uint32_t buttons = load_u32(rdram, word_of(button_words, pad));
    for (const ButtonBit& b : button_bits) {
        if ((buttons & b.console) != 0) {
            result |= b.game;
        }
    }

    // L and R newly pressed together flip the view toggle; either alone
    // cycles the view mode.
    const std::uint32_t pressed = load_u32(rdram, word_of(pressed_button_words, pad));
    const bool l = (pressed & button_l) != 0;
    const bool r = (pressed & button_r) != 0;
    if (l && r) {
        store_u32(rdram, view_toggle_word, load_u32(rdram, view_toggle_word) == 0 ? 1u : 0u);
    } else if (l || r) {
        call(rdram, ctx, by_address::view_mode_cycle, 1u, 0u);
    }
    ret_u32(ctx, result);
}

// input_read_buttons(record): reads the record's pad (on most front-end
// screens the partner pad too) and updates the record's button words, then
// runs the sequence recogniser on it.
TALVEX_ROUTINE(input_read_buttons) {
    const std::uint32_t record = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t screen = load_u32(rdram, flow::current_menu_screen);
    const std::uint32_t pad = load_u32(rdram, record + input_record::pad);
    const std::uint32_t flag = screen == 0 ? (load_u32(rdram, record + input_record::flags) & 1) : 0;
    std::uint32_t current = call(rdram, ctx, read_gameplay_input, pad, flag).v0_u32();
    if (screen != 0 && screen != flow::single_pad_screens[0] && screen != flow::single_pad_screens[1]) {
        current |= call(rdram, ctx, read_gameplay_input, (pad & 3) ^ 2, 0u).v0_u32();
    }
    const std::uint32_t pressed = current & ~load_u32(rdram, record + input_record::previous);
    store_u32(rdram, record + input_record::pressed, pressed);
    store_u32(rdram, record + input_record::pressed_copy, pressed);
    store_u32(rdram, record + input_record::current, current);
    store_u32(rdram, record + input_record::previous, current);
    store_u32(rdram, record + input_record::held_buttons, current);
    call(rdram, ctx, control_sequences_step, record);
}

// input_record_setup(record, mapping set, pad): the record's mapping set, and
// its pad when that pad is connected (else pad 0).
TALVEX_ROUTINE(input_record_setup) {
    const std::uint32_t record = a0(ctx);
    const std::uint32_t set = a1(ctx);
    const std::uint32_t pad = a2(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    store_u32(rdram, record + input_record::mapping_set, mapping_sets + mapping_set_size * set);
    // The game asks once per entry of the mapping set, always with the same
    // answer.
    for (std::uint32_t entry = 0; entry < 14; ++entry) {
        const bool connected = call(rdram, ctx, pad_is_connected, pad).v0_u32() != 0;
        store_u32(rdram, record + input_record::pad, connected ? pad : 0u);
    }
}

// input_records_init(): player 1 on pad 0, player 2 on pad 2 and the shared
// record on pad 0, with mapping set 0; their sequence state reset.
TALVEX_ROUTINE(input_records_init) {
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t records[] = {
        players::player_record::at(0) + players::player_record::input,
        players::player_record::at(1) + players::player_record::input,
        flow::game_record::field(flow::game_record::input_copy),
    };
    const std::uint32_t pads[] = {0, 2, 0};
    for (int i = 0; i < 3; ++i) {
        call(rdram, ctx, input_record_setup, records[i], 0u, pads[i]);
    }
    for (const std::uint32_t record : records) {
        call(rdram, ctx, control_sequences_reset, record);
    }
    call(rdram, ctx, input_records_nop);
}

// pad_z_trigger_held(): 1 while Z is held on pad 0.
TALVEX_ROUTINE(pad_z_trigger_held) {
    ret_u32(ctx, (load_u32(rdram, button_words) & button_z) != 0 ? 1u : 0u);
}

// z_stick_offset_y(): with Z held on pad 0, both offset words become pad 0's
// stick y scaled by 2048 / 80; the first offset word.
TALVEX_ROUTINE(z_stick_offset_y) {
    GuestStackFrame frame(rdram, ctx, 0);
    if (call(rdram, ctx, pad_z_trigger_held).v0_u32() != 0) {
        const std::int32_t v = z_offset(rdram, stick_y_words);
        store_u32(rdram, z_offset_y_word, static_cast<std::uint32_t>(v));
        store_u32(rdram, z_offset_x_word, static_cast<std::uint32_t>(v));
    }
    ret_u32(ctx, load_u32(rdram, z_offset_y_word));
}

// z_stick_offset_xy(): with Z held on pad 0, the offset words become pad 0's
// stick y and x scaled by 2048 / 80; the second offset word.
TALVEX_ROUTINE(z_stick_offset_xy) {
    GuestStackFrame frame(rdram, ctx, 0);
    if (call(rdram, ctx, pad_z_trigger_held).v0_u32() != 0) {
        store_u32(rdram, z_offset_y_word, static_cast<std::uint32_t>(z_offset(rdram, stick_y_words)));
        store_u32(rdram, z_offset_x_word, static_cast<std::uint32_t>(z_offset(rdram, stick_x_words)));
    }
    ret_u32(ctx, load_u32(rdram, z_offset_x_word));
}
