// The effect unit between the auxiliary and the main bus: one circular
// delay line in guest memory and a number of sections read from a parameter
// table chosen by the configured effect type. Each chunk the wet mix of
// every voice, folded to mono, goes into the line; every section reads the
// line at its input and output taps, feeds forward and back, may low-pass
// and pitch-modulate (chorus) its output, writes back into the line and adds
// its output into the result, which replaces both wet buffers.
#include "audio/synth.h"

#include "translated/game/routines.h"

#include "talvex/arith.h"
#include "talvex/guest_memory.h"
#include "talvex/overlays.h"
#include "talvex/translated.h"

#include <cmath>
#include <utility>
#include <vector>

using namespace talvex;
using namespace korvalis::game::audio;
using namespace korvalis::audio;
namespace fx = korvalis::game::audio::fx_unit;
namespace fd = korvalis::game::audio::fx_delay;
namespace lp = korvalis::game::audio::lowpass_state;
namespace rs = korvalis::game::audio::resampler;

namespace {

// DMEM work buffers of a pull (sample-area offsets).
constexpr std::uint32_t work_a = 0;
constexpr std::uint32_t work_b = 320;

std::uint32_t effect_table_for(std::uint8_t* rdram, std::uint32_t config) {
    switch (load_u8(rdram, config + synth_config::effect_type)) {
    case 1:
        return effect_table::type1;
    case 2:
        return effect_table::type2;
    case 3:
        return effect_table::type3;
    case 4:
        return effect_table::type4;
    case 5:
        return effect_table::type5;
    case effect_table::custom_type:
        return load_u32(rdram, config + synth_config::custom_effect);
    default:
        return effect_table::other;
    }
}

// A modulation rate (per mille of a cycle a second, from a table) as the
// sawtooth's advance per sample at `rate` samples a second.
float modulation_step(std::int32_t value, std::int32_t rate) {
    const float per_second = static_cast<float>(value) / 1000.0f;
    return static_cast<float>(static_cast<double>(per_second) * 2.0 / static_cast<double>(rate));
}

// A table's modulation depth as samples: value / divisor of the tap
// distance.
float modulation_depth(std::uint8_t* rdram, std::int32_t value, std::uint32_t divisor, std::uint32_t d) {
    const std::uint32_t distance = load_u32(rdram, d + fd::output_tap) - load_u32(rdram, d + fd::input_tap);
    return static_cast<float>(static_cast<double>(static_cast<float>(value)) / load_f64(rdram, divisor) * static_cast<double>(distance));
}

void lowpass_setup(std::uint8_t* rdram, std::uint32_t f) {
    const std::int32_t c = mul32(load_s16(rdram, f + lp::cutoff), 16384) >> 15;
    store_u16(rdram, f + lp::gain, static_cast<std::uint16_t>(16384 - c));
    store_u32(rdram, f + lp::first, 1);
    for (std::uint32_t k = 0; k < 8; ++k) {
        store_u16(rdram, f + lp::coefficients + 2 * k, 0);
    }
    store_u16(rdram, f + lp::coefficients + 16, static_cast<std::uint16_t>(c));
    const double step = static_cast<double>(c) / 16384.0;
    double x = step;
    for (std::uint32_t k = 9; k < 16; ++k) {
        x = x * step;
        store_u16(rdram, f + lp::coefficients + 2 * k, static_cast<std::uint16_t>(trunc_f64_s32(x * 16384.0)));
    }
}

struct Line {
    std::uint32_t base, end;
};
Line line_of(std::uint8_t* rdram, std::uint32_t f) {
    const std::uint32_t base = load_u32(rdram, f + fx::base);
    return {base, base + 2 * load_u32(rdram, f + fx::length)};
}

// n samples of the line from p: a position below the base is moved up by
// the line's length; q is where they end (past `end` when they wrap).
struct LineSpan {
    Line line;
    std::uint32_t p, q, bytes;
    bool wraps() const { return line.end < q; }
};
LineSpan line_span(std::uint8_t* rdram, std::uint32_t f, std::uint32_t p, std::int32_t n) {
    const Line line = line_of(rdram, f);
    if (p < line.base) {
        p += line.end - line.base;
    }
    const std::uint32_t bytes = 2 * static_cast<std::uint32_t>(n);
    return {line, p, p + bytes, bytes};
}

// fx_save_buffer: n samples of the DMEM buffer into the line at p, in two
// pieces when they pass the line's end.
std::uint32_t save_to_line(std::uint8_t* rdram, std::uint32_t f, std::uint32_t p, std::uint32_t buf, std::int32_t n, std::uint32_t cmd) {
    const LineSpan s = line_span(rdram, f, p, n);
    if (s.wraps()) {
        const std::uint32_t head = (s.line.end - s.p) & ~1u;
        cmd = emit(rdram, cmd, op::set_buffers, pair16(buf, head));
        cmd = emit(rdram, cmd, op::save_buffer, physical(s.p));
        cmd = emit(rdram, cmd, op::set_buffers, pair16(buf + head, (s.q - s.line.end) & 0xFFFEu));
        cmd = emit(rdram, cmd, op::save_buffer, physical(s.line.base));
    } else {
        cmd = emit(rdram, cmd, op::set_buffers, pair16(buf, s.bytes));
        cmd = emit(rdram, cmd, op::save_buffer, physical(s.p));
    }
    return emit(rdram, cmd, op::set_buffers, s.bytes & 0xFFFFu);
}

// fx_load_buffer: n samples of the line at p into the DMEM buffer.
std::uint32_t load_from_line(std::uint8_t* rdram, std::uint32_t f, std::uint32_t p, std::uint32_t buf, std::int32_t n, std::uint32_t cmd) {
    const LineSpan s = line_span(rdram, f, p, n);
    if (s.wraps()) {
        const std::uint32_t head = (s.line.end - s.p) & 0xFFFEu;
        cmd = emit(rdram, cmd, op::set_buffers | (buf & 0xFFFFu), head);
        cmd = emit(rdram, cmd, op::load_buffer, physical(s.p));
        cmd = emit(rdram, cmd, op::set_buffers | ((buf + head) & 0xFFFFu), 2 * ((s.q - s.line.end) >> 1));
        cmd = emit(rdram, cmd, op::load_buffer, physical(s.line.base));
    } else {
        cmd = emit(rdram, cmd, op::set_buffers | (buf & 0xFFFFu), s.bytes & 0xFFFEu);
        cmd = emit(rdram, cmd, op::load_buffer, physical(s.p));
    }
    return emit(rdram, cmd, op::set_buffers, s.bytes & 0xFFFFu);
}

// fx_chorus_modulation: the sawtooth advanced by n samples, folded into a
// triangle between -depth and +depth.
float chorus_modulation(std::uint8_t* rdram, std::uint32_t d, std::int32_t n) {
    float value = load_f32(rdram, d + fd::mod_value) + load_f32(rdram, d + fd::mod_step) * static_cast<float>(n);
    if (static_cast<double>(value) > 2.0) {
        value = static_cast<float>(static_cast<double>(value) - 4.0);
    }
    store_f32(rdram, d + fd::mod_value, value);
    return load_f32(rdram, d + fd::mod_depth) * static_cast<float>(std::fabs(static_cast<double>(value)) - 1.0);
}

// fx_load_output_buffer: the section's output tap into the DMEM buffer;
// a modulated section resamples it from a tap that drifts with the
// modulation.
std::uint32_t load_output(std::uint8_t* rdram, std::uint32_t f, std::uint32_t d, std::uint32_t buf, std::int32_t n, std::uint32_t cmd) {
    const std::uint32_t w = load_u32(rdram, f + fx::write_position);
    const std::uint32_t out_tap = load_u32(rdram, d + fd::output_tap);
    const std::uint32_t r = load_u32(rdram, d + fd::mod_resampler);
    if (r == 0) {
        return load_from_line(rdram, f, w - 2 * out_tap, buf, n, cmd);
    }
    const std::uint32_t distance = out_tap - load_u32(rdram, d + fd::input_tap);
    const float m = chorus_modulation(rdram, d, n);
    const std::int32_t q = trunc_f32_s32(m / static_cast<float>(distance) * 32768.0f);
    const float ratio = static_cast<float>(1.0 - static_cast<double>(static_cast<float>(q) / 32768.0f));
    const float x = load_f32(rdram, r + rs::carry) + ratio * static_cast<float>(n);
    const std::int32_t k = trunc_f32_s32(x);
    store_f32(rdram, r + rs::carry, x - static_cast<float>(k));
    const std::int32_t offset = load_s32(rdram, d + fd::mod_offset);
    const std::uint32_t p = w + 2 * (static_cast<std::uint32_t>(offset) - out_tap);
    const std::uint32_t a = (p & 7u) >> 1;
    cmd = load_from_line(rdram, f, p & ~6u, sample_area::effect_tap, add32(k, static_cast<std::int32_t>(a)), cmd);
    cmd = emit_set_buffers(rdram, cmd, sample_area::effect_tap + 2 * a, buf, 2 * static_cast<std::uint32_t>(n));
    const std::uint32_t first = load_u32(rdram, r + rs::first);
    const std::uint32_t pitch = static_cast<std::uint32_t>(trunc_f32_s32(ratio * 32768.0f));
    cmd = emit(rdram, cmd, op::resample | ((first & 0xFFu) << 16) | (pitch & 0xFFFFu), physical(load_u32(rdram, r + rs::state)));
    store_u32(rdram, r + rs::first, 0);
    store_u32(rdram, d + fd::mod_offset, static_cast<std::uint32_t>(add32(offset, sub32(k, n))));
    return cmd;
}

// fx_filter_buffer: the low-pass run in place over the DMEM buffer.
std::uint32_t filter_buffer(std::uint8_t* rdram, std::uint32_t f, std::uint32_t buf, std::int32_t n, std::uint32_t cmd) {
    cmd = emit_set_buffers(rdram, cmd, buf, buf, 2 * static_cast<std::uint32_t>(n));
    cmd = emit(rdram, cmd, op::load_codebook | 0x20u, physical(f + lp::coefficients));
    const std::uint32_t first = load_u32(rdram, f + lp::first);
    cmd = emit(rdram, cmd, op::pole_filter | ((first & 0xFFu) << 16) | load_u16(rdram, f + lp::gain), physical(load_u32(rdram, f + lp::state)));
    store_u32(rdram, f + lp::first, 0);
    return cmd;
}

std::uint32_t emit_mix(std::uint8_t* rdram, std::uint32_t cmd, std::int16_t gain, std::uint32_t from, std::uint32_t to) {
    return emit(rdram, cmd, op::mix | static_cast<std::uint16_t>(gain), pair16(from, to));
}

std::uint32_t creation_block(
    std::uint8_t* rdram, cpu_context* ctx, std::uint32_t heap, std::uint32_t count, std::uint32_t size, const char* request) {
    return alloc_for_creation(rdram, ctx, heap, count, size, "fx_init", request);
}

} // namespace

