// cmd_resample: steps through the input at a 1.15 pitch ratio and
// interpolates each output from four input samples with the 64-phase, 4-tap
// table at DMEM 0x0C0.
//
// Positions are 48-bit accumulator values per lane, formed from the lane
// constants C40, C50 and C60; outputs are chosen from the lane results with
// the selection vectors S0-S3. Everything is evaluated as the accumulator
// would hold it, so any constants give the microcode's result.
#include "asp.h"

namespace rsp::detail {

namespace {

// State record offsets (its working copy is at DMEM 0xF90).
inline constexpr std::uint32_t state_history = 0x00;
inline constexpr std::uint32_t state_fraction = 0x08;
inline constexpr std::uint32_t state_realign = 0x0A;
inline constexpr std::uint32_t state_saved_input = 0x10;

struct Lanes {
    std::int64_t weight[8];     // C50
    std::int64_t step[8];       // C40 * pitch
    std::int64_t frac_bias[8];  // C50 * C60[0]
    std::int64_t x_base[8];     // (W - 8) * C50 (C50 unsigned)
    std::int64_t t_base[8];     // 0x0C0 * C50 (unsigned)
    std::int64_t x_scale;       // C60[2]
    std::int64_t t_scale;       // C60[4]
};

struct Positions {
    std::int16_t integer[8];
    std::uint16_t fraction[8];
    std::uint32_t x[8]; // DMEM address of the lane's first input sample
    std::uint32_t t[8]; // DMEM address of the lane's taps
};

void finish_positions(const Lanes& lanes, const std::int64_t (&acc)[8], Positions& pos) {
    for (int e = 0; e < 8; ++e) {
        pos.integer[e] = sat16(acc[e] >> 16);
        pos.fraction[e] = low_part(acc[e] + lanes.frac_bias[e]);
        pos.x[e] = low_part(lanes.x_base[e] + static_cast<std::int64_t>(static_cast<std::uint16_t>(pos.integer[e])) * lanes.x_scale);
        const std::int64_t phase = (static_cast<std::int64_t>(pos.fraction[e]) * 64) >> 16;
        pos.t[e] = low_part(phase * lanes.t_scale + lanes.t_base[e]);
    }
}

// A later group continues from lane 7 of the group before.
void next_positions(const Lanes& lanes, Positions& pos) {
    const std::int64_t last = static_cast<std::int64_t>(pos.integer[7]) * 65536 + pos.fraction[7];
    std::int64_t acc[8];
    for (int e = 0; e < 8; ++e) {
        acc[e] = lanes.weight[e] * last + lanes.step[e];
    }
    finish_positions(lanes, acc, pos);
}

// Four halfwords from `a` into column `lane` of `rows`.
void gather4(const Dmem& dmem, std::uint32_t a, std::int16_t (&rows)[4][8], int lane) {
    const std::uint32_t index = (a & dmem_mask) >> 1;
    if ((a & 1) == 0 && index + 3 < dmem_bytes / 2) {
        const std::uint16_t* h = dmem.halfwords() + index;
        for (int j = 0; j < 4; ++j) {
            rows[j][lane] = static_cast<std::int16_t>(h[j]);
        }
        return;
    }
    for (int j = 0; j < 4; ++j) {
        rows[j][lane] = dmem.s16(a + 2 * static_cast<std::uint32_t>(j));
    }
}

// The eight lane results r_e = sat(sat(q0 + q1) + sat(q2 + q3)).
__m128i lane_results(const Dmem& dmem, const Positions& pos) {
    alignas(16) std::int16_t x[4][8];
    alignas(16) std::int16_t t[4][8];
    for (int e = 0; e < 8; ++e) {
        gather4(dmem, pos.x[e], x, e);
        gather4(dmem, pos.t[e], t, e);
    }
    __m128i q[4];
    for (int j = 0; j < 4; ++j) {
        q[j] = mulf_lanes(_mm_load_si128(reinterpret_cast<const __m128i*>(x[j])),
            _mm_load_si128(reinterpret_cast<const __m128i*>(t[j])));
    }
    return _mm_adds_epi16(_mm_adds_epi16(q[0], q[1]), _mm_adds_epi16(q[2], q[3]));
}

// Output sample e = low part of sum_m S_m[e] * r_{m + (e & 4)}.
struct Selection {
    __m128i s[4];
    std::uint16_t lanes[4][8];
    bool fits_32_bits; // every lane's selection weights sum below 65536

    explicit Selection(const Dmem& dmem) {
        fits_32_bits = true;
        for (int e = 0; e < 8; ++e) {
            std::uint32_t total = 0;
            for (int m = 0; m < 4; ++m) {
                lanes[m][e] = dmem.u16(dm_selection + 16 * static_cast<std::uint32_t>(m) + 2 * static_cast<std::uint32_t>(e));
                total += lanes[m][e];
            }
            fits_32_bits = fits_32_bits && total < 65536;
        }
        for (int m = 0; m < 4; ++m) {
            s[m] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes[m]));
        }
    }

