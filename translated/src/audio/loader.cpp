// The sample loader, first filter of every physical voice: for each pull it
// emits the commands that bring exactly the wanted samples of its wave table
// into DMEM: loads through the voice's DMA routine, ADPCM decoding, jumps
// back to the loop start as often as one pull needs, and zeros past the end
// of a sample that does not loop.
//
// A loop whose end is not after its start would take no samples per pass,
// so a pull would never end: such a table plays as one that does not loop.
// An ADPCM pull that jumps back more than once places each run's decode
// after the samples produced so far (see adpcm_pull).
#include "audio/synth.h"

#include "translated/game/routines.h"

#include "talvex/overlays.h"
#include "talvex/translated.h"

#include <algorithm>

using namespace talvex;
using namespace korvalis::game::audio;
using namespace korvalis::audio;
namespace sl = sample_loader;

namespace {

std::uint32_t field(std::uint8_t* rdram, std::uint32_t f, std::uint32_t offset) {
    return load_u32(rdram, f + offset);
}
void set_field(std::uint8_t* rdram, std::uint32_t f, std::uint32_t offset, std::uint32_t value) {
    store_u32(rdram, f + offset, value);
}

// The voice's DMA routine: where `length` bytes of sample data at `address`
// can be read (any alignment).
std::uint32_t dma(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t f, std::uint32_t address, std::int32_t length) {
    translated_func* routine = get_function(static_cast<std::int32_t>(field(rdram, f, sl::dma)));
    return call(rdram, ctx, routine, address, length, field(rdram, f, sl::dma_state)).v0_u32();
}

// Whether a pull of n samples reaches the loop end while passes are left.
bool pull_loops(std::uint8_t* rdram, std::uint32_t f, std::int32_t n) {
    const std::uint32_t end = field(rdram, f, sl::loop_end);
    return end < field(rdram, f, sl::sample) + static_cast<std::uint32_t>(n) && field(rdram, f, sl::loop_count) != 0 &&
        end > field(rdram, f, sl::loop_start);
}

// One jump back to the loop start: a pass is used up unless it loops for
// ever (or none is left).
void count_pass(std::uint8_t* rdram, std::uint32_t f) {
    const std::int32_t count = static_cast<std::int32_t>(field(rdram, f, sl::loop_count));
    if (count != -1 && count != 0) {
        set_field(rdram, f, sl::loop_count, static_cast<std::uint32_t>(count - 1));
    }
}

// The samples of one loop run: the rest of the pull, at most a whole loop.
std::int32_t loop_run(std::uint8_t* rdram, std::uint32_t f, std::int32_t n) {
    const std::uint32_t length = field(rdram, f, sl::loop_end) - field(rdram, f, sl::loop_start);
    return static_cast<std::int32_t>(std::min(static_cast<std::uint32_t>(n), length));
}

std::uint32_t emit_load(std::uint8_t* rdram, std::uint32_t cmd, std::uint32_t source) {
    return emit(rdram, cmd, op::load_buffer, source);
}

// The byte count of a load of b bytes that starts a bytes into its first
// 8-byte unit: whole units, one more than needed when it ends on a unit.
std::uint32_t load_count(std::int32_t a, std::int32_t b) {
    return ((static_cast<std::uint32_t>(a + b) & ~7u) + 8u);
}

std::int16_t position(std::uint8_t* rdram, std::uint32_t pos) {
    return load_s16(rdram, pos);
}
void move_position(std::uint8_t* rdram, std::uint32_t pos, std::int32_t by) {
    store_u16(rdram, pos, static_cast<std::uint16_t>(load_s16(rdram, pos) + by));
}

// A pull's arguments (the filter pull contract): the loader, the address
// of the 16-bit position, the sample count and the command pointer.
struct PullArguments {
    std::uint32_t f;
    std::uint32_t pos;
    std::int32_t n;
    std::uint32_t cmd;
};
PullArguments pull_arguments(cpu_context* ctx, std::uint8_t* rdram) {
    return {a0(ctx), a1(ctx), static_cast<std::int32_t>(a2(ctx)), arg_u32(rdram, ctx, 4)};
}

void copy_loop(std::uint8_t* rdram, std::uint32_t f, std::uint32_t loop) {
    set_field(rdram, f, sl::loop_start, loop != 0 ? load_u32(rdram, loop + loop_record::start) : 0);
    set_field(rdram, f, sl::loop_end, loop != 0 ? load_u32(rdram, loop + loop_record::end) : 0);
    set_field(rdram, f, sl::loop_count, loop != 0 ? load_u32(rdram, loop + loop_record::count) : 0);
}

} // namespace