// synth_alloc_fx(driver, bus index, config, heap): the effect unit of the
// auxiliary bus, built from the configuration, pulling that bus and added
// to the main bus as its source. v0 the effect unit.
TALVEX_ROUTINE(synth_alloc_fx) {
    const std::uint32_t driver = a0(ctx);
    const std::int16_t index = static_cast<std::int16_t>(a1(ctx));
    const std::uint32_t aux = load_u32(rdram, driver + synth_driver::aux_buses) + static_cast<std::uint32_t>(mul32(bus::aux_size, index));
    const std::uint32_t f = aux + bus::effect_unit;
    call(rdram, ctx, fx_init, f, a2(ctx), a3(ctx));
    call(rdram, ctx, fx_param, f, parameter_id::set_source, aux);
    set_filter_param(rdram, ctx, load_u32(rdram, driver + synth_driver::main_bus), parameter_id::add_source, f);
    ret_u32(ctx, f);
}

// fx_init(effect unit, config, heap): the sections, the cleared delay line,
// the modulation resamplers and the low-pass states from the effect type's
// table. A request the heap cannot meet stops the game.
TALVEX_ROUTINE(fx_init) {
    const std::uint32_t f = a0(ctx);
    const std::uint32_t config = a1(ctx);
    const std::uint32_t heap = a2(ctx);
    call(rdram, ctx, filter_init, f, 0u, korvalis::address_of::fx_param, filter_type::effect);
    store_u32(rdram, f + synth_filter::pull, korvalis::address_of::fx_pull);
    store_u32(rdram, f + fx::param_change, korvalis::address_of::fx_param_handler);

    const std::uint32_t table = effect_table_for(rdram, config);
    const auto word = [&](std::uint32_t j) { return load_s32(rdram, table + 4 * j); };
    const std::uint32_t count = static_cast<std::uint32_t>(word(0)) & 0xFFu;
    const std::uint32_t length = static_cast<std::uint32_t>(word(1));
    store_u8(rdram, f + fx::section_count, static_cast<std::uint8_t>(count));
    store_u32(rdram, f + fx::length, length);
    const std::uint32_t sections = creation_block(rdram, ctx, heap, count, fd::size, "the effect's sections");
    store_u32(rdram, f + fx::sections, sections);
    const std::uint32_t base = creation_block(rdram, ctx, heap, length, 2, "the effect's delay line");
    store_u32(rdram, f + fx::base, base);
    store_u32(rdram, f + fx::write_position, base);
    const std::vector<std::uint8_t> zeros(2 * static_cast<std::size_t>(length), 0);
    copy_to_guest(rdram, base, zeros.data(), zeros.size());

    const std::int32_t rate = load_s32(rdram, config + synth_config::output_rate);
    std::uint32_t j = effect_table::header_words;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t d = sections + fd::size * i;
        store_u32(rdram, d + fd::input_tap, static_cast<std::uint32_t>(word(j)));
        store_u32(rdram, d + fd::output_tap, static_cast<std::uint32_t>(word(j + 1)));
        store_u16(rdram, d + fd::feedback, static_cast<std::uint16_t>(word(j + 2)));
        store_u16(rdram, d + fd::feed_forward, static_cast<std::uint16_t>(word(j + 3)));
        store_u16(rdram, d + fd::gain, static_cast<std::uint16_t>(word(j + 4)));
        if (word(j + 5) != 0) {
            store_f32(rdram, d + fd::mod_step, modulation_step(word(j + 5), rate));
            store_f32(rdram, d + fd::mod_depth, modulation_depth(rdram, word(j + 6), depth_divisor_init, d));
            store_f32(rdram, d + fd::mod_value, 1.0f);
            store_u32(rdram, d + fd::mod_offset, 0);
            const std::uint32_t r = creation_block(rdram, ctx, heap, 1, rs::size, "a section's modulation resampler");
            store_u32(rdram, d + fd::mod_resampler, r);
            store_u32(rdram, r + rs::state, creation_block(rdram, ctx, heap, 1, rs::state_bytes, "a modulation resampler's state"));
            store_f32(rdram, r + rs::carry, 0.0f);
            store_u32(rdram, r + rs::first, 1);
        } else {
            store_u32(rdram, d + fd::mod_resampler, 0);
        }
        j += 7;
        if (word(j) != 0) {
            const std::uint32_t filter = creation_block(rdram, ctx, heap, 1, lp::size, "a section's low-pass");
            store_u32(rdram, d + fd::lowpass, filter);
            store_u32(rdram, filter + lp::state, creation_block(rdram, ctx, heap, 1, lp::state_bytes, "a low-pass state"));
            store_u16(rdram, filter + lp::cutoff, static_cast<std::uint16_t>(word(j)));
            call(rdram, ctx, lowpass_init, filter);
        } else {
            store_u32(rdram, d + fd::lowpass, 0);
        }
        j += 1;
    }
}

