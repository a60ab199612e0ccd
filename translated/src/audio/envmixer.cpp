// The envelope mixer, last filter of every physical voice and the one its
// parameter events are queued on. A pull walks the queue in time order:
// the samples before an event are pulled from the resampler and mixed into
// the dry and wet buses with ramping left and right volumes, then the event
// is applied (start, stop, volume, pan, effect send, pitch ...). The ramp
// factors are computed so that a ramp reaches its target after its length;
// an interrupted ramp's volumes are estimated from how far it ran.
//
// An event whose time lies before the position the pull has reached (never
// made by frames of whole 16-sample steps) applies at that position.
#include "audio/envmixer.h"
#include "audio/synth.h"

#include "translated/game/routines.h"

#include "talvex/arith.h"
#include "talvex/overlays.h"
#include "talvex/translated.h"

#include <algorithm>

#include <cmath>

using namespace talvex;
using namespace korvalis::game::audio;
using namespace korvalis::audio;
namespace em = korvalis::game::audio::envelope_mixer;

namespace {

// b^i by square-and-multiply from the lowest bit (one product per bit, in
// this order), for i >= 1.
template <class T>
T power(T b, std::uint32_t i) {
    T r = 1;
    for (;;) {
        if ((i & 1u) != 0) {
            r = r * b;
        }
        i >>= 1;
        if (i == 0) {
            return r;
        }
        b = b * b;
    }
}

} // namespace

namespace korvalis::audio {

double split_double(double v, std::int32_t& exponent) {
    exponent = 0;
    // Zero, the infinities and NaN come back as they are with exponent 0, as
    // frexp gives them: halving an infinity never brings it below 1.
    if (v == 0.0 || !std::isfinite(v)) {
        return v;
    }
    double w = v < 0.0 ? -v : v;
    while (w >= 1.0) {
        w = w * 0.5;
        exponent += 1;
    }
    while (w < 0.5) {
        w = w + w;
        exponent -= 1;
    }
    return v > 0.0 ? w : -w;
}

std::int16_t ramp_rate(std::uint8_t* rdram, double volume, double target, std::int32_t count, std::uint32_t fraction) {
    if (count == 0) {
        const bool rising = target >= volume;
        store_u16(rdram, fraction, rising ? 0xFFFFu : 0u);
        return rising ? 0x7FFF : 0;
    }
    if (target < 1.0) {
        target = 1.0;
    }
    if (!(volume > 0.0)) {
        volume = 1.0;
    }
    const double a = target / volume;
    std::uint32_t i = static_cast<std::uint32_t>(trunc_f64_s32((1.0 / static_cast<double>(count)) * 1073741824.0));
    std::int32_t x = 0;
    const double m = split_double(a, x);
    const std::int32_t j = trunc_f64_s32(m * 16.0);
    const double log2_a = load_f64(rdram, ramp_log_table + 8u * static_cast<std::uint32_t>(j - 8)) + static_cast<double>(x);
    double r = 1.0;
    if (i != 0) {
        r = power(log2_a * load_f64(rdram, ramp_log_scale) / 1073741824.0 + 1.0, i);
    }
    r = r * r;
    r = r * r;
    r = r * r;
    const std::int16_t result = static_cast<std::int16_t>(trunc_f64_s32(r));
    const double rest = r - static_cast<double>(static_cast<float>(result));
    store_u16(rdram, fraction, static_cast<std::uint16_t>(trunc_f64_s32(load_f64(rdram, ramp_fraction_scale) * rest)));
    return result;
}

float ramped_volume(float volume, std::int32_t elapsed, std::int16_t rate, std::uint16_t fraction) {
    const std::uint32_t k = static_cast<std::uint32_t>(elapsed >> 3);
    if (k == 0) {
        return volume;
    }
    const float f = (static_cast<float>(sll32(rate, 16)) + static_cast<float>(fraction)) / 65536.0f;
    return volume * power(f, k);
}

} // namespace korvalis::audio

