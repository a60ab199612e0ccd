// The filters above the physical voices: the auxiliary bus (clears the wet
// buffers and pulls every voice's envelope mixer into them), the main bus
// (clears the dry buffers, pulls its source, the effect unit or the
// auxiliary bus, and adds the wet buffers in at unity gain) and the output
// filter (interleaves the dry buffers and saves them to the output).
#include "audio/synth.h"

#include "translated/game/routines.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game::audio;
using namespace korvalis::audio;

namespace {

constexpr std::uint32_t unity_gain = 0x7FFF;

void bus_init(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t pull, std::uint32_t param, std::uint32_t type) {
    const std::uint32_t b = a0(ctx);
    const std::uint32_t sources = a1(ctx);
    const std::uint32_t capacity = a2(ctx);
    call(rdram, ctx, filter_init, b, pull, param, type);
    store_u32(rdram, b + bus::source_count, 0);
    store_u32(rdram, b + bus::source_capacity, capacity);
    store_u32(rdram, b + bus::sources, sources);
}

// Add source appends to the source array (its capacity is not checked);
// every other id is ignored.
void bus_param(std::uint8_t* rdram, cpu_context* ctx) {
    const std::uint32_t b = a0(ctx);
    if (a1(ctx) == parameter_id::add_source) {
        const std::uint32_t count = load_u32(rdram, b + bus::source_count);
        store_u32(rdram, load_u32(rdram, b + bus::sources) + 4 * count, a2(ctx));
        store_u32(rdram, b + bus::source_count, count + 1);
    }
    ret_u32(ctx, 0);
}

// Pulls every source of the bus in order; `after_each` appends to the list
// after each one.
template <class After>
std::uint32_t pull_sources(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t b, std::uint32_t pos, std::int32_t n, std::int32_t time,
    std::uint32_t cmd, After after_each) {
    const std::uint32_t sources = load_u32(rdram, b + bus::sources);
    for (std::uint32_t i = 0; i < load_u32(rdram, b + bus::source_count); ++i) {
        cmd = pull_filter(rdram, ctx, load_u32(rdram, sources + 4 * i), pos, n, time, cmd);
        cmd = after_each(cmd);
    }
    return cmd;
}

} // namespace

// main_bus_init(bus, source array, capacity).
TALVEX_ROUTINE(main_bus_init) {
    bus_init(rdram, ctx, korvalis::address_of::main_bus_pull, korvalis::address_of::main_bus_param, filter_type::main_bus);
}

// aux_bus_init(bus, source array, capacity).
TALVEX_ROUTINE(aux_bus_init) {
    bus_init(rdram, ctx, korvalis::address_of::aux_bus_pull, korvalis::address_of::aux_bus_param, filter_type::aux_bus);
}

// main_bus_param(bus, id, value), aux_bus_param(bus, id, value).
TALVEX_ROUTINE(main_bus_param) {
    bus_param(rdram, ctx);
}

TALVEX_ROUTINE(aux_bus_param) {
    bus_param(rdram, ctx);
}

// main_bus_pull(bus, position, n, time, command pointer): the dry buffers
// cleared, then per source its pull and the wet buffers added into the dry
// ones.
TALVEX_ROUTINE(main_bus_pull) {
    const PullArgs p = pull_args(rdram, ctx);
    std::uint32_t cmd = emit_clear(rdram, p.cmd, sample_area::main_left, p.bytes());
    cmd = emit_clear(rdram, cmd, sample_area::main_right, p.bytes());
    cmd = pull_sources(rdram, ctx, p.filter, p.pos, p.n, p.time, cmd, [&](std::uint32_t c) {
        c = emit_set_buffers(rdram, c, 0, 0, p.bytes());
        c = emit(rdram, c, op::mix | unity_gain, pair16(sample_area::aux_left, sample_area::main_left));
        return emit(rdram, c, op::mix | unity_gain, pair16(sample_area::aux_right, sample_area::main_right));
    });
    ret_u32(ctx, cmd);
}

// aux_bus_pull(bus, position, n, time, command pointer): the wet buffers
// cleared, then every source's pull (the envelope mixers add into them).
TALVEX_ROUTINE(aux_bus_pull) {
    const PullArgs p = pull_args(rdram, ctx);
    std::uint32_t cmd = emit_clear(rdram, p.cmd, sample_area::aux_left, p.bytes());
    cmd = emit_clear(rdram, cmd, sample_area::aux_right, p.bytes());
    cmd = pull_sources(rdram, ctx, p.filter, p.pos, p.n, p.time, cmd, [](std::uint32_t c) { return c; });
    ret_u32(ctx, cmd);
}

// save_filter_init(filter).
TALVEX_ROUTINE(save_filter_init) {
    const std::uint32_t f = a0(ctx);
    call(rdram, ctx, filter_init, f, korvalis::address_of::save_filter_pull, korvalis::address_of::save_filter_param, filter_type::output);
    store_u32(rdram, f + save_filter::output_address, 0);
    store_u32(rdram, f + save_filter::first, 1);
}

// save_filter_param(filter, id, value): set source and set output address.
TALVEX_ROUTINE(save_filter_param) {
    const std::uint32_t f = a0(ctx);
    const std::uint32_t id = a1(ctx);
    if (id == parameter_id::set_source) {
        store_u32(rdram, f + synth_filter::source, a2(ctx));
    } else if (id == parameter_id::set_output_address) {
        store_u32(rdram, f + save_filter::output_address, a2(ctx));
    }
    ret_u32(ctx, 0);
}

// save_filter_pull(filter, position, n, time, command pointer): pulls the
// main bus, interleaves its left and right buffers and saves the 4n bytes.
TALVEX_ROUTINE(save_filter_pull) {
    const PullArgs p = pull_args(rdram, ctx);
    std::uint32_t cmd = pull_filter(rdram, ctx, load_u32(rdram, p.filter + synth_filter::source), p.pos, p.n, p.time, p.cmd);
    cmd = emit_set_buffers(rdram, cmd, 0, 0, p.bytes());
    cmd = emit(rdram, cmd, op::interleave, pair16(sample_area::main_left, sample_area::main_right));
    cmd = emit_set_buffers(rdram, cmd, 0, 0, 2 * p.bytes());
    cmd = emit(rdram, cmd, op::save_buffer, load_u32(rdram, p.filter + save_filter::output_address));
    ret_u32(ctx, cmd);
}