// loader_init(loader, DMA-new callback, heap): the filter header, the two
// 32-byte decoder state blocks and the DMA routine from the callback.
TALVEX_ROUTINE(loader_init) {
    const std::uint32_t f = a0(ctx);
    const std::uint32_t dma_new = a1(ctx);
    const std::uint32_t heap = a2(ctx);
    call(rdram, ctx, filter_init, f, korvalis::address_of::adpcm_pull, korvalis::address_of::loader_param, filter_type::loader);
    set_field(rdram, f, sl::decoder_state,
        alloc_for_creation(rdram, ctx, heap, 1, adpcm_state_bytes, "loader_init", "a sample loader's decoder state"));
    set_field(rdram, f, sl::loop_state,
        alloc_for_creation(rdram, ctx, heap, 1, adpcm_state_bytes, "loader_init", "a sample loader's loop state"));
    translated_func* callback = get_function(static_cast<std::int32_t>(dma_new));
    set_field(rdram, f, sl::dma, call(rdram, ctx, callback, f + sl::dma_state).v0_u32());
    set_field(rdram, f, sl::last_sample, 0);
    set_field(rdram, f, sl::first, 1);
    set_field(rdram, f, sl::read_address, 0);
    set_field(rdram, f, sl::wave_table, 0);
}

// loader_param(loader, id, value): set wave table (the pull for its type,
// its loop, for ADPCM its length cut to whole frames and its codebook size)
// and reset (back to the table's start with its loop count restored); other
// ids are ignored.
TALVEX_ROUTINE(loader_param) {
    const std::uint32_t f = a0(ctx);
    const std::uint32_t id = a1(ctx);
    const std::uint32_t v = a2(ctx);
    if (id == parameter_id::set_wave_table) {
        set_field(rdram, f, sl::wave_table, v);
        set_field(rdram, f, sl::read_address, load_u32(rdram, v + wave_table::base));
        set_field(rdram, f, sl::sample, 0);
        const std::uint8_t type = load_u8(rdram, v + wave_table::type);
        const std::uint32_t loop = load_u32(rdram, v + wave_table::loop);
        if (type == wave_table::type_adpcm) {
            set_field(rdram, f, synth_filter::pull, korvalis::address_of::adpcm_pull);
            const std::int32_t length = load_s32(rdram, v + wave_table::length);
            store_u32(rdram, v + wave_table::length, static_cast<std::uint32_t>(mul32(div_s32(length, 9).quotient, 9)));
            const std::uint32_t codebook = load_u32(rdram, v + wave_table::codebook);
            set_field(rdram, f, sl::codebook_size,
                load_u32(rdram, codebook + codebook_record::order) * 16u * load_u32(rdram, codebook + codebook_record::predictors));
            copy_loop(rdram, f, loop);
            if (loop != 0) {
                call(rdram, ctx, audio_byte_copy, loop + loop_record::state, field(rdram, f, sl::loop_state), adpcm_state_bytes);
            }
        } else if (type == wave_table::type_raw16) {
            set_field(rdram, f, synth_filter::pull, korvalis::address_of::raw16_pull);
            copy_loop(rdram, f, loop);
        }
    } else if (id == parameter_id::reset) {
        set_field(rdram, f, sl::last_sample, 0);
        set_field(rdram, f, sl::first, 1);
        set_field(rdram, f, sl::sample, 0);
        if (const std::uint32_t wave = field(rdram, f, sl::wave_table); wave != 0) {
            set_field(rdram, f, sl::read_address, load_u32(rdram, wave + wave_table::base));
            const std::uint8_t type = load_u8(rdram, wave + wave_table::type);
            const std::uint32_t loop = load_u32(rdram, wave + wave_table::loop);
            if ((type == wave_table::type_adpcm || type == wave_table::type_raw16) && loop != 0) {
                set_field(rdram, f, sl::loop_count, load_u32(rdram, loop + loop_record::count));
            }
        }
    }
    ret_u32(ctx, 0);
}