namespace {

std::int16_t field16(std::uint8_t* rdram, std::uint32_t e, std::uint32_t offset) {
    return load_s16(rdram, e + offset);
}
void set16(std::uint8_t* rdram, std::uint32_t e, std::uint32_t offset, std::int32_t value) {
    store_u16(rdram, e + offset, static_cast<std::uint16_t>(value));
}

std::int16_t pan_gain(std::uint8_t* rdram, std::int32_t index) {
    return load_s16(rdram, pan_gain_table + 2u * static_cast<std::uint32_t>(index));
}

// (a x b) >> 15 with a 32-bit product.
std::int32_t scale15(std::int32_t a, std::int32_t b) {
    return mul32(a, b) >> 15;
}

// The mixer's own parameter handler.
void own_param(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t e, std::uint32_t id, std::uint32_t value) {
    call(rdram, ctx, envmixer_param, e, id, value);
}

// Current volumes of a ramp cut short: the estimate of where it got to, or
// its targets for the mixer's volume and pan when it has run its length.
// A volume of 0 is kept at 1, so a later ramp can grow from it.
void settle_volumes(std::uint8_t* rdram, std::uint32_t e) {
    const std::int32_t elapsed = load_s32(rdram, e + em::elapsed);
    const std::int32_t length = load_s32(rdram, e + em::ramp_length);
    if (elapsed < length) {
        set16(rdram, e, em::left_volume,
            trunc_f32_s32(ramped_volume(static_cast<float>(field16(rdram, e, em::left_volume)), elapsed, field16(rdram, e, em::left_rate),
                load_u16(rdram, e + em::left_fraction))));
        set16(rdram, e, em::right_volume,
            trunc_f32_s32(ramped_volume(static_cast<float>(field16(rdram, e, em::right_volume)), elapsed, field16(rdram, e, em::right_rate),
                load_u16(rdram, e + em::right_fraction))));
    } else {
        const std::int32_t volume = field16(rdram, e, em::volume);
        const std::int32_t pan = field16(rdram, e, em::pan);
        set16(rdram, e, em::left_target, scale15(volume, pan_gain(rdram, pan)));
        set16(rdram, e, em::right_target, scale15(volume, pan_gain(rdram, pan_positions - 1 - pan)));
        store_u32(rdram, e + em::elapsed, static_cast<std::uint32_t>(length));
        set16(rdram, e, em::left_volume, field16(rdram, e, em::left_target));
        set16(rdram, e, em::right_volume, field16(rdram, e, em::right_target));
    }
    for (const std::uint32_t side : {em::left_volume, em::right_volume}) {
        if (field16(rdram, e, side) == 0) {
            set16(rdram, e, side, 1);
        }
    }
}

// The dry and wet gains of effect mix `mix`; a mix beyond the gain table
// (the driver's effect sends run to 255) is held at its last entry.
void set_effect_mix(std::uint8_t* rdram, std::uint32_t e, std::int32_t mix) {
    mix = std::clamp(mix, 0, pan_positions - 1);
    set16(rdram, e, em::dry_gain, pan_gain(rdram, mix));
    set16(rdram, e, em::wet_gain, pan_gain(rdram, pan_positions - 1 - mix));
}

} // namespace

