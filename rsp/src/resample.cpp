// cmd_resample: steps through the input at a 1.15 pitch ratio and
// interpolates each output from four input samples with the 64-phase, 4-tap
// table at DMEM 0x0C0.
//
// Positions are 48-bit accumulator values per lane, formed from the lane
// constants C40, C50 and C60; outputs are chosen from the lane results with
// the selection vectors S0-S3. Everything is evaluated as the accumulator
// would hold it, so any constants give the microcode's result.
#include "asp.h"

#include <smmintrin.h>

#include <algorithm>
#include <climits>

namespace rsp::detail {

namespace {

// State record offsets (its working copy is at DMEM 0xF90).
inline constexpr std::uint32_t state_history = 0x00;
inline constexpr std::uint32_t state_fraction = 0x08;
inline constexpr std::uint32_t state_realign = 0x0A;
inline constexpr std::uint32_t state_saved_input = 0x10;

// Where the lanes of a group read: the DMEM address of each lane's first
// input sample and of its taps, from 48-bit lane positions.
//
// The general path evaluates every lane as the accumulator would hold it.
// When every C50 lane is 1, C60[0] is 0 and no position of the call leaves
// 32 bits (checked once per call: the positions grow linearly), the same
// values come from 32-bit lanes: the integer part is the high half, the
// fraction the low half, and the addresses need only 16-bit arithmetic.
class Positions {
public:
    Positions(const Dmem& dmem, std::uint32_t window, std::int64_t pitch, std::int64_t fraction0, std::int32_t groups) {
        x_scale_ = dmem.s16(dm_lane_offsets + 4);
        t_scale_ = dmem.s16(dm_lane_offsets + 8);
        const std::int64_t offset0 = dmem.s16(dm_lane_offsets);
        const std::int64_t window_start = static_cast<std::int16_t>(window - 8);
        const __m128i unit = _mm_cmpeq_epi16(dmem.vec(dm_lane_weights), _mm_set1_epi16(1));
        if (offset0 == 0 && _mm_movemask_epi8(unit) == 0xFFFF && start_32_bits(dmem, window_start, pitch, fraction0, groups)) {
            return;
        }
        std::int64_t first[8];
        for (std::uint32_t e = 0; e < 8; ++e) {
            const std::int64_t c40 = dmem.s16(dm_lane_steps + 2 * e);
            const std::int64_t c50 = dmem.s16(dm_lane_weights + 2 * e);
            const std::int64_t c50_unsigned = dmem.u16(dm_lane_weights + 2 * e);
            weight_[e] = c50;
            step_[e] = c40 * pitch;
            frac_bias_[e] = c50 * offset0;
            x_base_[e] = window_start * c50_unsigned;
            t_base_[e] = static_cast<std::int64_t>(dm_taps) * c50_unsigned;
            // First group: lane e at (C40 - 2*C50) * pitch from the saved fraction.
            first[e] = c50 * fraction0 + sat16(sat16(c40 - c50) - c50) * pitch;
        }
        from_accumulators(first);
    }

    // The next group continues from lane 7 of this one.
    void next() {
        if (fast_) {
            from_32_bits(_mm_add_epi32(last_, step_lo_), _mm_add_epi32(last_, step_hi_));
            return;
        }
        const std::int64_t last = static_cast<std::int64_t>(integer_[7]) * 65536 + fraction_[7];
        std::int64_t acc[8];
        for (int e = 0; e < 8; ++e) {
            acc[e] = weight_[e] * last + step_[e];
        }
        from_accumulators(acc);
    }

    // True when every group of the call is direct and its positions are
    // 32-bit lanes: `render_direct` then runs the call's groups.
    bool proven_direct() const { return fast_ && proven_direct_; }