// raw16_pull(loader, position, n, time, command pointer): n raw samples at
// the position, which moves up by the load's misalignment.
TALVEX_ROUTINE(raw16_pull) {
    auto [f, pos, n, cmd] = pull_arguments(ctx, rdram);
    if (n == 0) {
        ret_u32(ctx, cmd);
        return;
    }
    const std::uint32_t wave = field(rdram, f, sl::wave_table);
    const std::uint32_t base = load_u32(rdram, wave + wave_table::base);
    const std::uint32_t read = field(rdram, f, sl::read_address);

    if (pull_loops(rdram, f, n)) {
        const std::uint32_t start = field(rdram, f, sl::loop_start);
        // The run up to the loop end.
        std::int32_t m = static_cast<std::int32_t>(field(rdram, f, sl::loop_end) - field(rdram, f, sl::sample));
        std::int32_t b = mul32(m, 2);
        std::int32_t a = 0;
        if (m > 0) {
            const std::uint32_t d = dma(rdram, ctx, f, read, b);
            a = static_cast<std::int32_t>(d & 7u);
            cmd = emit_set_buffers(rdram, cmd, static_cast<std::uint16_t>(position(rdram, pos)), 0, load_count(a, b) & 0xFFF8u);
            cmd = emit_load(rdram, cmd, d & ~7u);
        }
        move_position(rdram, pos, a);
        set_field(rdram, f, sl::sample, start);
        set_field(rdram, f, sl::read_address, base + 2 * start);
        // Whole loops, then the rest, each loaded 8-byte aligned and moved
        // down to where the previous run ended.
        std::uint32_t q = static_cast<std::uint32_t>(position(rdram, pos));
        while (m < n) {
            count_pass(rdram, f);
            q += static_cast<std::uint32_t>(b);
            n -= m;
            m = loop_run(rdram, f, n);
            b = 2 * m;
            const std::uint32_t d = dma(rdram, ctx, f, field(rdram, f, sl::read_address), b);
            a = static_cast<std::int32_t>(d & 7u);
            const std::uint32_t g = (q & 7u) != 0 ? 8u - (q & 7u) : 0u;
            cmd = emit_set_buffers(rdram, cmd, q + g, 0, load_count(a, b) & 0xFFF8u);
            cmd = emit_load(rdram, cmd, d - static_cast<std::uint32_t>(a));
            if (a != 0 || g != 0) {
                cmd = emit_move(rdram, cmd, q + g + static_cast<std::uint32_t>(a), q, static_cast<std::uint32_t>(b));
            }
        }
        set_field(rdram, f, sl::sample, field(rdram, f, sl::sample) + static_cast<std::uint32_t>(m));
        set_field(rdram, f, sl::read_address, field(rdram, f, sl::read_address) + 2 * static_cast<std::uint32_t>(m));
    } else {
        // Straight on; past the end of the data, zeros.
        const std::int32_t b = mul32(n, 2);
        const std::uint32_t end = base + load_u32(rdram, wave + wave_table::length);
        std::int32_t over = std::max(static_cast<std::int32_t>(read + static_cast<std::uint32_t>(b) - end), 0);
        if (over > b) {
            over = b;
        }
        if (over < b) {
            std::int32_t a = 0;
            if (n > 0) {
                const std::uint32_t d = dma(rdram, ctx, f, read, b - over);
                a = static_cast<std::int32_t>(d & 7u);
                cmd = emit_set_buffers(rdram, cmd, static_cast<std::uint16_t>(position(rdram, pos)), 0, load_count(a, b - over) & 0xFFFFu);
                cmd = emit_load(rdram, cmd, d & ~7u);
            }
            move_position(rdram, pos, a);
            set_field(rdram, f, sl::sample, field(rdram, f, sl::sample) + static_cast<std::uint32_t>(n));
        }
        set_field(rdram, f, sl::read_address, read + static_cast<std::uint32_t>(b));
        if (over != 0) {
            const std::int32_t s = std::max(0, b - over);
            cmd = emit_clear(rdram, cmd, static_cast<std::uint32_t>(position(rdram, pos) + s), static_cast<std::uint32_t>(over));
        }
    }
    ret_u32(ctx, cmd);
}