namespace korvalis::audio {

std::uint32_t mix_run(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t e, std::uint32_t in, std::uint16_t& out, std::int32_t k,
    std::int32_t time, std::uint32_t cmd) {
    if (load_u32(rdram, e + em::motion) != 1 || k == 0) {
        return cmd;
    }
    cmd = pull_filter(rdram, ctx, load_u32(rdram, e + synth_filter::source), in, k, time, cmd);
    const std::uint32_t o = out;
    cmd = emit_set_buffers(rdram, cmd, load_u16(rdram, in), o + sample_area::main_left, 2 * static_cast<std::uint32_t>(k));
    cmd = emit(rdram, cmd, op::set_buffers | 0x080000u | ((o + sample_area::main_right) & 0xFFFFu),
        pair16(o + sample_area::aux_left, o + sample_area::aux_right));
    std::uint32_t mix = op::envelope_mix | 0x080000u; // aux
    if (load_u32(rdram, e + em::first) != 0) {
        store_u32(rdram, e + em::first, 0);
        const std::int32_t volume = field16(rdram, e, em::volume);
        const std::int32_t pan = field16(rdram, e, em::pan);
        const std::int32_t length = load_s32(rdram, e + em::ramp_length);
        set16(rdram, e, em::left_target, scale15(volume, pan_gain(rdram, pan)));
        set16(rdram, e, em::left_rate,
            ramp_rate(rdram, field16(rdram, e, em::left_volume), field16(rdram, e, em::left_target), length, e + em::left_fraction));
        set16(rdram, e, em::right_target, scale15(volume, pan_gain(rdram, pan_positions - 1 - pan)));
        set16(rdram, e, em::right_rate,
            ramp_rate(rdram, field16(rdram, e, em::right_volume), field16(rdram, e, em::right_target), length, e + em::right_fraction));
        const auto u16 = [&](std::uint32_t offset) { return std::uint32_t {load_u16(rdram, e + offset)}; };
        cmd = emit(rdram, cmd, op::set_volume | 0x060000u | u16(em::left_volume), 0);
        cmd = emit(rdram, cmd, op::set_volume | 0x040000u | u16(em::right_volume), 0);
        cmd = emit(rdram, cmd, op::set_volume | 0x020000u | u16(em::left_target), (u16(em::left_rate) << 16) | u16(em::left_fraction));
        cmd = emit(rdram, cmd, op::set_volume | u16(em::right_target), (u16(em::right_rate) << 16) | u16(em::right_fraction));
        cmd = emit(rdram, cmd, op::set_volume | 0x080000u | u16(em::dry_gain), u16(em::wet_gain));
        mix |= 0x010000u; // init
    }
    cmd = emit(rdram, cmd, mix, physical(load_u32(rdram, e + em::state)));
    store_u16(rdram, in, static_cast<std::uint16_t>(load_u16(rdram, in) + 2 * k));
    store_u32(rdram, e + em::elapsed, static_cast<std::uint32_t>(add32(load_s32(rdram, e + em::elapsed), k)));
    return cmd;
}

} // namespace korvalis::audio

// envmixer_init(mixer, heap): the filter header, the state block, unit
// volumes and rates, no gain, stopped.
TALVEX_ROUTINE(envmixer_init) {
    const std::uint32_t e = a0(ctx);
    const std::uint32_t heap = a1(ctx);
    call(rdram, ctx, filter_init, e, korvalis::address_of::envmixer_pull, korvalis::address_of::envmixer_param,
        filter_type::envelope_mixer);
    store_u32(
        rdram, e + em::state, alloc_for_creation(rdram, ctx, heap, 1, em::state_bytes, "envmixer_init", "an envelope mixer's state"));
    store_u32(rdram, e + em::first, 1);
    store_u32(rdram, e + em::motion, 0);
    for (const std::uint32_t one : {em::volume, em::left_target, em::right_target, em::left_volume, em::right_volume, em::left_rate,
             em::right_rate}) {
        set16(rdram, e, one, 1);
    }
    for (const std::uint32_t zero : {em::dry_gain, em::wet_gain, em::left_fraction, em::right_fraction, em::pan}) {
        set16(rdram, e, zero, 0);
    }
    for (const std::uint32_t zero : {em::elapsed, em::ramp_length, em::event_list, em::event_tail, em::sources}) {
        store_u32(rdram, e + zero, 0);
    }
}

// envmixer_param(mixer, id, value): add update queues the event at the
// tail; reset and start change the mixer's motion and go on to the source;
// set source is kept; anything else goes to the source. Returns 0.
TALVEX_ROUTINE(envmixer_param) {
    const std::uint32_t e = a0(ctx);
    const std::uint32_t id = a1(ctx);
    const std::uint32_t value = a2(ctx);
    const std::uint32_t source = load_u32(rdram, e + synth_filter::source);
    switch (id) {
    case parameter_id::add_update:
        if (const std::uint32_t tail = load_u32(rdram, e + em::event_tail); tail != 0) {
            store_u32(rdram, tail + param_event::next, value);
        } else {
            store_u32(rdram, e + em::event_list, value);
        }
        store_u32(rdram, e + em::event_tail, value);
        ret_u32(ctx, 0);
        return;
    case parameter_id::set_source:
        store_u32(rdram, e + synth_filter::source, value);
        ret_u32(ctx, 0);
        return;
    case parameter_id::reset:
        store_u32(rdram, e + em::first, 1);
        store_u32(rdram, e + em::motion, 0);
        set16(rdram, e, em::volume, 1);
        break;
    case parameter_id::start:
        store_u32(rdram, e + em::motion, 1);
        break;
    default:
        break;
    }
    if (source != 0) {
        set_filter_param(rdram, ctx, source, id, value);
    }
    ret_u32(ctx, 0);
}

