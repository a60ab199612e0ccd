// The screen fade, the palette's colour animations (cycles and two-colour
// blends, which also recolour the matching light records), the colour
// definition commands that fill the animation colour table, its ramps and
// ramp groups, and the nearest-palette-colour search.
//
// The fade is a level in 102400 units: positive while coming back from the
// fade colour, negative while going to it (held at -1 once there). The blend
// amount of a level reaches the palette only through colour_anim_apply.
#include "translated/game/clock.h"
#include "translated/game/colours.h"
#include "translated/game/definitions.h"
#include "translated/game/flow.h"
#include "translated/game/routines.h"
#include "translated/game/sequences.h"

#include "talvex/translated.h"

#include <array>

using namespace talvex;
using namespace korvalis::game;
namespace by_address = korvalis::by_address;

namespace {

constexpr std::uint32_t fade_colour_constant = sequences::skip_fade_colour;

bool anim_entry_active(std::uint8_t* rdram, std::uint32_t entry) {
    return (load_u8(rdram, entry + colours::anim_entry::mode) & colours::active_bit) != 0;
}

void anim_entry_deactivate(std::uint8_t* rdram, std::uint32_t entry) {
    store_u8(rdram, entry + colours::anim_entry::mode,
        static_cast<std::uint8_t>(load_u8(rdram, entry + colours::anim_entry::mode) & ~colours::active_bit));
}

// The blend amount of a fade level: the level itself while coming back, the
// level + 102400 while going (0 at the start, 102399 when held).
std::int32_t fade_blend_amount(std::int32_t level) {
    return level > 0 ? level : add32(level, sequences::fade_full);
}

std::int32_t fade_blend_component(std::int32_t c, std::int32_t f, std::int32_t amount) {
    return div_s32(add32(mul32(c, sub32(sequences::fade_full, amount)), mul32(f, amount)), sequences::fade_full).quotient;
}

// Bits 0-26 of an entry's speed word as a signed number.
std::int32_t anim_speed(std::uint32_t word) {
    return static_cast<std::int32_t>(word << 5) >> 5;
}

std::uint32_t anim_colour_at(std::int32_t index) {
    return colours::anim_colour_table + 4u * static_cast<std::uint32_t>(index);
}

// Colour indices come from the level's definition data unchecked: an entry
// outside the console's memory reads as black instead of faulting the host.
std::int32_t anim_colour_component(std::uint8_t* rdram, std::int32_t index, std::uint32_t k) {
    const std::uint32_t entry = anim_colour_at(index);
    return guest_range_usable(entry, 4) ? load_u8(rdram, entry + k) : 0;
}

std::int32_t command_arg(std::uint8_t* rdram, std::uint32_t command, std::uint32_t n) {
    return load_s32(rdram, command + 4 * n);
}

} // namespace

// colour_table_init(): the empty fade set-up calls, no animations, and the
// working colours from the palette.
TALVEX_ROUTINE(colour_table_init) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, by_address::fade_init_nop_a);
    call(rdram, ctx, by_address::fade_init_nop_b);
    call(rdram, ctx, colour_anim_reset);
    for (std::uint32_t i = 0; i < 256; ++i) {
        call(rdram, ctx, by_address::palette_get_rgb, colours::working_colours + 4 * i, i);
    }
}

// fade_cancel(): no fade.
TALVEX_ROUTINE(fade_cancel) {
    store_u32(rdram, flow::fade_level_word, 0);
}

namespace {

// A fade to or from the fade colour from `level`, over d frames' worth of
// time. A duration of 0 divides by 0 (the processor's result, as the
// division rule).
void fade_over(std::uint8_t* rdram, cpu_context* ctx, std::int32_t d, std::int32_t level) {
    const std::int32_t speed = div_s32(sequences::fade_full, mul32(d, 256)).quotient;
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, fade_start, fade_colour_constant, level, speed);
}

} // namespace

// fade_in(d): from the fade colour back to normal in d frames' worth of time.
TALVEX_ROUTINE(fade_in) {
    fade_over(rdram, ctx, static_cast<std::int32_t>(a0(ctx)), sequences::fade_full);
}