// adpcm_decode_chunk(command pointer, loader, samples, bytes, output
// position, input position, decoder flags): loads the frames (when there
// are bytes) and decodes them.
TALVEX_ROUTINE(adpcm_decode_chunk) {
    std::uint32_t cmd = a0(ctx);
    const std::uint32_t f = a1(ctx);
    const std::int32_t t = static_cast<std::int32_t>(a2(ctx));
    std::int32_t b = static_cast<std::int32_t>(a3(ctx));
    const std::uint32_t out = arg_u32(rdram, ctx, 4);
    const std::uint32_t in = arg_u32(rdram, ctx, 5);
    const std::uint32_t flags = arg_u32(rdram, ctx, 6);
    std::uint32_t a = 0;
    if (b > 0) {
        const std::uint32_t d = dma(rdram, ctx, f, field(rdram, f, sl::read_address), b);
        a = d & 7u;
        b += static_cast<std::int32_t>(a);
        const std::uint32_t count = static_cast<std::uint32_t>(b) + 8u - (static_cast<std::uint32_t>(b) & 7u);
        cmd = emit_set_buffers(rdram, cmd, in, 0, count & 0xFFFFu);
        cmd = emit_load(rdram, cmd, d - a);
    }
    if ((flags & 0x02u) != 0) {
        cmd = emit(rdram, cmd, op::set_loop, field(rdram, f, sl::loop_state) & 0x1FFFFFFFu);
    }
    cmd = emit_set_buffers(rdram, cmd, in + a, out, 2 * static_cast<std::uint32_t>(t));
    cmd = emit(rdram, cmd, op::adpcm | ((flags & 0xFFu) << 16), field(rdram, f, sl::decoder_state) & 0x1FFFFFFFu);
    set_field(rdram, f, sl::first, 0);
    ret_u32(ctx, cmd);
}

namespace {

std::uint32_t decode_chunk(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t cmd, std::uint32_t f, std::int32_t t, std::int32_t b,
    std::uint32_t out, std::uint32_t flags) {
    GuestStackFrame frame(rdram, ctx, 0, 3);
    return frame.call(adpcm_decode_chunk, cmd, f, t, b, out, 0u, flags).v0_u32();
}

// Where the decoded samples start in a decode's output: after the 32-byte
// state, or within it for the rest of a frame begun in the previous pull.
std::int32_t skip_to_samples(std::uint32_t last) {
    return last != 0 ? 2 * static_cast<std::int32_t>(last) : static_cast<std::int32_t>(adpcm_state_bytes);
}

} // namespace