    // What render_direct steps with: the group's 32-bit positions (lanes
    // 0-3, 4-7), the steps from lane 7 and the 16-bit address terms.
    struct Direct {
        __m128i lo, hi, step_lo, step_hi, x_base, x_scale, t_base, t_scale;
    };
    Direct direct_terms() const { return {lo_, hi_, step_lo_, step_hi_, x_base16_, x_scale16_, t_base16_, t_scale16_}; }
    std::int64_t tap_step() const { return t_scale_; }
    // Moves to the group at these 32-bit positions.
    void continue_at(__m128i lo, __m128i hi) { from_32_bits(lo, hi); }

    std::uint16_t x(int lane) const { return x_[lane]; }
    std::uint16_t t(int lane) const { return t_[lane]; }
    // True when every lane's samples and taps are four whole halfwords that
    // do not wrap: then they load straight from halfword index x / 2, t / 2.
    bool direct() const { return direct_; }
    std::uint16_t x_index(int lane) const { return x_index_[lane]; }
    std::uint16_t t_index(int lane) const { return t_index_[lane]; }
    std::uint16_t fraction0() const { return fraction_[0]; }

private:
    // With every C50 lane 1 and C60[0] 0: lane e of the first group lies at
    // fraction0 + (C40[e] - 2) * pitch, lane 7 of group g at first[7] + g *
    // step[7], and lane e of group g >= 1 at lane 7 of group g - 1 plus
    // step[e]. The extremes are at the first groups and at the last one,
    // `groups` (the one the state is saved from); when all of them fit 32
    // bits, so does every position of the call.
    bool start_32_bits(const Dmem& dmem, std::int64_t window_start, std::int64_t pitch, std::int64_t fraction0, std::int32_t groups) {
        // Every C40 * pitch and (C40 - 2) * pitch (16-bit saturating
        // differences) fits 32 bits (|C40| <= 32768, pitch <= 65535); a first
        // position leaves them only upwards, by the fraction.
        const __m128i c40 = dmem.vec(dm_lane_steps);
        const __m128i d = _mm_subs_epi16(_mm_subs_epi16(c40, _mm_set1_epi16(1)), _mm_set1_epi16(1));
        const __m128i p = _mm_set1_epi32(static_cast<int>(pitch));
        const __m128i step_lo = _mm_mullo_epi32(_mm_cvtepi16_epi32(c40), p);
        const __m128i step_hi = _mm_mullo_epi32(_mm_cvtepi16_epi32(_mm_srli_si128(c40, 8)), p);
        const __m128i offset_lo = _mm_mullo_epi32(_mm_cvtepi16_epi32(d), p);
        const __m128i offset_hi = _mm_mullo_epi32(_mm_cvtepi16_epi32(_mm_srli_si128(d, 8)), p);
        const __m128i room = _mm_set1_epi32(static_cast<int>(INT32_MAX - fraction0));
        if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpgt_epi32(offset_lo, room), _mm_cmpgt_epi32(offset_hi, room))) != 0) {
            return false;
        }
        const __m128i f0 = _mm_set1_epi32(static_cast<int>(fraction0));
        const __m128i first_lo = _mm_add_epi32(offset_lo, f0);
        const __m128i first_hi = _mm_add_epi32(offset_hi, f0);
        const auto lowest_lane = [](__m128i v) {
            v = _mm_min_epi32(v, _mm_shuffle_epi32(v, 0x4E));
            return static_cast<std::int64_t>(_mm_cvtsi128_si32(_mm_min_epi32(v, _mm_shuffle_epi32(v, 0xB1))));
        };
        const auto highest_lane = [](__m128i v) {
            v = _mm_max_epi32(v, _mm_shuffle_epi32(v, 0x4E));
            return static_cast<std::int64_t>(_mm_cvtsi128_si32(_mm_max_epi32(v, _mm_shuffle_epi32(v, 0xB1))));
        };
        const std::int64_t step_low = lowest_lane(_mm_min_epi32(step_lo, step_hi));
        const std::int64_t step_high = highest_lane(_mm_max_epi32(step_lo, step_hi));
        // Lanes of the later groups lie at first[7] + step[e] (the second
        // group) up to last7 + step[e] (the last): their extremes are the
        // extreme lane 7 plus the extreme step.
        const std::int64_t first7 = _mm_extract_epi32(first_hi, 3);
        const std::int64_t last7 = first7 + static_cast<std::int64_t>(groups - 1) * _mm_extract_epi32(step_hi, 3);
        const std::int64_t later_low = std::min(first7, last7) + step_low;
        const std::int64_t later_high = std::max(first7, last7) + step_high;
        if (later_low < INT32_MIN || later_high > INT32_MAX) {
            return false;
        }
        const std::int64_t lowest = std::min(lowest_lane(_mm_min_epi32(first_lo, first_hi)), later_low);
        const std::int64_t highest = std::max(highest_lane(_mm_max_epi32(first_lo, first_hi)), later_high);
        fast_ = true;
        // The sample and tap addresses are linear in the integer part and
        // the phase: when both ends of their ranges are even and leave room
        // for four halfwords before 0xFFF, every group's are.
        const auto inside = [](std::int64_t a) { return a >= 0 && a <= static_cast<std::int64_t>(dmem_bytes - 8); };
        proven_direct_ = (window_start & 1) == 0 && (x_scale_ & 1) == 0 && (t_scale_ & 1) == 0 &&
            inside(window_start + (lowest >> 16) * x_scale_) && inside(window_start + (highest >> 16) * x_scale_) && inside(dm_taps) &&
            inside(dm_taps + 63 * t_scale_);
        step_lo_ = step_lo;
        step_hi_ = step_hi;
        x_base16_ = _mm_set1_epi16(static_cast<std::int16_t>(window_start));
        x_scale16_ = _mm_set1_epi16(static_cast<std::int16_t>(x_scale_));
        t_scale16_ = _mm_set1_epi16(static_cast<std::int16_t>(t_scale_));
        t_base16_ = _mm_set1_epi16(static_cast<std::int16_t>(dm_taps));
        from_32_bits(first_lo, first_hi);
        return true;
    }

    void from_32_bits(__m128i lo, __m128i hi) {
        lo_ = lo;
        hi_ = hi;
        const __m128i integer = _mm_packs_epi32(_mm_srai_epi32(lo, 16), _mm_srai_epi32(hi, 16));
        const __m128i fraction = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(lo, 16), 16), _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16));
        const __m128i x = _mm_add_epi16(x_base16_, _mm_mullo_epi16(integer, x_scale16_));
        const __m128i t = _mm_add_epi16(t_base16_, _mm_mullo_epi16(_mm_srli_epi16(fraction, 10), t_scale16_));
        _mm_store_si128(reinterpret_cast<__m128i*>(x_), x);
        _mm_store_si128(reinterpret_cast<__m128i*>(t_), t);
        if (proven_direct_) {
            _mm_store_si128(reinterpret_cast<__m128i*>(x_index_), _mm_srli_epi16(x, 1));
            _mm_store_si128(reinterpret_cast<__m128i*>(t_index_), _mm_srli_epi16(t, 1));
            direct_ = true;
            _mm_store_si128(reinterpret_cast<__m128i*>(fraction_), fraction);
            last_ = _mm_shuffle_epi32(hi, 0xFF);
            return;
        }
        const __m128i mask = _mm_set1_epi16(dmem_mask);
        _mm_store_si128(reinterpret_cast<__m128i*>(x_index_), _mm_srli_epi16(_mm_and_si128(x, mask), 1));
        _mm_store_si128(reinterpret_cast<__m128i*>(t_index_), _mm_srli_epi16(_mm_and_si128(t, mask), 1));
        const __m128i odd = _mm_slli_epi16(_mm_or_si128(x, t), 15); // bit 0 to the sign bit
        const __m128i last_start = _mm_set1_epi16(dmem_bytes - 8);
        const __m128i wraps =
            _mm_or_si128(_mm_cmpgt_epi16(_mm_and_si128(x, mask), last_start), _mm_cmpgt_epi16(_mm_and_si128(t, mask), last_start));
        direct_ = _mm_movemask_epi8(_mm_or_si128(odd, wraps)) == 0;
        _mm_store_si128(reinterpret_cast<__m128i*>(fraction_), fraction);
        last_ = _mm_shuffle_epi32(hi, 0xFF); // lane 7 in every lane
    }

    void from_accumulators(const std::int64_t (&acc)[8]) {
        for (int e = 0; e < 8; ++e) {
            integer_[e] = sat16(acc[e] >> 16);
            fraction_[e] = low_part(acc[e] + frac_bias_[e]);
            x_[e] = low_part(x_base_[e] + static_cast<std::int64_t>(static_cast<std::uint16_t>(integer_[e])) * x_scale_);
            const std::int64_t phase = (static_cast<std::int64_t>(fraction_[e]) * 64) >> 16;
            t_[e] = low_part(phase * t_scale_ + t_base_[e]);
        }
        direct_ = false;
    }

    bool fast_ = false;
    bool direct_ = false;
    bool proven_direct_ = false; // every group of the call is direct
    std::int64_t weight_[8];     // C50
    std::int64_t step_[8];       // C40 * pitch
    std::int64_t frac_bias_[8];  // C50 * C60[0]
    std::int64_t x_base_[8];     // (W - 8) * C50 (C50 unsigned)
    std::int64_t t_base_[8];     // 0x0C0 * C50 (unsigned)
    std::int64_t x_scale_;       // C60[2]
    std::int64_t t_scale_;       // C60[4]
    __m128i step_lo_, step_hi_, x_base16_, x_scale16_, t_scale16_, t_base16_;
    __m128i last_ = _mm_setzero_si128();
    __m128i lo_ = _mm_setzero_si128(); // the group's 32-bit positions, lanes 0-3 and 4-7 (fast_)
    __m128i hi_ = _mm_setzero_si128();
    std::int16_t integer_[8] {};
    alignas(16) std::uint16_t fraction_[8] {};
    alignas(16) std::uint16_t x_[8] {};
    alignas(16) std::uint16_t x_index_[8] {}; // halfword index of x_ (valid when direct_)
    alignas(16) std::uint16_t t_index_[8] {};
    alignas(16) std::uint16_t t_[8] {};
};