// lowpass_init(low-pass): gain and the pole filter's coefficient rows from
// the cutoff: row A zero, row B the one-pole impulse response f^1 ... f^8
// in 2.14 (f = cutoff / 32768).
TALVEX_ROUTINE(lowpass_init) {
    lowpass_setup(rdram, a0(ctx));
}

// fx_param(effect unit, id, value): only set source. Returns 0.
TALVEX_ROUTINE(fx_param) {
    if (a1(ctx) == parameter_id::set_source) {
        store_u32(rdram, a0(ctx) + synth_filter::source, a2(ctx));
    }
    ret_u32(ctx, 0);
}

// fx_param_handler(effect unit, parameter number, value pointer): one field
// of section (number - 2) / 8, field (number - 2) AND 7. The section index
// is not checked (nothing in the game calls this). Returns 0.
TALVEX_ROUTINE(fx_param_handler) {
    const std::uint32_t f = a0(ctx);
    const std::int32_t id = static_cast<std::int32_t>(a1(ctx));
    const std::int32_t v = load_s32(rdram, a2(ctx));
    const std::int32_t index = div_s32(sub32(id, 2), 8).quotient;
    const std::uint32_t d = load_u32(rdram, f + fx::sections) + static_cast<std::uint32_t>(mul32(index, static_cast<std::int32_t>(fd::size)));
    switch (static_cast<std::uint32_t>(sub32(id, 2)) & 7u) {
    case 0:
        store_u32(rdram, d + fd::input_tap, static_cast<std::uint32_t>(v) & ~7u);
        break;
    case 1:
        store_u32(rdram, d + fd::output_tap, static_cast<std::uint32_t>(v) & ~7u);
        break;
    case 2:
        store_u16(rdram, d + fd::feedback, static_cast<std::uint16_t>(v));
        break;
    case 3:
        store_u16(rdram, d + fd::feed_forward, static_cast<std::uint16_t>(v));
        break;
    case 4:
        store_u16(rdram, d + fd::gain, static_cast<std::uint16_t>(v));
        break;
    case 5:
        store_f32(rdram, d + fd::mod_step, modulation_step(v, load_s32(rdram, installed_driver(rdram) + synth_driver::output_rate)));
        break;
    case 6:
        store_f32(rdram, d + fd::mod_depth, modulation_depth(rdram, v, depth_divisor_change, d));
        break;
    default:
        if (const std::uint32_t filter = load_u32(rdram, d + fd::lowpass); filter != 0) {
            store_u16(rdram, filter + lp::cutoff, static_cast<std::uint16_t>(v));
            call(rdram, ctx, lowpass_init, filter);
        }
        break;
    }
    ret_u32(ctx, 0);
}