// adpcm_pull(loader, position, n, time, command pointer): n decoded samples
// at the position, which moves to where they start.
TALVEX_ROUTINE(adpcm_pull) {
    auto [f, pos, n, cmd] = pull_arguments(ctx, rdram);
    if (n == 0) {
        ret_u32(ctx, cmd);
        return;
    }
    const std::uint32_t wave = field(rdram, f, sl::wave_table);
    const std::uint32_t base = load_u32(rdram, wave + wave_table::base);
    const std::uint32_t codebook = load_u32(rdram, wave + wave_table::codebook);
    cmd = emit(rdram, cmd, op::load_codebook | (field(rdram, f, sl::codebook_size) & 0xFFFFFFu),
        (codebook + codebook_record::coefficients) & 0x1FFFFFFFu);

    const bool loops = pull_loops(rdram, f, n);
    std::int32_t m = loops ? static_cast<std::int32_t>(field(rdram, f, sl::loop_end) - field(rdram, f, sl::sample)) : n;
    std::uint32_t last = field(rdram, f, sl::last_sample);
    const std::int32_t left = last != 0 ? 16 - static_cast<std::int32_t>(last) : 0;
    std::int32_t t = std::max(m - left, 0);
    const std::int32_t frames = (t + 15) >> 4;
    std::int32_t b = 9 * frames;
    const std::uint32_t read = field(rdram, f, sl::read_address);

    if (!loops) {
        const std::uint32_t end = base + load_u32(rdram, wave + wave_table::length);
        const std::int32_t over = std::max(static_cast<std::int32_t>(read + static_cast<std::uint32_t>(b) - end), 0);
        const std::int32_t zero = std::min(div_s32(over, 9).quotient * 16, left + 16 * frames);
        const bool decoded = (zero & ~15) < n;
        if (decoded) {
            cmd = decode_chunk(rdram, ctx, cmd, f, 16 * frames - zero, b - over, static_cast<std::uint16_t>(position(rdram, pos)),
                field(rdram, f, sl::first));
            move_position(rdram, pos, skip_to_samples(last));
            set_field(rdram, f, sl::last_sample, (last + static_cast<std::uint32_t>(n)) & 15u);
            set_field(rdram, f, sl::sample, field(rdram, f, sl::sample) + static_cast<std::uint32_t>(n));
        } else {
            set_field(rdram, f, sl::last_sample, 0);
        }
        set_field(rdram, f, sl::read_address, read + static_cast<std::uint32_t>(b));
        if (zero != 0) {
            set_field(rdram, f, sl::last_sample, 0);
            const std::int32_t s = decoded ? 2 * (left + 16 * frames - zero) : 0;
            cmd = emit_clear(rdram, cmd, static_cast<std::uint32_t>(position(rdram, pos) + s), 2 * static_cast<std::uint32_t>(zero));
        }
    } else {
        // Up to the loop end, then runs from the loop start, each decoded
        // from the loop's saved state and moved down to follow the last.
        cmd = decode_chunk(rdram, ctx, cmd, f, t, b, static_cast<std::uint16_t>(position(rdram, pos)), field(rdram, f, sl::first));
        move_position(rdram, pos, skip_to_samples(last));
        const std::uint32_t start = field(rdram, f, sl::loop_start);
        last = start & 15u;
        set_field(rdram, f, sl::read_address, base + 9 * ((start >> 4) + 1));
        set_field(rdram, f, sl::sample, start);
        std::uint32_t e = static_cast<std::uint32_t>(position(rdram, pos));
        std::int32_t k = frames;
        while (m < n) {
            n -= m;
            count_pass(rdram, f);
            // The run is decoded past the previous run's decode; when that
            // lies within the samples already produced (a previous run
            // longer than its frames leave room for, as with loops shorter
            // than a frame) it starts at the next 32-byte boundary after
            // them, so the decode does not overwrite them.
            const std::uint32_t produced = e + 2 * static_cast<std::uint32_t>(m);
            std::uint32_t dest = (e + 32 * static_cast<std::uint32_t>(k + 1)) & ~31u;
            if (dest < produced) {
                dest = (produced + 31u) & ~31u;
            }
            e = produced;
            m = loop_run(rdram, f, n);
            t = static_cast<std::int32_t>(last) + m - 16;
            if (t < 0) {
                t = 0;
                k = 0;
            } else {
                k = (static_cast<std::int32_t>(last) + m - 1) >> 4;
            }
            b = 9 * k;
            cmd = decode_chunk(rdram, ctx, cmd, f, t, b, dest, field(rdram, f, sl::first) | 0x02u);
            cmd = emit_move(rdram, cmd, dest + 2 * last, e, 2 * static_cast<std::uint32_t>(m));
        }
        set_field(rdram, f, sl::last_sample, (last + static_cast<std::uint32_t>(n)) & 15u);
        set_field(rdram, f, sl::sample, field(rdram, f, sl::sample) + static_cast<std::uint32_t>(n));
        set_field(rdram, f, sl::read_address, field(rdram, f, sl::read_address) + static_cast<std::uint32_t>(b));
    }
    ret_u32(ctx, cmd);
}
