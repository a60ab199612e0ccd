// The per-frame step of a text object: its glyph instances laid out as lines
// of text in layout space (x along a line, z from line to line, y in depth,
// all turned by the call's angles), the colour, the timed effects its flags
// select (size pulses, spin wave, blinking, gather and scatter, type-in,
// the ring that turns the cursor glyph to the front), and every glyph's
// position, scale, visibility and rotation. The scene pass draws them.
#include "translated/game/clock.h"
#include "translated/game/routines.h"
#include "translated/game/text_objects.h"

#include "talvex/translated.h"

#include <algorithm>
#include <array>

using namespace talvex;
using namespace korvalis::game;
namespace by_address = korvalis::by_address;

// Everything in a named namespace: the unity build puts this file beside
// others with helpers of the same names.
namespace text_animation {

namespace to = text_objects;
namespace field = text_objects::record;

using Vec = std::array<std::int32_t, 3>;

// What one step of one text object needs: its handle, its record at r, and three 12-byte areas of
// animate's 36-byte guest stack frame. A Step is therefore valid only while that frame lives.
struct Step {
    std::uint8_t* rdram;
    cpu_context* ctx;
    std::uint32_t scratch; // 12 bytes: a vector for vec_rotate_xyz
    std::uint32_t angles;  // 12 bytes: its angles
    std::uint32_t floats;  // 12 bytes: an instance position
    std::int32_t handle;
    std::uint32_t r;

    std::int32_t get(std::uint32_t f) const { return load_s32(rdram, r + f); }
    void put(std::uint32_t f, std::int32_t v) const { store_u32(rdram, r + f, static_cast<std::uint32_t>(v)); }
    // Read from the record at every call, so a flag dropped earlier in the step already counts as
    // clear for the code after it. Effects and glyph layout rely on this.
    std::uint32_t flags() const { return load_u32(rdram, r + field::head) >> to::flag_shift & to::flag_mask; }
    bool has(std::uint32_t flag) const { return (flags() & flag) != 0; }
    void clear_flag(std::uint32_t flag) const { call(rdram, ctx, text_object_modify, handle, 0, flag); }
    std::int32_t glyph(std::int32_t j) const { return load_s16(rdram, r + field::glyphs + 2 * static_cast<std::uint32_t>(j)); }
    std::uint8_t character(std::int32_t j) const { return load_u8(rdram, r + field::text + static_cast<std::uint32_t>(j)); }
    std::int32_t sine(std::int32_t a) const { return call(rdram, ctx, by_address::fixed_sin, a).v0_s32(); }
    std::int32_t cosine(std::int32_t a) const { return call(rdram, ctx, by_address::fixed_cos, a).v0_s32(); }