// Four halfwords from DMEM address `a`, in the low half of a vector, at any
// address.
inline __m128i load4(const Dmem& dmem, std::uint32_t a) {
    const std::uint32_t index = (a & dmem_mask) >> 1;
    if ((a & 1) == 0 && index + 3 < dmem_bytes / 2) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dmem.halfwords() + index));
    }
    return _mm_setr_epi16(dmem.s16(a), dmem.s16(a + 2), dmem.s16(a + 4), dmem.s16(a + 6), 0, 0, 0, 0);
}

// Two lanes' four halfwords side by side: lane a in the low half, lane b in
// the high half.
inline __m128i load_pair(const std::uint16_t* a, const std::uint16_t* b) {
    return _mm_castpd_si128(
        _mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a))), reinterpret_cast<const double*>(b)));
}

// The eight lane results r_e = sat(sat(q0 + q1) + sat(q2 + q3)) with q_j the
// rounded product of input sample j and tap j. The products are taken two
// lanes to a vector (lane e's q0..q3, then lane e + 1's); two rounds of
// saturating pairwise adds then leave r_0..r_7 in order.
__m128i lane_results(const Dmem& dmem, const Positions& pos) {
    __m128i q[4];
    if (pos.direct()) [[likely]] {
        const std::uint16_t* h = dmem.halfwords();
        for (int p = 0; p < 4; ++p) {
            const __m128i x = load_pair(h + pos.x_index(2 * p), h + pos.x_index(2 * p + 1));
            const __m128i t = load_pair(h + pos.t_index(2 * p), h + pos.t_index(2 * p + 1));
            q[p] = mulf_lanes(x, t);
        }
    } else {
        for (int p = 0; p < 4; ++p) {
            const __m128i x = _mm_unpacklo_epi64(load4(dmem, pos.x(2 * p)), load4(dmem, pos.x(2 * p + 1)));
            const __m128i t = _mm_unpacklo_epi64(load4(dmem, pos.t(2 * p)), load4(dmem, pos.t(2 * p + 1)));
            q[p] = mulf_lanes(x, t);
        }
    }
    return _mm_hadds_epi16(_mm_hadds_epi16(q[0], q[1]), _mm_hadds_epi16(q[2], q[3]));
}