// fx_pull(effect unit, position, n, time, command pointer): the auxiliary
// bus pulled, its wet mix folded to mono into the line, every section run,
// the result left in both wet buffers.
TALVEX_ROUTINE(fx_pull) {
    const PullArgs args = pull_args(rdram, ctx);
    const std::uint32_t f = args.filter;
    const std::int32_t n = args.n;
    const std::uint32_t bytes = args.bytes();
    std::uint32_t cmd = pull_filter(rdram, ctx, load_u32(rdram, f + synth_filter::source), args.pos, n, args.time, args.cmd);
    cmd = emit(rdram, cmd, op::set_buffers, bytes & 0xFFFFu);
    cmd = emit(rdram, cmd, op::mix | 0xDA83u, pair16(sample_area::aux_left, sample_area::aux_left));
    cmd = emit(rdram, cmd, op::mix | 0x5A82u, pair16(sample_area::aux_right, sample_area::aux_left));
    const std::uint32_t w = load_u32(rdram, f + fx::write_position);
    cmd = save_to_line(rdram, f, w, sample_area::aux_left, n, cmd);
    cmd = emit_clear(rdram, cmd, sample_area::aux_right, bytes);

    std::uint32_t b1 = work_a;
    std::uint32_t b2 = work_b;
    std::uint32_t remembered = 0;
    const std::uint32_t sections = load_u32(rdram, f + fx::sections);
    const std::uint32_t count = load_u8(rdram, f + fx::section_count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t d = sections + fd::size * i;
        const std::uint32_t in = w - 2 * load_u32(rdram, d + fd::input_tap);
        const std::uint32_t out = w - 2 * load_u32(rdram, d + fd::output_tap);
        const std::int16_t feed_forward = load_s16(rdram, d + fd::feed_forward);
        const std::int16_t feedback = load_s16(rdram, d + fd::feedback);
        const std::int16_t gain = load_s16(rdram, d + fd::gain);
        const std::uint32_t filter = load_u32(rdram, d + fd::lowpass);
        const bool modulated = load_u32(rdram, d + fd::mod_resampler) != 0;
        if (in == remembered) {
            std::swap(b1, b2);
        } else {
            cmd = load_from_line(rdram, f, in, b1, n, cmd);
        }
        cmd = load_output(rdram, f, d, b2, n, cmd);
        if (feed_forward != 0) {
            cmd = emit_mix(rdram, cmd, feed_forward, b1, b2);
            if (!modulated && filter == 0) {
                cmd = save_to_line(rdram, f, out, b2, n, cmd);
            }
        }
        if (feedback != 0) {
            cmd = emit_mix(rdram, cmd, feedback, b2, b1);
            cmd = save_to_line(rdram, f, in, b1, n, cmd);
        }
        if (filter != 0) {
            cmd = filter_buffer(rdram, filter, b2, n, cmd);
        }
        if (!modulated) {
            cmd = save_to_line(rdram, f, out, b2, n, cmd);
        }
        if (gain != 0) {
            cmd = emit_mix(rdram, cmd, gain, b2, sample_area::aux_right);
        }
        // Plus, not minus: this meets the next section's input only when
        // both taps are 0.
        remembered = w + 2 * load_u32(rdram, d + fd::output_tap);
    }

    std::uint32_t next = w + bytes;
    const Line line = line_of(rdram, f);
    if (line.end < next) {
        next -= line.end - line.base;
    }
    store_u32(rdram, f + fx::write_position, next);
    cmd = emit_move(rdram, cmd, sample_area::aux_right, sample_area::aux_left, bytes);
    ret_u32(ctx, cmd);
}