// envmixer_pull(mixer, position, n, time, command pointer): the events due
// within the n samples applied at their times, the samples between them
// mixed; the position argument is not used.
TALVEX_ROUTINE(envmixer_pull) {
    const PullArgs p = pull_args(rdram, ctx);
    const std::uint32_t e = p.filter;
    std::int32_t n = p.n;
    std::uint32_t cmd = p.cmd;
    GuestStackFrame frame(rdram, ctx, 2);
    const std::uint32_t in = frame.data();
    store_u16(rdram, in, 0);
    std::uint16_t out = 0;
    std::int32_t t = p.time;

    for (std::uint32_t ev; (ev = load_u32(rdram, e + em::event_list)) != 0;) {
        const std::int32_t last = t;
        t = load_s32(rdram, ev + param_event::time);
        std::int32_t k = sub32(t, last);
        if (k > n) {
            break;
        }
        if (k < 0) {
            k = 0;
            t = last;
        }
        const std::uint16_t type = load_u16(rdram, ev + param_event::type);
        const std::uint32_t value = load_u32(rdram, ev + param_event::value);
        switch (type) {
        case parameter_id::free_voice:
            store_u32(rdram, value + physical_voice::steal_offset, 0);
            call(rdram, ctx, pvoice_free, installed_driver(rdram), value);
            break;
        case parameter_id::set_volume:
        case parameter_id::set_pan:
        case parameter_id::set_effect_amount: {
            cmd = mix_run(rdram, ctx, e, in, out, k, p.time, cmd);
            settle_volumes(rdram, e);
            const std::int32_t d = static_cast<std::int32_t>(value);
            if (type == parameter_id::set_pan) {
                set16(rdram, e, em::pan, d);
            } else if (type == parameter_id::set_volume) {
                store_u32(rdram, e + em::elapsed, 0);
                set16(rdram, e, em::volume, scale15(d, d));
                store_u32(rdram, e + em::ramp_length, load_u32(rdram, ev + param_event::ramp_length));
            } else {
                set_effect_mix(rdram, e, d);
            }
            store_u32(rdram, e + em::first, 1);
            break;
        }
        case parameter_id::start_voice_with_parameters: {
            if (load_u16(rdram, ev + param_event::unity) != 0) {
                own_param(rdram, ctx, e, parameter_id::set_unity_pitch, 0);
            }
            own_param(rdram, ctx, e, parameter_id::set_wave_table, load_u32(rdram, ev + param_event::wave_table));
            own_param(rdram, ctx, e, parameter_id::start, 0);
            store_u32(rdram, e + em::first, 1);
            store_u32(rdram, e + em::elapsed, 0);
            const std::uint32_t fade = load_u32(rdram, ev + param_event::fade_length);
            store_u32(rdram, e + em::ramp_length, fade);
            const std::int32_t v = load_s16(rdram, ev + param_event::volume);
            const std::int32_t volume = scale15(v, v);
            set16(rdram, e, em::volume, volume);
            const std::int32_t pan = load_u8(rdram, ev + param_event::pan);
            set16(rdram, e, em::pan, pan);
            set_effect_mix(rdram, e, load_u8(rdram, ev + param_event::effect_mix));
            if (fade != 0) {
                set16(rdram, e, em::left_volume, 1);
                set16(rdram, e, em::right_volume, 1);
            } else {
                set16(rdram, e, em::left_volume, scale15(pan_gain(rdram, pan), volume));
                set16(rdram, e, em::right_volume, scale15(pan_gain(rdram, pan_positions - 1 - pan), volume));
            }
            if (const std::uint32_t source = load_u32(rdram, e + synth_filter::source); source != 0) {
                set_filter_param(rdram, ctx, source, parameter_id::set_pitch, value);
            }
            break;
        }
        case parameter_id::start_voice:
            if (load_u16(rdram, ev + param_event::unity) != 0) {
                own_param(rdram, ctx, e, parameter_id::set_unity_pitch, 0);
            }
            own_param(rdram, ctx, e, parameter_id::set_wave_table, value);
            own_param(rdram, ctx, e, parameter_id::start, 0);
            break;
        case parameter_id::stop_voice:
            cmd = mix_run(rdram, ctx, e, in, out, k, p.time, cmd);
            own_param(rdram, ctx, e, parameter_id::reset, 0);
            break;
        default:
            cmd = mix_run(rdram, ctx, e, in, out, k, p.time, cmd);
            own_param(rdram, ctx, e, type, value);
            break;
        }
        out = static_cast<std::uint16_t>(out + 2 * k);
        n -= k;
        const std::uint32_t next = load_u32(rdram, ev + param_event::next);
        store_u32(rdram, e + em::event_list, next);
        if (next == 0) {
            store_u32(rdram, e + em::event_tail, 0);
        }
        call(rdram, ctx, param_free, ev);
    }
    cmd = mix_run(rdram, ctx, e, in, out, n, p.time, cmd);
    if (load_s32(rdram, e + em::elapsed) > load_s32(rdram, e + em::ramp_length)) {
        store_u32(rdram, e + em::elapsed, load_u32(rdram, e + em::ramp_length));
    }
    ret_u32(ctx, cmd);
}