// fade_out(d): from normal to the fade colour.
TALVEX_ROUTINE(fade_out) {
    fade_over(rdram, ctx, static_cast<std::int32_t>(a0(ctx)), -sequences::fade_full);
}

// fade_start(colour, level, speed): v0 = the level after one step at speed 0
// (so the level itself); the speed is set afterwards. The colour may lie at
// any alignment.
TALVEX_ROUTINE(fade_start) {
    const std::uint32_t colour = a0(ctx);
    const std::uint32_t level = a1(ctx);
    const std::uint32_t speed = a2(ctx);
    for (std::uint32_t k = 0; k < 4; ++k) {
        store_u8(rdram, flow::fade_colour_word + k, load_u8(rdram, colour + k));
    }
    store_u32(rdram, flow::fade_speed_word, 0);
    store_u32(rdram, flow::fade_level_word, level);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t after = call(rdram, ctx, fade_step).v0_u32();
    store_u32(rdram, flow::fade_speed_word, speed);
    ret_u32(ctx, after);
}

// fade_step(): v0 = the new level. The game also blends every working colour
// into a scratch table here that nothing reads; it has no effect and is left
// out (a fade reaches the palette through colour_anim_apply).
TALVEX_ROUTINE(fade_step) {
    std::int32_t level = load_s32(rdram, flow::fade_level_word);
    if (level != 0) {
        const std::int32_t step = mul32(load_s32(rdram, flow::fade_speed_word), load_s32(rdram, clock::frame_time));
        if (level > 0) {
            level = sub32(level, step);
            level = level < 0 ? 0 : level;
        } else {
            level = add32(level, step);
            level = level >= 0 ? -1 : level;
        }
        store_u32(rdram, flow::fade_level_word, static_cast<std::uint32_t>(level));
    }
    ret_s32(ctx, level);
}

// colour_anim_add(p, first, second, mode, offset, speed): the first inactive
// entry animates palette entry p; nothing when all 100 run.
TALVEX_ROUTINE(colour_anim_add) {
    std::uint32_t entry = 0;
    for (std::uint32_t n = 0; n < colours::anim_entry_count; ++n) {
        if (!anim_entry_active(rdram, colours::anim_entry::at(n))) {
            entry = colours::anim_entry::at(n);
            break;
        }
    }
    if (entry == 0) {
        return;
    }
    const std::uint32_t p = a0(ctx);
    const std::int32_t first = static_cast<std::int32_t>(a1(ctx));
    const std::int32_t second = static_cast<std::int32_t>(a2(ctx));
    const std::uint32_t mode = a3(ctx);
    for (std::uint32_t k = 0; k < 3; ++k) {
        store_u32(rdram, entry + colours::anim_entry::colour_1 + 4 * k, static_cast<std::uint32_t>(anim_colour_component(rdram, first, k)));
        store_u32(
            rdram, entry + colours::anim_entry::colour_2 + 4 * k, static_cast<std::uint32_t>(anim_colour_component(rdram, second, k)));
    }
    store_u8(rdram, entry + colours::anim_entry::palette_index, static_cast<std::uint8_t>(p));
    store_u32(rdram, entry + colours::anim_entry::speed, arg_u32(rdram, ctx, 5));
    store_u32(rdram, entry + colours::anim_entry::first, static_cast<std::uint32_t>(first));
    store_u32(rdram, entry + colours::anim_entry::second, static_cast<std::uint32_t>(second));
    store_u32(rdram, entry + colours::anim_entry::phase, 0);
    store_u32(rdram, entry + colours::anim_entry::offset, arg_u32(rdram, ctx, 4));
    const std::uint8_t old_mode = load_u8(rdram, entry + colours::anim_entry::mode);
    store_u8(rdram, entry + colours::anim_entry::mode, static_cast<std::uint8_t>((old_mode & colours::active_bit) | (mode & 0x7F)));
    const std::uint32_t working = colours::working_colours + 4 * (p & 0xFF);
    for (std::uint32_t k = 0; k < 4; ++k) {
        store_u8(rdram, entry + colours::anim_entry::base_colour + k, load_u8(rdram, working + k));
    }
    store_u8(rdram, entry + colours::anim_entry::mode,
        static_cast<std::uint8_t>(load_u8(rdram, entry + colours::anim_entry::mode) | colours::active_bit));
}