// Output sample e = low part of sum_m S_m[e] * r_{m + (e & 4)}.
struct Selection {
    __m128i s[4];
    bool fits_32_bits; // every lane's selection weights sum below 65535
    bool identity;

    explicit Selection(const Dmem& dmem) {
        __m128i total = _mm_setzero_si128();
        for (std::uint32_t m = 0; m < 4; ++m) {
            s[m] = dmem.vec(dm_selection + 16 * m);
            total = _mm_adds_epu16(total, s[m]);
        }
        fits_32_bits = _mm_movemask_epi8(_mm_cmpeq_epi16(total, _mm_set1_epi16(-1))) == 0;
        // S_m[e] = 1 where e & 3 == m, else 0: sample e is r_e itself.
        int matches = 0xFFFF;
        for (int m = 0; m < 4; ++m) {
            const __m128i own = _mm_setr_epi16(m == 0, m == 1, m == 2, m == 3, m == 0, m == 1, m == 2, m == 3);
            matches &= _mm_movemask_epi8(_mm_cmpeq_epi16(s[m], own));
        }
        identity = matches == 0xFFFF;
    }

    __m128i apply(__m128i r) const {
        if (identity) {
            return r;
        }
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
        alignas(16) std::uint16_t weights[4][8];
        alignas(16) std::uint16_t out[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(results), r);
        for (int m = 0; m < 4; ++m) {
            _mm_store_si128(reinterpret_cast<__m128i*>(weights[m]), s[m]);
        }
        for (int e = 0; e < 8; ++e) {
            std::int64_t sum = 0;
            for (int m = 0; m < 4; ++m) {
                sum += static_cast<std::int64_t>(weights[m][e]) * results[m + (e & 4)];
            }
            out[e] = low_part(sum);
        }
        return _mm_load_si128(reinterpret_cast<const __m128i*>(out));
    }
};