    // v turned by vec_rotate_xyz with the x, y and z angles given.
    Vec turn(Vec v, const Vec& by) const {
        // The vector and its angles go through guest memory because the routine takes guest
        // addresses; the turned vector is read back from the place of the input.
        for (std::uint32_t k = 0; k < 3; ++k) {
            store_u32(rdram, scratch + 4 * k, static_cast<std::uint32_t>(v[k]));
            store_u32(rdram, angles + 4 * k, static_cast<std::uint32_t>(by[k]));
        }
        call(rdram, ctx, vec_rotate_xyz, scratch, angles);
        for (std::uint32_t k = 0; k < 3; ++k) {
            v[k] = load_s32(rdram, scratch + 4 * k);
        }
        return v;
    }
    // Calls f for characters that have a glyph instance; a negative entry means none. The first
    // argument stays the index in the text, so gaps still count for effects timed by position.
    template <class F>
    void each_glyph(std::int32_t length, F f) const {
        for (std::int32_t j = 0; j < length; ++j) {
            if (const std::int32_t g = glyph(j); g >= 0) {
                f(j, g);
            }
        }
    }
};

Vec add(const Vec& a, const Vec& b) {
    return {add32(a[0], b[0]), add32(a[1], b[1]), add32(a[2], b[2])};
}
std::int32_t sign(std::int32_t v) {
    return v > 0 ? 1 : v < 0 ? -1 : 0;
}
// True for 0 <= d <= limit in one comparison: a negative d, a start time still ahead, becomes a
// huge unsigned number and fails.
bool within(std::int32_t d, std::uint32_t limit) {
    return static_cast<std::uint32_t>(d) <= limit;
}

// The ring's turn toward the cursor glyph: speed and angle words updated;
// the radius and angle for the glyph layout.
struct Ring {
    std::int32_t radius = 0;
    std::int32_t angle = 0;
};

// n must not be 0, since it divides here. Angle and speed live in fixed words, not in the record,
// so ring texts share one turn and it carries over from step to step.
Ring turn_ring(const Step& s, std::int32_t spacing, std::int32_t size, std::int32_t n) {
    std::uint8_t* rdram = s.rdram;
    Ring ring;
    ring.radius = trunc_f32_s32(static_cast<float>(mul32(mul32(spacing, n), size)) / load_f32(rdram, to::ring_radius_divisor));
    // 4096 is a full turn, and the half-slot term aims between slot borders. With n = 8 and cursor
    // 2 this is -256 - 1024 = -1280.
    const std::int32_t target = sub32(-4096 / (2 * n), mul32(s.get(field::cursor), 4096) / n);
    std::int32_t angle = load_s32(rdram, to::ring_angle);
    std::int32_t speed = load_s32(rdram, to::ring_speed);
    std::int32_t e = sub32(target, angle);
    // Brings the error into -2048..2048, so the ring takes the shorter way round.
    while (e > 2048) {
        e -= 4096;
    }
    while (e < -2048) {
        e += 4096;
    }
    if (e >= 4 || e <= -4) {
        // Push of 2 toward the target, then drag of 1, so the speed gains 1 a step: 0 becomes 2,
        // then 1. The exception spares a speed that has just turned round: -1 becomes 1 and stays
        // there.
        speed += 2 * sign(e);
        if (!((speed < 2 && speed > -2) && sign(speed) == sign(e))) {
            speed -= sign(speed);
        }
        // Still moving away from the target costs one more, so a wrong-way speed falls by 4 a
        // step: -10, -8, -7, -6.
        if (sign(e) == -sign(speed)) {
            speed -= sign(speed);
        }
    } else if (speed <= 6 && speed >= -6 && sign(speed) == sign(e)) {
        // Close and slow enough, and moving toward the target or already at rest on it: snap
        // exactly, so the ring doesn't swing around the cursor glyph. The angle may jump by whole
        // turns here, which looks the same.
        speed = 0;
        angle = target;
    } else {
        speed -= sign(speed);
    }
    speed = std::min(20, std::max(-20, speed));
    // At the top speed of 20 the angle moves by the frame time itself. The division truncates, so
    // a speed of 1 over a frame time of 10 moves nothing.
    angle = add32(angle, mul32(speed, load_s32(rdram, clock::frame_time)) / 20);
    store_u32(rdram, to::ring_angle, static_cast<std::uint32_t>(angle));
    store_u32(rdram, to::ring_speed, static_cast<std::uint32_t>(speed));
    ring.angle = angle;
    return ring;
}

// The body of the game routine text_object_animate, kept whole in that routine's order of steps.
void animate(std::uint8_t* rdram, cpu_context* ctx) {
    const std::int32_t handle = static_cast<std::int32_t>(a0(ctx));
    if (handle < 0) {
        return;
    }
    const Vec origin {static_cast<std::int32_t>(a1(ctx)), static_cast<std::int32_t>(a2(ctx)), static_cast<std::int32_t>(a3(ctx))};
    const std::int32_t angle_a = arg_s32(rdram, ctx, 4);
    std::int32_t angle_b = arg_s32(rdram, ctx, 5);
    const std::int32_t angle_c = arg_s32(rdram, ctx, 6);
    const std::int32_t spacing = arg_s32(rdram, ctx, 7);
    const bool centred = arg_u32(rdram, ctx, 11) != 0;
    const std::uint32_t proportional = arg_u32(rdram, ctx, 12);
    const std::int32_t colour = arg_s32(rdram, ctx, 14);

    GuestStackFrame frame(rdram, ctx, 36);
    const Step s {rdram, ctx, frame.data(), frame.data() + 12, frame.data() + 24, handle, field::at(static_cast<std::uint32_t>(handle))};
    const std::int32_t now = load_s32(rdram, clock::now_word);
    const std::int32_t length = s.get(field::length);
    // Taken before the effects run, so a size they store is used for layout from the next step on,
    // while their shifts of point act at once.
    const std::int32_t size = s.get(field::size);
    // B goes in the z place and C in the y place. The values are copied here, so the later change
    // of angle_b by flag 0x20000 turns the glyphs but not the lines.
    const Vec layout_angles {angle_a, angle_c, angle_b};
    const auto rotate = [&](const Vec& v) { return s.turn(v, layout_angles); };
    const auto advance = [&](std::int32_t j) {
        return call(rdram, ctx, char_advance, proportional, static_cast<std::uint32_t>(s.character(j))).v0_s32();
    };

    // 1. Lines.
    std::array<std::int32_t, to::max_separators + 1> line_end {};
    std::uint32_t lines = 0;
    for (std::int32_t j = 0; j < length; ++j) {
        if (s.character(j) != to::line_separator) {
            continue;
        }
        // Checked before storing, which keeps the last array element free for the end of the final
        // line. Nothing in the record has been written yet when this returns.
        if (lines == to::max_separators) {
            call(rdram, ctx, by_address::fatal_report, to::too_many_lines_message);
            return;
        }
        line_end[lines++] = j;
    }
    line_end[lines] = length;
    const auto line_width = [&](std::uint32_t line) {
        std::int32_t width = 0;
        for (std::int32_t j = line == 0 ? 0 : line_end[line - 1] + 1; j < line_end[line]; ++j) {
            width = add32(width, advance(j));
        }
        return width;
    };

    // 2. Colour.
    const bool changed = (load_u32(rdram, s.r + field::head) & to::changed_bit) != 0;
    // A changed string forces the colour out again even if the value is the same. Colour -1
    // selects a render kind instead of a glyph colour.
    if (colour != s.get(field::colour) || changed) {
        s.put(field::colour, colour);
        s.each_glyph(length, [&](std::int32_t, std::int32_t g) {
            if (colour == -1) {
                call(rdram, ctx, instance_set_render_kind, g, 1);
            } else {
                call(rdram, ctx, instance_set_glyph_color, g, colour & 0xFF);
            }
        });
    }

    // 3. Origin.
    for (std::uint32_t k = 0; k < 3; ++k) {
        s.put(field::position + 4 * k, origin[k]);
    }
    Vec line_origin = origin;
    Vec point = origin;
    if (centred) {
        const std::int32_t width = s.has(0x8000) ? 0 : line_width(0);
        // Half the line's width to the left: a glyph advance divides by 7000 in total, this by 14
        // and 1000. Dividing by 14 first rounds differently from the later lines: 27 at size 2000
        // gives 2 here, 3 there. A ring text isn't shifted.
        point = add(point, rotate({neg32(mul32(mul32(width, spacing) / 14, size) / 1000), 0, 0}));
    }

    // 4-5. Visibility and the flags' effects.
    std::int32_t visible = 1;
    std::int32_t seed = 0;
    const std::int32_t base = s.get(field::base_size);
    Ring ring;
    const bool ring_layout = s.has(0x8000) && length > 0; // an empty ring has nothing to turn
    // Flags run from the lowest bit up, so a later one overrides an earlier: blinking can show
    // text that 0x8 has just hidden. Flags 0x80, 0x100 and 0x400 have no case here and act in the
    // glyph loop.
    for (std::uint32_t k = 0; k < 18; ++k) {
        const std::uint32_t flag = 1u << k;
        if (!s.has(flag)) {
            continue;
        }
        switch (flag) {
        case 0x1: {
            const std::int32_t d = sub32(now, s.get(field::size_start));
            if (within(d, 100)) {
                // Half a sine wave over 100 time units: the size is twice the base at 50 and back
                // at the base at 100.
                s.put(field::size, add32(base, mul32(base, s.sine(d * 2048 / 100)) / 4096));
            } else {
                s.clear_flag(flag);
            }
            break;
        }
        case 0x2:
        case 0x4: {
            const std::int32_t d = sub32(now, s.get(field::size_start));
            if (within(d, 100)) {
                const std::int32_t wave = flag == 0x2 ? s.sine(d * 1024 / 100) : s.sine(1024 - d * 1024 / 100);
                s.put(field::size, add32(base, mul32(base, wave) / 8192));
                point[2] = add32(point[2], mul32(s.sine(d * 1024 / 100), 1000) / 4096);
            } else if (flag == 0x2) {
                // Flag 0x2 isn't cleared when its time is up; it holds the text at one and a half
                // times the base size and 1000 further in z.
                s.put(field::size, mul32(base, 3) / 2);
                point[2] = add32(point[2], 1000);
            } else {
                s.clear_flag(flag);
                s.put(field::size, base);
            }
            break;
        }
        case 0x8:
            visible = 0;
            break;
        case 0x10: {
            // The wave passes one character per 150 time units. A glyph turns while its offset 256
            // * j lies in t..t + 512: at t = 256, glyphs 1, 2 and 3 stand at 1024, 3072 and 5120.
            // Each thus makes one full turn in 300 units, ending at the rest angle 1024.
            const std::int32_t t = mul32(sub32(now, s.get(field::spin_start)), 256) / 150;
            bool turning = false;
            s.each_glyph(length, [&](std::int32_t j, std::int32_t g) {
                const std::int32_t o = 256 * j;
                const bool this_turns = t <= o && o <= add32(t, 512);
                turning = turning || this_turns;
                call(rdram, ctx, instance_set_rot_y, g, this_turns ? 1024 + 8 * sub32(o, t) : 1024);
            });
            if (!turning) {
                s.clear_flag(flag);
            } else {
                store_u32(rdram, to::menu_pointer_x, static_cast<std::uint32_t>(add32(point[0], mul32(mul32(spacing, t), size) / 25600)));
            }
            break;
        }
        case 0x20:
        case 0x800: {
            const std::int32_t d = sub32(now, s.get(field::blink_start));
            if (flag == 0x20 && !within(d, 500)) {
                s.clear_flag(flag);
            }
            // Shown for the first 50 units, since (0 - 1) & 1 is 1, hidden for the next 50, and so
            // on.
            visible = (d / 50 - 1) & 1;
            break;
        }
        case 0x200: {
            const std::int32_t d = sub32(now, s.get(field::reveal_start));
            // One character per 75 time units; the flag goes once the whole length is due. The
            // glyph loop then no longer holds characters back in this same step.
            if (mul32(d, 256) / 75 >= mul32(length, 256)) {
                s.clear_flag(flag);
                s.each_glyph(length, [&](std::int32_t, std::int32_t g) { call(rdram, ctx, instance_set_visible, g, 1); });
            }
            break;
        }
        case 0x1000:
        case 0x2000: {
            const std::int32_t d = sub32(now, s.get(field::size_start));
            if (within(d, 100)) {
                const std::int32_t wave = flag == 0x1000 ? s.sine(d * 1024 / 100) : s.sine(1024 - d * 1024 / 100);
                s.put(field::marked_size, add32(base, mul32(base, wave) / 4096));
            } else if (flag == 0x1000) {
                // Like 0x2, flag 0x1000 stays set and holds the marked glyph at twice the base
                // size, until 0x2000 brings it back down.
                s.put(field::marked_size, mul32(2, base));
            } else {
                s.clear_flag(flag);
                s.put(field::marked_size, base);
            }
            break;
        }
        case 0x8000:
            if (ring_layout) {
                ring = turn_ring(s, spacing, size, length);
                // Start point on a circle whose centre lies one radius below the origin in y:
                // angle 0 gives no shift, angle 1024 gives +radius in x and -radius in y.
                point[0] = add32(point[0], mul32(s.sine(ring.angle), ring.radius) / 4096);
                point[1] = sub32(point[1], mul32(sub32(4096, s.cosine(ring.angle)), ring.radius) / 4096);
            }
            break;
        case 0x20000:
            // A full turn every 600 time units: 300 gives 256 * 8 = 2048, and at 600 the mask
            // wraps 4096 to 0.
            angle_b = (mul32(mul32(sub32(now, s.get(field::spin_start)), 256) / 300, 4096) / 512) & 0xFF8;
            break;
        default:
            break;
        }
    }

    // 6.
    const std::uint32_t head = load_u32(rdram, s.r + field::head) & ~to::shown_bit;
    store_u32(rdram, s.r + field::head, head | (visible != 0 ? to::shown_bit : 0));

    // 7. The glyphs.
    const float layout_scale = load_f32(rdram, to::layout_scale);
    const std::int32_t reference = load_s32(rdram, to::reference_glyph_scale());
    std::uint32_t line = 0;
    std::int32_t column = 0;
    for (std::int32_t j = 0; j < length; ++j) {
        // Once set to 0 this stays so for the rest of the text, as later characters are due later
        // still. At 150 units characters 0 to 2 show and 3 onward are hidden.
        if (s.has(0x200) && mul32(sub32(now, s.get(field::reveal_start)), 256) / 75 < mul32(j, 256)) {
            visible = 0;
        }
        // A separator still belongs to the line it ends; the change comes with the character after
        // it.
        if (j > line_end[line]) {
            ++line;
            column = 0;
            if (centred) {
                point = add(line_origin, rotate({neg32(mul32(mul32(line_width(line), spacing), size) / 14000), 0, 0}));
            }
            const Vec step = rotate({0, 0, neg32(mul32(spacing, size) / 800)});
            point = add(point, step);
            line_origin = add(line_origin, step);
        }
        if (const std::int32_t g = s.glyph(j); g >= 0) {
            const bool marked = j == s.get(field::marked);
            std::int32_t shown = visible;
            if (marked && s.has(0x400)) {
                // The marked glyph's own blinking replaces the common visibility, so it can show
                // even where the rest is hidden.
                shown = 1 - ((sub32(now, s.get(field::blink_start)) / 50) & 1);
            }
            std::int32_t scatter = 0;
            if (s.has(0x80)) {
                // Gathering counts down from 50 to 0, scattering below counts up from its start,
                // and both scale the same offsets.
                scatter = sub32(add32(s.get(field::gather_start), 50), now);
                if (scatter < 0) {
                    store_u32(rdram, s.r + field::head, load_u32(rdram, s.r + field::head) & ~(0x80u << to::flag_shift));
                    // The z rotation is held back while 0x80 is set. This value makes the cached
                    // angle differ, so the rotation is applied at the end of this step even if C
                    // never changed.
                    store_u32(rdram, s.r + field::angles + 8, to::angles_never_applied);
                    scatter = 0;
                }
            } else if (s.has(0x100)) {
                scatter = sub32(now, s.get(field::gather_start));
            }
            Vec q = point;
            if (scatter != 0) {
                // The seed starts at 0 in every step, so each glyph keeps its direction from frame
                // to frame. First glyph of a four-character line with scatter 10: x by 10 * (-32 |
                // 3) = -290, y by -10 * 102 = -1020.
                const std::int32_t r = seed + 83;
                seed += 166;
                q[0] = add32(point[0], mul32(scatter, ((column - line_end[line] / 2) * 16) | (r & 15)));
                q[1] = sub32(point[1], mul32(scatter, (seed & 63) | 64));
                q[2] = sub32(point[2], mul32(scatter, sub32(line_origin[1], 1500)) / 1000);
            }
            // From layout space to instance space: x stays, minus z becomes the second coordinate
            // and y the third.
            store_f32(rdram, s.floats, static_cast<float>(q[0]) * 1400.0f / layout_scale);
            store_f32(rdram, s.floats + 4, -(static_cast<float>(q[2]) * 1400.0f / layout_scale));
            store_f32(rdram, s.floats + 8, static_cast<float>(q[1]) * 1400.0f / layout_scale);
            call(rdram, ctx, instance_set_position, g, s.floats);
            std::int32_t scale = mul32(mul32(reference, 4096), size) / 1000;
            if (marked && (s.has(0x1000) || s.has(0x2000))) {
                // Swaps the text's size for the marked size in the product; a size of 0 would
                // divide by zero, so the scale is then left alone.
                scale = size != 0 ? mul32(scale, s.get(field::marked_size)) / size : scale;
            }
            call(rdram, ctx, instance_set_scale, g, static_cast<float>(scale) / 40960.0f);
            call(rdram, ctx, instance_set_visible, g, shown);
        }
        if (ring_layout) {
            if (const std::int32_t g = s.glyph(j); g >= 0) {
                call(rdram, ctx, instance_set_rot_y, g, sub32(1024, ring.angle));
            }
            // The step to the next glyph points halfway between the two glyphs' angles, along the
            // chord. With 8 characters that is 256 past the current angle, and the angle then
            // grows by 512. Character widths play no part in a ring.
            const Vec v = s.turn({mul32(spacing, size) / 1000, 0, 0}, {0, 0, neg32(add32(ring.angle, 2048 / length))});
            point = add(point, rotate(v));
            ring.angle = add32(ring.angle, 4096 / length);
        } else {
            point = add(point, rotate({mul32(mul32(advance(j), spacing), size) / 7000, 0, 0}));
        }
        ++column;
    }

    // 8. Rotations, each applied when its angle changed or the string did.
    const auto cached = [&](std::uint32_t k) { return s.get(field::angles + 4 * k); };
    if (angle_a != cached(0) || changed) {
        s.each_glyph(length, [&](std::int32_t, std::int32_t g) { call(rdram, ctx, instance_set_rot_x, g, add32(angle_a, 2048)); });
        s.put(field::angles, angle_a);
    }
    // Setting this only on a change also preserves the y turns that the spin wave and the ring
    // gave the glyphs earlier in the step.
    if (angle_b != cached(1) || changed) {
        s.each_glyph(length, [&](std::int32_t, std::int32_t g) { call(rdram, ctx, instance_set_rot_y, g, sub32(1024, angle_b)); });
        s.put(field::angles + 4, angle_b);
    }
    if (!s.has(0x80) && (angle_c != cached(2) || changed)) {
        s.each_glyph(length, [&](std::int32_t, std::int32_t g) { call(rdram, ctx, instance_set_rot_z, g, neg32(angle_c) & 0xFFF); });
        s.put(field::angles + 8, angle_c);
    }
    // Last, because the bit must stay set until colour and rotations have been sent to the new
    // glyphs.
    store_u32(rdram, s.r + field::head, load_u32(rdram, s.r + field::head) & ~to::changed_bit);
}

} // namespace text_animation

// text_object_animate(handle, x, y, z, A, B, C, spacing, -, -, -, centred,
// proportional, -, colour): one step of the text object's layout and
// effects.
TALVEX_ROUTINE(text_object_animate) {
    text_animation::animate(rdram, ctx);
}