// colour_anim_reset(): no animations and no ramps; the groups and the colour
// table stay.
TALVEX_ROUTINE(colour_anim_reset) {
    store_u32(rdram, colours::colour_ramp_count, 0);
    for (std::uint32_t a = 0; a < colours::anim_entry_count * colours::anim_entry::size; a += 4) {
        store_u32(rdram, colours::anim_entries + a, 0);
    }
}

// colour_anim_apply(group, how): with how non-zero, every active entry's
// base colour faded by the current level goes into the palette (when a fade
// is on) and the entry stops unless how is 2; then the ramps of group (0 or
// more) start.
TALVEX_ROUTINE(colour_anim_apply) {
    const std::int32_t group = static_cast<std::int32_t>(a0(ctx));
    const std::uint32_t how = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 8, 6);
    if (how != 0) {
        for (std::uint32_t n = 0; n < colours::anim_entry_count; ++n) {
            const std::uint32_t entry = colours::anim_entry::at(n);
            if (!anim_entry_active(rdram, entry)) {
                continue;
            }
            const std::int32_t level = load_s32(rdram, flow::fade_level_word);
            if (level != 0) {
                const std::int32_t amount = fade_blend_amount(level);
                for (std::uint32_t k = 0; k < 3; ++k) {
                    const std::int32_t c = load_u8(rdram, entry + colours::anim_entry::base_colour + k);
                    const std::int32_t f = load_u8(rdram, flow::fade_colour_word + k);
                    store_u8(rdram, frame.data() + k, static_cast<std::uint8_t>(fade_blend_component(c, f, amount)));
                }
                store_u8(rdram, frame.data() + 3, load_u8(rdram, entry + colours::anim_entry::base_colour + 3));
                frame.call(by_address::palette_set_entry, frame.data(), load_u8(rdram, entry + colours::anim_entry::palette_index));
            }
            if (how != 2) {
                anim_entry_deactivate(rdram, entry);
            }
        }
    }
    if (group < 0) {
        return;
    }
    // The group number comes from wave data unchecked: a group or ramp
    // outside the console's memory starts nothing.
    const std::uint32_t record = colours::ramp_groups + colours::ramp_group_size * static_cast<std::uint32_t>(group);
    if (!guest_range_usable(record, colours::ramp_group_size)) {
        return;
    }
    const std::int32_t first = load_s32(rdram, record);
    for (std::int32_t j = 0; j < load_s32(rdram, record + 4); ++j) {
        const std::uint32_t ramp = colours::colour_ramps + colours::colour_ramp_size * static_cast<std::uint32_t>(first + j);
        if (!guest_range_usable(ramp, colours::colour_ramp_size)) {
            break;
        }
        frame.call(colour_anim_add, load_u32(rdram, ramp), load_u32(rdram, ramp + 4), load_u32(rdram, ramp + 8), load_u32(rdram, ramp + 12),
            load_u32(rdram, ramp + 16), load_u32(rdram, ramp + 20));
    }
}