// envmixer_pull_subframe(mixer, input position, output offset, n, time,
// command pointer): one run of n samples pulled and mixed (positions are
// 16-bit words in guest memory; the output offset is not moved).
TALVEX_ROUTINE(envmixer_pull_subframe) {
    std::uint16_t out = load_u16(rdram, a2(ctx));
    ret_u32(ctx, mix_run(rdram, ctx, a0(ctx), a1(ctx), out, static_cast<std::int32_t>(a3(ctx)), arg_s32(rdram, ctx, 4), arg_u32(rdram, ctx, 5)));
}

// envmixer_get_rate(volume f12 (f64), target f14 (f64), count a2, fraction
// pointer a3): the 16.16 ramp factor's high half in v0, its fraction stored.
TALVEX_ROUTINE(envmixer_get_rate) {
    ret_s32(ctx, ramp_rate(rdram, ctx->f[12].d, ctx->f[14].d, static_cast<std::int32_t>(a2(ctx)), a3(ctx)));
}

// envmixer_get_volume(volume f12 (f32), samples a1, rate a2, fraction a3):
// the volume after the ramp ran that long, in f0.
TALVEX_ROUTINE(envmixer_get_volume) {
    (void)rdram;
    ret_f32(ctx, ramped_volume(f12(ctx), static_cast<std::int32_t>(a1(ctx)), static_cast<std::int16_t>(a2(ctx)),
                     static_cast<std::uint16_t>(a3(ctx))));
}

// synth_frexp(value f12 (f64), exponent pointer a2): the mantissa in
// [0.5, 1) with the value's sign in f0, the exponent stored.
TALVEX_ROUTINE(synth_frexp) {
    std::int32_t exponent = 0;
    ret_f64(ctx, split_double(ctx->f[12].d, exponent));
    store_u32(rdram, a2(ctx), static_cast<std::uint32_t>(exponent));
}

// synth_ldexp(value f12 (f64), exponent a2): value x 2^exponent for an
// exponent of 0 to 30, in f0. Nothing calls it.
TALVEX_ROUTINE(synth_ldexp) {
    (void)rdram;
    const std::uint32_t x = a2(ctx);
    const double v = ctx->f[12].d;
    ret_f64(ctx, x != 0 ? v * static_cast<double>(sll32(1, x)) : v);
}