// fx_chorus_modulation(section, n): the modulation after n more samples, in
// f0.
TALVEX_ROUTINE(fx_chorus_modulation) {
    ret_f32(ctx, chorus_modulation(rdram, a0(ctx), static_cast<std::int32_t>(a1(ctx))));
}

// fx_filter_buffer(low-pass, buffer, n, command pointer).
TALVEX_ROUTINE(fx_filter_buffer) {
    ret_u32(ctx, filter_buffer(rdram, a0(ctx), a1(ctx), static_cast<std::int32_t>(a2(ctx)), a3(ctx)));
}

// fx_save_buffer(effect unit, line position, buffer, n, command pointer).
TALVEX_ROUTINE(fx_save_buffer) {
    ret_u32(ctx, save_to_line(rdram, a0(ctx), a1(ctx), a2(ctx), static_cast<std::int32_t>(a3(ctx)), arg_u32(rdram, ctx, 4)));
}

// fx_load_buffer(effect unit, line position, buffer, n, command pointer).
TALVEX_ROUTINE(fx_load_buffer) {
    ret_u32(ctx, load_from_line(rdram, a0(ctx), a1(ctx), a2(ctx), static_cast<std::int32_t>(a3(ctx)), arg_u32(rdram, ctx, 4)));
}

// fx_load_output_buffer(effect unit, section, buffer, n, command pointer).
TALVEX_ROUTINE(fx_load_output_buffer) {
    ret_u32(ctx, load_output(rdram, a0(ctx), a1(ctx), a2(ctx), static_cast<std::int32_t>(a3(ctx)), arg_u32(rdram, ctx, 4)));
}