// colour_anim_step(): every active entry's colour for its phase goes into its
// working colour, the palette and its light record; then the phase moves on
// (mirrored or stopped at the ends as the mode says), and the changed
// palette entries are written again in runs.
TALVEX_ROUTINE(colour_anim_step) {
    std::array<bool, 256> changed {};
    GuestStackFrame frame(rdram, ctx, 256 * 4, 4);
    const std::uint32_t output = frame.data();
    for (std::uint32_t n = 0; n < colours::anim_entry_count; ++n) {
        const std::uint32_t entry = colours::anim_entry::at(n);
        if (!anim_entry_active(rdram, entry)) {
            continue;
        }
        const std::uint32_t p = load_u8(rdram, entry + colours::anim_entry::palette_index);
        const std::uint32_t m = load_u8(rdram, entry + colours::anim_entry::mode) & 0x7Fu;
        std::int32_t phase = load_s32(rdram, entry + colours::anim_entry::phase);
        const std::int32_t step = div_s32(phase, 32).quotient;
        const std::int32_t first = load_s32(rdram, entry + colours::anim_entry::first);
        const std::int32_t second = load_s32(rdram, entry + colours::anim_entry::second);
        changed[p] = true;

        std::int32_t colour[3];
        if (m == colours::mode_list_cycle || m == colours::mode_cycle || m == colours::mode_offset_cycle) {
            std::int32_t index = 0;
            if (m == colours::mode_list_cycle) {
                const std::int32_t k = div_s32(add32(first, step), second).remainder;
                const std::uint32_t listed = colours::colour_cycle_list + 4u * static_cast<std::uint32_t>(k);
                index = guest_range_usable(listed, 4) ? load_s32(rdram, listed) : 0;
            } else if (m == colours::mode_cycle) {
                index = add32(first, div_s32(step, second).remainder);
            } else {
                const std::int32_t shifted = add32(load_s32(rdram, entry + colours::anim_entry::offset), step);
                index = add32(first, div_s32(shifted, second).remainder);
            }
            for (std::uint32_t k = 0; k < 3; ++k) {
                colour[k] = anim_colour_component(rdram, index, k);
            }
        } else {
            for (std::uint32_t k = 0; k < 3; ++k) {
                const std::int32_t c1 = load_s32(rdram, entry + colours::anim_entry::colour_1 + 4 * k);
                const std::int32_t c2 = load_s32(rdram, entry + colours::anim_entry::colour_2 + 4 * k);
                colour[k] = div_s32(add32(mul32(c1, sub32(0x10000, phase)), mul32(c2, phase)), 0x10000).quotient;
            }
        }

        const std::uint32_t working = colours::working_colours + 4 * p;
        for (std::uint32_t k = 0; k < 3; ++k) {
            store_u8(rdram, working + k, static_cast<std::uint8_t>(colour[k]));
        }
        for (std::uint32_t k = 0; k < 4; ++k) {
            store_u8(rdram, output + 4 * p + k, load_u8(rdram, working + k));
        }
        frame.call(by_address::palette_set_entry, output + 4 * p, p);
        frame.call(light_set_color, p, static_cast<std::uint32_t>(colour[0]), static_cast<std::uint32_t>(colour[1]),
            static_cast<std::uint32_t>(colour[2]));

        phase = add32(phase, anim_speed(load_u32(rdram, entry + colours::anim_entry::speed)));
        store_u32(rdram, entry + colours::anim_entry::phase, static_cast<std::uint32_t>(phase));
        if (phase < 0) {
            if ((m & colours::mode_stop) != 0) {
                anim_entry_deactivate(rdram, entry);
                continue;
            }
            phase = static_cast<std::int32_t>(
                ((m & colours::mode_mirror) != 0 ? 0u - static_cast<std::uint32_t>(phase) : static_cast<std::uint32_t>(phase)) & 0xFFFFu);
            store_u32(rdram, entry + colours::anim_entry::phase, static_cast<std::uint32_t>(phase));
        }
        if (phase >= 0x10000) {
            phase = static_cast<std::int32_t>(
                ((m & colours::mode_mirror) != 0 ? 0x20000u - static_cast<std::uint32_t>(phase) : static_cast<std::uint32_t>(phase)) &
                0xFFFFu);
            store_u32(rdram, entry + colours::anim_entry::phase, static_cast<std::uint32_t>(phase));
        }
    }
    // Each changed entry starts a run of the changed entries from it (a run
    // of three is written as runs of three, two and one, as the game does).
    for (std::uint32_t k = 0; k < 256; ++k) {
        if (!changed[k]) {
            continue;
        }
        std::uint32_t count = 0;
        while (k + count < 256 && changed[k + count]) {
            ++count;
        }
        frame.call(by_address::palette_set_range, output + 4 * k, k, count);
    }
}

// palette_nearest_index(colour, table): v0 = the first of the 256 table
// colours nearest (sum of channel distances) to the colour, or to black
// when its fourth byte is set.
TALVEX_ROUTINE(palette_nearest_index) {
    const std::uint32_t colour = a0(ctx);
    const std::uint32_t table = a1(ctx);
    std::int32_t target[3] = {0, 0, 0};
    if (load_u8(rdram, colour + 3) == 0) {
        for (std::uint32_t k = 0; k < 3; ++k) {
            target[k] = load_u8(rdram, colour + k);
        }
    }
    std::int32_t best = 768;
    std::uint32_t best_index = 0;
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::int32_t d = 0;
        for (std::uint32_t k = 0; k < 3; ++k) {
            const std::int32_t diff = target[k] - load_u8(rdram, table + 4 * i + k);
            d += diff < 0 ? -diff : diff;
        }
        if (d < best) {
            best = d;
            best_index = i;
        }
    }
    ret_u32(ctx, best_index);
}

