#pragma once
// Internal to the audio microcode: its data-memory image, its registers, the
// DMA rule and the command handlers.
//
// The handlers work on a copy of the RSP data memory held as 2048 big-endian
// halfwords in host order (halfword n is DMEM bytes 2n and 2n + 1), so that
// an aligned 16-byte vector is eight consecutive int16 lanes. aspMain fills
// the copy from talvex::rsp_dmem (guest word order) when it starts and writes
// it back before it returns; nothing else reads the data memory meanwhile.

#include <tmmintrin.h>

#include <bit>
#include <cstdint>

namespace rsp::detail {

static_assert(std::endian::native == std::endian::little, "the data-memory copy assumes a little-endian host");

// ---- Data-memory map ---------------------------------------------------------
// Microcode data (read only by the handlers; the values are the ROM's).
inline constexpr std::uint32_t dm_adpcm_scale = 0x008;    // J: ADPCM output scale
inline constexpr std::uint32_t dm_adpcm_weight = 0x00A;   // K: weight of the current residual
inline constexpr std::uint32_t dm_unity = 0x00C;          // k: destination weight of mixes
inline constexpr std::uint32_t dm_dispatch = 0x010;       // IMEM address per opcode
inline constexpr std::uint32_t dm_code_masks = 0x030;     // ADPCM code masks (4 halfwords)
inline constexpr std::uint32_t dm_code_mults = 0x038;     // ADPCM code multipliers (4 halfwords)
inline constexpr std::uint32_t dm_lane_steps = 0x040;     // C40: resampler lane steps
inline constexpr std::uint32_t dm_lane_weights = 0x050;   // C50: resampler and envelope lane weights
inline constexpr std::uint32_t dm_lane_offsets = 0x060;   // C60: resampler offsets (elements 0, 2, 4)
inline constexpr std::uint32_t dm_selection = 0x070;      // S0..S3 at 0x070, 0x080, 0x090, 0x0A0
inline constexpr std::uint32_t dm_lane_fractions = 0x0B0; // L: envelope lane fractions
inline constexpr std::uint32_t dm_taps = 0x0C0;           // resampler taps, 64 phases x 4
// Work areas.
inline constexpr std::uint32_t dm_segments = 0x320;
inline constexpr std::uint32_t dm_in_buffer = 0x360;
inline constexpr std::uint32_t dm_out_buffer = 0x362;
inline constexpr std::uint32_t dm_byte_count = 0x364;
inline constexpr std::uint32_t dm_volume_left = 0x366;
inline constexpr std::uint32_t dm_volume_right = 0x368;
inline constexpr std::uint32_t dm_aux_dry_right = 0x36A;
inline constexpr std::uint32_t dm_aux_wet_left = 0x36C;
inline constexpr std::uint32_t dm_aux_wet_right = 0x36E;
inline constexpr std::uint32_t dm_target_left = 0x370; // ramp parameters: 8 halfwords from here
inline constexpr std::uint32_t dm_rate_left = 0x372;
inline constexpr std::uint32_t dm_target_right = 0x376;
inline constexpr std::uint32_t dm_rate_right = 0x378;
inline constexpr std::uint32_t dm_dry_gain = 0x37C;
inline constexpr std::uint32_t dm_wet_gain = 0x37E;
inline constexpr std::uint32_t dm_loop_address = 0x370; // shares its bytes with target_left/rate_left
inline constexpr std::uint32_t dm_commands = 0x380;
inline constexpr std::uint32_t dm_codebook = 0x4C0;
inline constexpr std::uint32_t dm_sample_base = 0x5C0; // buffer offsets in commands count from here
inline constexpr std::uint32_t dm_state = 0xF90;       // state record scratch
inline constexpr std::uint32_t dm_resample_save_address = 0xFD0;
inline constexpr std::uint32_t dm_wet_scratch = 0xFE0;
inline constexpr std::uint32_t dm_list_address = 0xFF0;
inline constexpr std::uint32_t dm_list_length = 0xFF4;

inline constexpr std::uint32_t dmem_bytes = 0x1000;
inline constexpr std::uint32_t dmem_mask = 0xFFF;

// Command flags (w0 bits 23-16).
inline constexpr std::uint32_t flag_init = 0x01;
inline constexpr std::uint32_t flag_loop = 0x02;    // cmd_adpcm
inline constexpr std::uint32_t flag_realign = 0x02; // cmd_resample
inline constexpr std::uint32_t flag_left = 0x02;    // cmd_set_volume
inline constexpr std::uint32_t flag_volume = 0x04;
inline constexpr std::uint32_t flag_aux = 0x08;

// ---- Saturation and the accumulator's low part -------------------------------

inline std::int16_t sat16(std::int64_t v) {
    return static_cast<std::int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

// The low 16 bits of an accumulator value, clamped to 0 or 0xFFFF when its
// upper part does not fit 16 signed bits.
inline std::uint16_t low_part(std::int64_t v) {
    const std::int64_t high = v >> 16;
    if (high < -32768) {
        return 0;
    }
    if (high > 32767) {
        return 0xFFFF;
    }
    return static_cast<std::uint16_t>(v);
}

// ---- The data-memory copy ----------------------------------------------------

class Dmem {
public:
    void load(const std::uint8_t* guest_order);  // from talvex::rsp_dmem's layout
    void store(std::uint8_t* guest_order) const; // back into it

    std::uint8_t u8(std::uint32_t a) const {
        a &= dmem_mask;
        return static_cast<std::uint8_t>((a & 1) ? h_[a >> 1] : h_[a >> 1] >> 8);
    }
    void set_u8(std::uint32_t a, std::uint8_t v) {
        a &= dmem_mask;
        std::uint16_t& w = h_[a >> 1];
        w = (a & 1) ? static_cast<std::uint16_t>((w & 0xFF00) | v) : static_cast<std::uint16_t>((w & 0x00FF) | (v << 8));
    }
    // Halfwords at any address: an odd one is read byte by byte.
    std::uint16_t u16(std::uint32_t a) const {
        if ((a & 1) == 0) {
            return h_[(a & dmem_mask) >> 1];
        }
        return static_cast<std::uint16_t>((u8(a) << 8) | u8(a + 1));
    }
    std::int16_t s16(std::uint32_t a) const { return static_cast<std::int16_t>(u16(a)); }
    void set_u16(std::uint32_t a, std::uint16_t v) {
        if ((a & 1) == 0) {
            h_[(a & dmem_mask) >> 1] = v;
            return;
        }
        set_u8(a, static_cast<std::uint8_t>(v >> 8));
        set_u8(a + 1, static_cast<std::uint8_t>(v));
    }
    std::uint32_t u32(std::uint32_t a) const { return (static_cast<std::uint32_t>(u16(a)) << 16) | u16(a + 2); }
    void set_u32(std::uint32_t a, std::uint32_t v) {
        set_u16(a, static_cast<std::uint16_t>(v >> 16));
        set_u16(a + 2, static_cast<std::uint16_t>(v));
    }

    // Eight halfwords from `a`: one vector load at a 16-byte-aligned address;
    // elsewhere the halfwords at a, a + 2, ... read as plain bytes.
    __m128i vec(std::uint32_t a) const {
        if ((a & 15) == 0) {
            return _mm_load_si128(reinterpret_cast<const __m128i*>(h_ + ((a & dmem_mask) >> 1)));
        }
        alignas(16) std::int16_t lanes[8];
        for (std::uint32_t i = 0; i < 8; ++i) {
            lanes[i] = s16(a + 2 * i);
        }
        return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
    }
    void set_vec(std::uint32_t a, __m128i v) {
        if ((a & 15) == 0) {
            _mm_store_si128(reinterpret_cast<__m128i*>(h_ + ((a & dmem_mask) >> 1)), v);
            return;
        }
        alignas(16) std::uint16_t lanes[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
        for (std::uint32_t i = 0; i < 8; ++i) {
            set_u16(a + 2 * i, lanes[i]);
        }
    }

    // Copies `n` bytes from `src` to `dst` one at a time, front to back.
    // Between even addresses that do not wrap, halfword steps give the same
    // bytes (an overlap is then at least two bytes apart).
    void copy_bytes(std::uint32_t dst, std::uint32_t src, std::uint32_t n) {
        dst &= dmem_mask;
        src &= dmem_mask;
        if (((dst | src | n) & 1) == 0 && dst + n <= dmem_bytes && src + n <= dmem_bytes) {
            for (std::uint32_t i = 0; i < n / 2; ++i) {
                h_[dst / 2 + i] = h_[src / 2 + i];
            }
            return;
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            set_u8(dst + i, u8(src + i));
        }
    }

    // Halfword storage for the fast paths; index = DMEM address / 2.
    std::uint16_t* halfwords() { return h_; }
    const std::uint16_t* halfwords() const { return h_; }

private:
    alignas(16) std::uint16_t h_[dmem_bytes / 2];
};

// ---- Registers -----------------------------------------------------------------
// The scalar registers that the command loop and the handlers keep values in
// between commands (and that the unhandled-jump report dumps).
inline constexpr int reg_state = 18;     // physical address of the current state record
inline constexpr int reg_pending = 19;   // where the next chunk fetch continues
inline constexpr int reg_list = 20;      // guest address of the next unread list byte
inline constexpr int reg_remaining = 21; // list bytes not yet dispatched
inline constexpr int reg_chunk = 22;     // bytes left in the command buffer
inline constexpr int reg_command = 23;   // DMEM address of the next command
inline constexpr int reg_w0 = 24;
inline constexpr int reg_w1 = 25;
inline constexpr int reg_return = 31; // the IMEM address last jumped to

struct Asp {
    std::uint8_t* rdram = nullptr;
    std::uint32_t r[32] {};
    Dmem dmem;

    std::uint32_t w0() const { return r[reg_w0]; }
    std::uint32_t w1() const { return r[reg_w1]; }
    std::uint32_t flags() const { return (r[reg_w0] >> 16) & 0xFF; }

    // Buffer settings.
    std::uint32_t in_buffer() const { return dmem.u16(dm_in_buffer); }
    std::uint32_t out_buffer() const { return dmem.u16(dm_out_buffer); }
    std::uint32_t byte_count() const { return dmem.u16(dm_byte_count); }

    // A segmented address as a physical one: segment base + low 24 bits.
    std::uint32_t translate(std::uint32_t segmented) const {
        return dmem.u32(dm_segments + 4 * (segmented >> 24)) + (segmented & 0x00FFFFFFu);
    }

    // DMA between guest memory and the data memory: `length` bytes from or to
    // guest physical address (address & 0xFFFFF8), each DMEM address reduced
    // modulo 4096; a length of 0 or less moves nothing.
    void dma_read(std::uint32_t dram, std::uint32_t dmem_address, std::int32_t length);
    void dma_write(std::uint32_t dram, std::uint32_t dmem_address, std::int32_t length);
};

// ---- Handlers ----------------------------------------------------------------------
// Buffer and settings commands.
void cmd_clear_buffer(Asp& asp);
void cmd_load_buffer(Asp& asp);
void cmd_save_buffer(Asp& asp);
void cmd_load_codebook(Asp& asp);
void cmd_set_segment(Asp& asp);
void cmd_set_buffers(Asp& asp);
void cmd_set_volume(Asp& asp);
void cmd_interleave(Asp& asp);
void cmd_move_buffer(Asp& asp);
void cmd_set_loop(Asp& asp);
void cmd_mix(Asp& asp);

// Signal commands, in two halves: the set-up that ends with the state
// record's DMA, and the rest, which the microcode enters at a second IMEM
// address once the transfer is done.
void adpcm_setup(Asp& asp);
void adpcm_decode(Asp& asp);
void pole_filter_setup(Asp& asp);
void pole_filter_run(Asp& asp);
void resample_setup(Asp& asp);
void resample_run(Asp& asp);
void envelope_mix_setup(Asp& asp);
void envelope_mix_run(Asp& asp);

// mulf lane by lane: sat16((2*a*b + 0x8000) >> 16), which is pmulhrsw's
// (a*b + 0x4000) >> 15 except for -32768 * -32768: pmulhrsw wraps that to
// -32768, a result no other pair gives (the most negative product,
// -32768 * 32767, rounds to -32767), so those lanes become 32767.
inline __m128i mulf_lanes(__m128i a, __m128i b) {
    const __m128i product = _mm_mulhrs_epi16(a, b);
    return _mm_xor_si128(product, _mm_cmpeq_epi16(product, _mm_set1_epi16(-32768)));
}

// mulf_lanes when no lane of `b` is -32768 (so no pair wraps).
inline __m128i mulf_lanes_no_wrap(__m128i a, __m128i b) {
    return _mm_mulhrs_epi16(a, b);
}

// dst = sat16((2*k*dst + 0x8000 + 2*g*src) >> 16) lane by lane: the
// destination-weighted, rounded and saturated add of cmd_mix and the
// envelope mixer. `k` and `g` hold eight lane weights each. `MayWrap` must be
// set when k may be -32768.
template <bool MayWrap = true>
inline __m128i weighted_add(__m128i dst, __m128i k, __m128i src, __m128i g) {
    // k*dst + g*src exactly in 32 bits, except when all four are -32768
    // (2^31, which wraps to INT32_MIN; no other sum reaches INT32_MIN, and
    // with k above -32768 none wraps).
    const __m128i sum_lo = _mm_madd_epi16(_mm_unpacklo_epi16(dst, src), _mm_unpacklo_epi16(k, g));
    const __m128i sum_hi = _mm_madd_epi16(_mm_unpackhi_epi16(dst, src), _mm_unpackhi_epi16(k, g));
    // (2*sum + 0x8000) >> 16 == (sum + 0x4000) >> 15.
    const __m128i round = _mm_set1_epi32(0x4000);
    const __m128i res = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(sum_lo, round), 15), _mm_srai_epi32(_mm_add_epi32(sum_hi, round), 15));
    if constexpr (!MayWrap) {
        return res;
    }
    const __m128i wrapped_value = _mm_set1_epi32(static_cast<int>(0x80000000u));
    const __m128i wrapped = _mm_packs_epi32(_mm_cmpeq_epi32(sum_lo, wrapped_value), _mm_cmpeq_epi32(sum_hi, wrapped_value));
    return _mm_or_si128(_mm_andnot_si128(wrapped, res), _mm_and_si128(wrapped, _mm_set1_epi16(0x7FFF)));
}

} // namespace rsp::detail