// True when the 64 phases of 4 taps at DMEM 0x0C0 (the table a tap step of 8
// reads) hold no -32768: then no rounded product can wrap.
bool taps_wrap_free(const Dmem& dmem) {
    const auto* taps = reinterpret_cast<const __m128i*>(dmem.halfwords() + dm_taps / 2);
    const __m128i most_negative = _mm_set1_epi16(-32768);
    __m128i found[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    for (int v = 0; v < 64 * 8 / 16; v += 4) {
        for (int i = 0; i < 4; ++i) {
            found[i] = _mm_or_si128(found[i], _mm_cmpeq_epi16(_mm_load_si128(taps + v + i), most_negative));
        }
    }
    return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(found[0], found[1]), _mm_or_si128(found[2], found[3]))) == 0;
}

// Lanes 2p and 2p + 1 of a group: their four samples and four taps at the
// halfword indexes in `xi` and `ti`, multiplied.
template <int P, bool WrapFree>
__m128i pair_products(const std::uint16_t* h, __m128i xi, __m128i ti) {
    const __m128i x = load_pair(h + _mm_extract_epi16(xi, 2 * P), h + _mm_extract_epi16(xi, 2 * P + 1));
    const __m128i t = load_pair(h + _mm_extract_epi16(ti, 2 * P), h + _mm_extract_epi16(ti, 2 * P + 1));
    return WrapFree ? mulf_lanes_no_wrap(x, t) : mulf_lanes(x, t);
}