    __m128i apply(__m128i r) const {
        if (fits_32_bits) {
            // |sum| < 2^31, so its low part is the sum modulo 2^16.
            const __m128i r0 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(r, 0x00), 0x00);
            const __m128i r1 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(r, 0x55), 0x55);
            const __m128i r2 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(r, 0xAA), 0xAA);
            const __m128i r3 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(r, 0xFF), 0xFF);
            return _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(s[0], r0), _mm_mullo_epi16(s[1], r1)),
                _mm_add_epi16(_mm_mullo_epi16(s[2], r2), _mm_mullo_epi16(s[3], r3)));
        }
        alignas(16) std::int16_t results[8];
        alignas(16) std::uint16_t out[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(results), r);
        for (int e = 0; e < 8; ++e) {
            std::int64_t sum = 0;
            for (int m = 0; m < 4; ++m) {
                sum += static_cast<std::int64_t>(lanes[m][e]) * results[m + (e & 4)];
            }
            out[e] = low_part(sum);
        }
        return _mm_load_si128(reinterpret_cast<const __m128i*>(out));
    }
};

} // namespace

void resample_setup(Asp& asp) {
    const std::uint32_t state = asp.translate(asp.w1());
    asp.dmem.set_u32(dm_resample_save_address, state);
    if ((asp.flags() & flag_init) == 0) {
        asp.dma_read(state, dm_state, 32);
        return;
    }
    // Silent history at phase 0; the rest of the scratch stays as it is.
    for (std::uint32_t i = 0; i < state_realign; i += 2) {
        asp.dmem.set_u16(dm_state + i, 0);
    }
}

void resample_run(Asp& asp) {
    Dmem& dmem = asp.dmem;
    const std::uint32_t in = asp.in_buffer();
    const std::uint32_t out = asp.out_buffer();
    const std::int64_t pitch = asp.w0() & 0xFFFF;

    // The window starts at in_buffer, or earlier by the realign distance with
    // the saved 16 bytes restored in front of in_buffer.
    std::uint32_t window = in;
    if (asp.flags() & flag_realign) {
        dmem.copy_bytes(in - 16, dm_state + state_saved_input, 16);
        window = (in - dmem.u16(dm_state + state_realign)) & 0xFFFF;
    }
    dmem.copy_bytes(window - 8, dm_state + state_history, 8);

    Lanes lanes;
    lanes.x_scale = dmem.s16(dm_lane_offsets + 4);
    lanes.t_scale = dmem.s16(dm_lane_offsets + 8);
    const std::int64_t offset0 = dmem.s16(dm_lane_offsets);
    const std::int64_t window_start = static_cast<std::int16_t>(window - 8);
    const std::int64_t fraction0 = dmem.u16(dm_state + state_fraction);
    std::int64_t acc[8];
    for (std::uint32_t e = 0; e < 8; ++e) {
        const std::int64_t c40 = dmem.s16(dm_lane_steps + 2 * e);
        const std::int64_t c50 = dmem.s16(dm_lane_weights + 2 * e);
        const std::int64_t c50_unsigned = dmem.u16(dm_lane_weights + 2 * e);
        lanes.weight[e] = c50;
        lanes.step[e] = c40 * pitch;
        lanes.frac_bias[e] = c50 * offset0;
        lanes.x_base[e] = window_start * c50_unsigned;
        lanes.t_base[e] = static_cast<std::int64_t>(dm_taps) * c50_unsigned;
        // First group: lane e at (C40 - 2*C50) * pitch from the saved fraction.
        acc[e] = c50 * fraction0 + sat16(sat16(c40 - c50) - c50) * pitch;
    }
    const Selection selection(dmem);

    Positions pos;
    finish_positions(lanes, acc, pos);
    std::int32_t count = static_cast<std::int16_t>(asp.byte_count());
    for (std::uint32_t group = 0;; ++group) {
        dmem.set_vec(out + 16 * group, selection.apply(lane_results(dmem, pos)));
        count -= 16;
        next_positions(lanes, pos);
        if (count <= 0) {
            break;
        }
    }

    // `pos` now holds the next group: save the history at its first lane, its
    // fraction, and the input block the next call may restore.
    const std::uint32_t x0 = pos.x[0];
    dmem.copy_bytes(dm_state + state_history, x0, 8);
    dmem.set_u16(dm_state + state_fraction, pos.fraction[0]);
    const std::uint32_t consumed = (x0 + 8 - in) & 15;
    dmem.set_u16(dm_state + state_realign, static_cast<std::uint16_t>((16 - consumed) & 15));
    dmem.copy_bytes(dm_state + state_saved_input, x0 + 8 - consumed, 16);
    asp.dma_write(dmem.u32(dm_resample_save_address), dm_state, 32);
}

} // namespace rsp::detail