// colour_cmd_set_colour {n, green, red, blue}: animation colour n. An n
// outside the table's 550 entries stops the game before anything is
// written (550 itself would fall on the first ramp, a negative n before
// the table).
TALVEX_ROUTINE(colour_cmd_set_colour) {
    const std::uint32_t command = a0(ctx);
    const std::int32_t n = command_arg(rdram, command, 1);
    GuestStackFrame frame(rdram, ctx, 0);
    if (n < 0 || n >= static_cast<std::int32_t>(colours::anim_colour_count)) {
        call(rdram, ctx, by_address::fatal_report, colours::set_colour_message, n);
        return;
    }
    const std::uint32_t entry = anim_colour_at(n);
    store_u8(rdram, entry + 0, static_cast<std::uint8_t>(command_arg(rdram, command, 3)));
    store_u8(rdram, entry + 1, static_cast<std::uint8_t>(command_arg(rdram, command, 2)));
    store_u8(rdram, entry + 2, static_cast<std::uint8_t>(command_arg(rdram, command, 4)));
}

// colour_cmd_begin_group {g}: the next ramps join group g, which starts
// empty at the current ramp count. A g outside the 30 groups stops the game
// (30 itself would fall on the ramp count and the current-group words).
TALVEX_ROUTINE(colour_cmd_begin_group) {
    const std::int32_t g = command_arg(rdram, a0(ctx), 1);
    GuestStackFrame frame(rdram, ctx, 0);
    if (g < 0 || g >= static_cast<std::int32_t>(colours::ramp_group_count)) {
        call(rdram, ctx, by_address::fatal_report, colours::begin_group_message, g);
        return;
    }
    store_u32(rdram, colours::colour_ramp_group_current, static_cast<std::uint32_t>(g));
    const std::uint32_t record = colours::ramp_groups + colours::ramp_group_size * static_cast<std::uint32_t>(g);
    store_u32(rdram, record, load_u32(rdram, colours::colour_ramp_count));
    store_u32(rdram, record + 4, 0);
}

// colour_cmd_add_ramp {p, first, second, mode, offset, speed}: the next ramp,
// counted in the current group. With 550 ramps defined the game stops,
// naming the six words.
TALVEX_ROUTINE(colour_cmd_add_ramp) {
    const std::uint32_t command = a0(ctx);
    const std::int32_t count = load_s32(rdram, colours::colour_ramp_count);
    GuestStackFrame frame(rdram, ctx, 0, 7);
    if (count >= static_cast<std::int32_t>(colours::colour_ramp_limit)) {
        frame.call(by_address::fatal_report, colours::add_ramp_message, load_u32(rdram, command + 4), load_u32(rdram, command + 8),
            load_u32(rdram, command + 12), load_u32(rdram, command + 16), load_u32(rdram, command + 20), load_u32(rdram, command + 24));
        return;
    }
    const std::uint32_t ramp = colours::colour_ramps + colours::colour_ramp_size * static_cast<std::uint32_t>(count);
    for (std::uint32_t k = 0; k < 6; ++k) {
        store_u32(rdram, ramp + 4 * k, load_u32(rdram, command + 4 + 4 * k));
    }
    const std::uint32_t group = colours::ramp_groups + colours::ramp_group_size * load_u32(rdram, colours::colour_ramp_group_current);
    store_u32(rdram, group + 4, static_cast<std::uint32_t>(add32(load_s32(rdram, group + 4), 1)));
    store_u32(rdram, colours::colour_ramp_count, static_cast<std::uint32_t>(add32(count, 1)));
}

// colour_cmd_nop: nothing.
TALVEX_ROUTINE(colour_cmd_nop) {
    (void)rdram;
    (void)ctx;
}

// colour_cmd_end: ends the definition file.
TALVEX_ROUTINE(colour_cmd_end) {
    (void)ctx;
    store_u32(rdram, definitions::stop_flag, 1);
}