// Every group of a call whose positions are proven direct, as lane_results,
// Positions::next and the store of the group loop compute them, with the
// positions kept in registers; `pos` is left at the group after the last.
template <bool WrapFree>
void render_direct_groups(Dmem& dmem, Positions& pos, std::uint32_t out, std::int32_t groups, const Selection& selection) {
    const std::uint16_t* h = dmem.halfwords();
    const Positions::Direct d = pos.direct_terms();
    __m128i lo = d.lo;
    __m128i hi = d.hi;
    for (std::int32_t group = 0; group < groups; ++group) {
        const __m128i integer = _mm_packs_epi32(_mm_srai_epi32(lo, 16), _mm_srai_epi32(hi, 16));
        const __m128i fraction = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(lo, 16), 16), _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16));
        const __m128i xi = _mm_srli_epi16(_mm_add_epi16(d.x_base, _mm_mullo_epi16(integer, d.x_scale)), 1);
        const __m128i ti = _mm_srli_epi16(_mm_add_epi16(d.t_base, _mm_mullo_epi16(_mm_srli_epi16(fraction, 10), d.t_scale)), 1);
        const __m128i q0 = pair_products<0, WrapFree>(h, xi, ti);
        const __m128i q1 = pair_products<1, WrapFree>(h, xi, ti);
        const __m128i q2 = pair_products<2, WrapFree>(h, xi, ti);
        const __m128i q3 = pair_products<3, WrapFree>(h, xi, ti);
        const __m128i r = _mm_hadds_epi16(_mm_hadds_epi16(q0, q1), _mm_hadds_epi16(q2, q3));
        dmem.set_vec(out + 16 * static_cast<std::uint32_t>(group), selection.apply(r));
        const __m128i last = _mm_shuffle_epi32(hi, 0xFF);
        lo = _mm_add_epi32(last, d.step_lo);
        hi = _mm_add_epi32(last, d.step_hi);
    }
    pos.continue_at(lo, hi);
}

void render_direct(Dmem& dmem, Positions& pos, std::uint32_t out, std::int32_t groups, const Selection& selection) {
    if (pos.tap_step() == 8 && taps_wrap_free(dmem)) {
        render_direct_groups<true>(dmem, pos, out, groups, selection);
    } else {
        render_direct_groups<false>(dmem, pos, out, groups, selection);
    }
}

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

    const std::int32_t count = static_cast<std::int16_t>(asp.byte_count());
    const std::int32_t groups = count <= 16 ? 1 : (count + 15) / 16;
    Positions pos(dmem, window, pitch, dmem.u16(dm_state + state_fraction), groups);
    const Selection selection(dmem);
    if (pos.proven_direct()) {
        render_direct(dmem, pos, out, groups, selection);
    } else {
        for (std::int32_t group = 0; group < groups; ++group) {
            dmem.set_vec(out + 16 * static_cast<std::uint32_t>(group), selection.apply(lane_results(dmem, pos)));
            pos.next();
        }
    }

    // `pos` now holds the next group: save the history at its first lane, its
    // fraction, and the input block the next call may restore.
    const std::uint32_t x0 = pos.x(0);
    dmem.copy_bytes(dm_state + state_history, x0, 8);
    dmem.set_u16(dm_state + state_fraction, pos.fraction0());
    const std::uint32_t consumed = (x0 + 8 - in) & 15;
    dmem.set_u16(dm_state + state_realign, static_cast<std::uint16_t>((16 - consumed) & 15));
    dmem.copy_bytes(dm_state + state_saved_input, x0 + 8 - consumed, 16);
    asp.dma_write(dmem.u32(dm_resample_save_address), dm_state, 32);
}

} // namespace rsp::detail
