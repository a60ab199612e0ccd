// The resampler, middle filter of every physical voice: for a pull of n
// output samples it asks the sample loader for as many input samples as the
// pitch ratio needs (carrying the fractional input position from pull to
// pull) and resamples them with the microcode; a voice started with unity
// pitch copies the loader's samples instead. Start and reset travel on to
// the loader, as does every parameter it does not handle.
#include "audio/synth.h"

#include "translated/game/routines.h"

#include "talvex/arith.h"
#include "talvex/overlays.h"
#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game::audio;
using namespace korvalis::audio;
namespace rs = korvalis::game::audio::resampler;

// resampler_init(resampler, heap): the filter header, the state block, ratio
// 1.0 and everything else cleared.
TALVEX_ROUTINE(resampler_init) {
    const std::uint32_t r = a0(ctx);
    const std::uint32_t heap = a1(ctx);
    call(rdram, ctx, filter_init, r, korvalis::address_of::resampler_pull, korvalis::address_of::alResampleParam, filter_type::resampler);
    store_u32(rdram, r + rs::state, alloc_for_creation(rdram, ctx, heap, 1, rs::state_bytes, "resampler_init", "a resampler's state"));
    store_f32(rdram, r + rs::ratio, 1.0f);
    store_u32(rdram, r + rs::unity, 0);
    store_f32(rdram, r + rs::carry, 0.0f);
    store_u32(rdram, r + rs::first, 1);
    store_u32(rdram, r + rs::event_list, 0);
    store_u32(rdram, r + rs::event_tail, 0);
    store_u32(rdram, r + rs::motion, 0);
}

// alResampleParam(resampler, id, value): ids 1-9 through a nine-entry jump;
// set source, reset, set pitch, unity pitch and start act here (reset and
// start then reach the source with 0); every other id goes to the source
// unchanged. Returns 0.
TALVEX_ROUTINE(alResampleParam) {
    const std::uint32_t r = a0(ctx);
    const std::uint32_t id = a1(ctx);
    const std::uint32_t value = a2(ctx);
    const std::uint32_t source = load_u32(rdram, r + synth_filter::source);
    const auto pass_on = [&](std::uint32_t v) {
        if (source != 0) {
            set_filter_param(rdram, ctx, source, id, v);
        }
    };
    const std::uint32_t entry = id - 1;
    if (entry >= 9) {
        pass_on(value);
        ret_u32(ctx, 0);
        return;
    }
    switch (entry) {
    case parameter_id::set_source - 1:
        store_u32(rdram, r + synth_filter::source, value);
        break;
    case parameter_id::reset - 1:
        store_f32(rdram, r + rs::carry, 0.0f);
        store_u32(rdram, r + rs::first, 1);
        store_u32(rdram, r + rs::motion, 0);
        store_u32(rdram, r + rs::unity, 0);
        pass_on(0);
        break;
    case parameter_id::set_pitch - 1:
        store_u32(rdram, r + rs::ratio, value);
        break;
    case parameter_id::set_unity_pitch - 1:
        store_u32(rdram, r + rs::unity, 1);
        break;
    case parameter_id::start - 1:
        store_u32(rdram, r + rs::motion, 1);
        pass_on(0);
        break;
    case parameter_id::add_source - 1:
    case parameter_id::add_update - 1:
    case parameter_id::set_wave_table - 1:
    case parameter_id::set_output_address - 1:
        pass_on(value);
        break;
    default:
        // The jump table's address is not known to this translation.
        switch_error("alResampleParam", korvalis::address_of::alResampleParam, 0);
    }
    ret_u32(ctx, 0);
}

// resampler_pull(resampler, position, n, time, command pointer): the
// loader's samples arrive at the decoder's output position and leave at the
// caller's position, n of them.
TALVEX_ROUTINE(resampler_pull) {
    const PullArgs p = pull_args(rdram, ctx);
    if (p.n == 0) {
        ret_u32(ctx, p.cmd);
        return;
    }
    const std::uint32_t r = p.filter;
    const std::uint32_t source = load_u32(rdram, r + synth_filter::source);
    GuestStackFrame frame(rdram, ctx, 2);
    const std::uint32_t in = frame.data();
    store_u16(rdram, in, sample_area::decoder_out);
    const std::uint32_t out = load_u16(rdram, p.pos);
    std::uint32_t cmd = p.cmd;

    if (load_u32(rdram, r + rs::unity) != 0) {
        cmd = pull_filter(rdram, ctx, source, in, p.n, p.time, cmd);
        const std::uint32_t from = static_cast<std::uint32_t>(static_cast<std::int32_t>(load_s16(rdram, in)));
        cmd = emit(rdram, cmd, op::move_buffer | (from & 0xFFFFFFu), pair16(out, p.bytes()));
        ret_u32(ctx, cmd);
        return;
    }

    float ratio = load_f32(rdram, r + rs::ratio);
    if (static_cast<double>(ratio) > load_f64(rdram, max_ratio_double)) {
        ratio = load_f32(rdram, max_ratio_float);
    }
    ratio = static_cast<float>(trunc_f32_s32(ratio * 32768.0f)) / 32768.0f;
    store_f32(rdram, r + rs::ratio, ratio);
    const float x = load_f32(rdram, r + rs::carry) + ratio * static_cast<float>(p.n);
    const std::int32_t k = trunc_f32_s32(x);
    store_f32(rdram, r + rs::carry, x - static_cast<float>(k));

    cmd = pull_filter(rdram, ctx, source, in, k, p.time, cmd);
    cmd = emit_set_buffers(rdram, cmd, load_u16(rdram, in), out, p.bytes());
    const std::uint32_t pitch = static_cast<std::uint32_t>(trunc_f32_s32(ratio * 32768.0f));
    const std::uint32_t first = load_u32(rdram, r + rs::first);
    cmd = emit(rdram, cmd, op::resample | ((first & 0xFFu) << 16) | (pitch & 0xFFFFu), physical(load_u32(rdram, r + rs::state)));
    store_u32(rdram, r + rs::first, 0);
    ret_u32(ctx, cmd);
}
