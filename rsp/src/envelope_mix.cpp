// cmd_envelope_mix: multiplies a voice's samples by left and right volumes
// that ramp exponentially towards their targets (one rate step per block of
// eight samples, each lane with its own volume) and adds them, scaled by the
// dry and wet gains, into the dry and (with `aux`) wet outputs.
#include "asp.h"

#include <algorithm>

namespace rsp::detail {

namespace {

// State record layout (working copy at DMEM 0xF90): integer parts and
// fractions of the eight lane volumes per side, then the ramp parameters.
inline constexpr std::uint32_t state_left_integer = 0x00;
inline constexpr std::uint32_t state_left_fraction = 0x10;
inline constexpr std::uint32_t state_right_integer = 0x20;
inline constexpr std::uint32_t state_right_fraction = 0x30;
inline constexpr std::uint32_t state_parameters = 0x40;
inline constexpr std::int32_t envelope_state_bytes = 0x50;

// Ramp parameters, in halfwords: target left, rate left (2), target right,
// rate right (2), dry gain, wet gain.
inline constexpr int parameter_count = 8;

// One side's eight lane volumes as 16.16 values: integer parts (signed) and
// fractions (unsigned), kept as two vectors of halfwords.
class Side {
public:
    explicit Side(const std::uint16_t* parameters)
        : target_(static_cast<std::int16_t>(parameters[0])),
          rate_(static_cast<std::int32_t>((static_cast<std::uint32_t>(parameters[1]) << 16) | parameters[2])),
          falling_(static_cast<std::int16_t>(parameters[1]) <= 0) {
        rate_vec_ = _mm_set1_epi32(rate_);
        rate_negative_ = _mm_set1_epi32(rate_ < 0 ? -1 : 0);
        target_vec_ = _mm_set1_epi16(target_);
        rate_high_ = static_cast<std::int16_t>(parameters[1]);
        rate_low_ = _mm_set1_epi16(static_cast<std::int16_t>(parameters[2]));
        rate_low_top_ = _mm_set1_epi16(parameters[2] >= 0x8000 ? -1 : 0);
    }

    // First block of an `init` call: a linear ramp across the lanes from v
    // towards v * rate:
    //   A_e = ((L[e] * f1) >> 16) + L[e] * D + C50[e] * v * 65536
    // with h1.f1 = v * rate and D = sat16(h1 - v).
    void start(std::int16_t v, const Dmem& dmem) {
        const std::int64_t product = static_cast<std::int64_t>(v) * rate_;
        const std::int64_t step = sat16(sat16(product >> 16) - static_cast<std::int64_t>(v));
        const std::uint64_t step_fraction = low_part(product);
        alignas(16) std::int16_t integers[8];
        alignas(16) std::uint16_t fractions[8];
        for (std::uint32_t e = 0; e < 8; ++e) {
            const std::uint64_t lane = dmem.u16(dm_lane_fractions + 2 * e);
            const std::int64_t acc = static_cast<std::int64_t>((lane * step_fraction) >> 16) + static_cast<std::int64_t>(lane) * step +
                static_cast<std::int64_t>(dmem.s16(dm_lane_weights + 2 * e)) * v * 65536;
            integers[e] = sat16(acc >> 16);
            fractions[e] = low_part(acc);
        }
        integer_ = limit(_mm_load_si128(reinterpret_cast<const __m128i*>(integers)));
        fraction_ = _mm_load_si128(reinterpret_cast<const __m128i*>(fractions));
    }

    // Every other block: each lane's volume times the rate, floor(V * R /
    // 65536), its integer part saturated (the fraction then 0 or 0xFFFF) and
    // limited by the target.
    void advance() {
        if ((rate_high_ == 0 || rate_high_ == 1) && advance_32_bits()) [[likely]] {
            return;
        }
        __m128i hi_lo, mid_lo, hi_hi, mid_hi;
        product(_mm_unpacklo_epi16(fraction_, integer_), hi_lo, mid_lo);
        product(_mm_unpackhi_epi16(fraction_, integer_), hi_hi, mid_hi);
        integer_ = limit(_mm_packs_epi32(hi_lo, hi_hi));
        // Usually every high part fits 16 bits and the fraction is simply
        // bits 16-31 of the product.
        const __m128i bias = _mm_set1_epi32(0x8000);
        const __m128i outside =
            _mm_or_si128(_mm_srli_epi32(_mm_add_epi32(hi_lo, bias), 16), _mm_srli_epi32(_mm_add_epi32(hi_hi, bias), 16));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(outside, _mm_setzero_si128())) == 0xFFFF) [[likely]] {
            fraction_ = _mm_packs_epi32(mid_lo, mid_hi);
        } else {
            fraction_ = _mm_packs_epi32(fraction_of(hi_lo, mid_lo), fraction_of(hi_hi, mid_hi));
        }
    }

    __m128i integers() const { return integer_; }
    __m128i fractions() const { return fraction_; }
    void set_volumes(__m128i integer, __m128i fraction) {
        integer_ = integer;
        fraction_ = fraction;
    }

    // What `advance` does for the whole call, when it is one of its two
    // 16-bit forms (advance_32_bits) or saturates every time: 0 for a rate
    // below 1.0 (falling), 1 for one in [1.0, 2.0) whose volumes stay in
    // range (rising), 2 for a rising ramp that saturates (see saturates);
    // -1 for any other. Valid once check_range has run.
    int step_kind() const {
        if (rate_high_ == 0) {
            return 0;
        }
        if (rate_high_ == 1 && stays_in_range_) {
            return 1;
        }
        return saturates_ ? 2 : -1;
    }
    struct Step {
        __m128i rate_low, rate_low_top, target, saturated;
    };
    Step step_terms() const { return {rate_low_, rate_low_top_, target_vec_, saturated_integer()}; }
    // The volume every step of kind 2 gives: the target's unsigned limit of
    // 32767, fraction 0xFFFF.
    __m128i saturated_integer() const { return limit(_mm_set1_epi16(32767)); }

    // With a rate between 1.0 and 2.0, V + D stays inside 32 bits while every
    // integer part lies in [-16384, 16383] (|D| <= |V|, so |V + D| <= 2^31 at
    // most, and the positive side ends at 2^31 - 2). A rising ramp's limit
    // keeps the parts in [0, target], so a target up to 16383 keeps them
    // there for the rest of the call: checked once, after the volumes are set.
    void check_range() {
        const __m128i parts_fit =
            _mm_and_si128(_mm_cmpgt_epi16(integer_, _mm_set1_epi16(-16385)), _mm_cmplt_epi16(integer_, _mm_set1_epi16(16384)));
        stays_in_range_ = rate_high_ == 1 && target_ >= 0 && target_ <= 16383 && _mm_movemask_epi8(parts_fit) == 0xFFFF;
        saturates_ = saturates();
    }

    void load(const Dmem& dmem, std::uint32_t integers_at, std::uint32_t fractions_at) {
        integer_ = dmem.vec(integers_at);
        fraction_ = dmem.vec(fractions_at);
    }
    void save(Dmem& dmem, std::uint32_t integers_at, std::uint32_t fractions_at) const {
        dmem.set_vec(integers_at, integer_);
        dmem.set_vec(fractions_at, fraction_);
    }

private:
    // A rising step of a volume V saturates when V * R >= 2^47: then A =
    // floor(V * R / 65536) >= 2^31, its integer part is above 32767 and
    // becomes 32767 with fraction 0xFFFF, which the target limits to c =
    // min(32767, target) (unsigned). When every lane's volume saturates now
    // and c.0xFFFF does too, every step of the call gives (c, 0xFFFF), as a
    // ramp that has reached its target at the largest rate does.
    bool saturates() const {
        if (falling_) {
            return false;
        }
        constexpr std::int64_t edge = std::int64_t {1} << 47;
        const std::int64_t settled =
            static_cast<std::int64_t>(static_cast<std::uint16_t>(_mm_extract_epi16(saturated_integer(), 0))) * 65536 + 0xFFFF;
        if (settled * rate_ < edge) {
            return false;
        }
        alignas(16) std::int16_t integers[8];
        alignas(16) std::uint16_t fractions[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(integers), integer_);
        _mm_store_si128(reinterpret_cast<__m128i*>(fractions), fraction_);
        for (int e = 0; e < 8; ++e) {
            if ((static_cast<std::int64_t>(integers[e]) * 65536 + fractions[e]) * rate_ < edge) {
                return false;
            }
        }
        return true;
    }

    // Rates below 2.0 (high half 0 or 1): floor(V * R / 65536) = V * Rh +
    // D with D = h * Rl + ((l * Rl) >> 16), which fits 32 bits. With Rh = 0
    // that is the new volume; with Rh = 1 it is V + D unless that sum leaves
    // 32 bits in some lane (then false, nothing changed: the general path
    // saturates). A volume that fits 32 bits needs no saturation.
    bool advance_32_bits() {
        const __m128i h = integer_;
        const __m128i l = fraction_;
        const __m128i hl = _mm_mullo_epi16(h, rate_low_);
        const __m128i hh = _mm_add_epi16(_mm_mulhi_epi16(h, rate_low_), _mm_and_si128(h, rate_low_top_));
        const __m128i q = _mm_mulhi_epu16(l, rate_low_);
        if (rate_high_ == 0 || stays_in_range_) {
            // The new volume fits 32 bits: its halves come straight from the
            // 16-bit parts, the fraction the sum's low half and the integer
            // part the high half plus the carries out of the fraction.
            const __m128i one = _mm_set1_epi16(1);
            __m128i fraction = _mm_add_epi16(hl, q);
            __m128i integer = _mm_add_epi16(_mm_add_epi16(hh, one), no_carry(hl, q, fraction));
            if (rate_high_ == 1) {
                const __m128i sum = _mm_add_epi16(fraction, l);
                integer = _mm_add_epi16(_mm_add_epi16(integer, h), _mm_add_epi16(one, no_carry(fraction, l, sum)));
                fraction = sum;
            }
            integer_ = limit(integer);
            fraction_ = fraction;
            return true;
        }
        const __m128i zero = _mm_setzero_si128();
        __m128i a_lo = _mm_add_epi32(_mm_unpacklo_epi16(hl, hh), _mm_unpacklo_epi16(q, zero));
        __m128i a_hi = _mm_add_epi32(_mm_unpackhi_epi16(hl, hh), _mm_unpackhi_epi16(q, zero));
        if (rate_high_ == 1) {
            const __m128i v_lo = _mm_unpacklo_epi16(l, h);
            const __m128i v_hi = _mm_unpackhi_epi16(l, h);
            const __m128i sum_lo = _mm_add_epi32(v_lo, a_lo);
            const __m128i sum_hi = _mm_add_epi32(v_hi, a_hi);
            // Signed overflow: the sum's sign differs from both addends'.
            const __m128i overflow = _mm_or_si128(_mm_and_si128(_mm_xor_si128(v_lo, sum_lo), _mm_xor_si128(a_lo, sum_lo)),
                _mm_and_si128(_mm_xor_si128(v_hi, sum_hi), _mm_xor_si128(a_hi, sum_hi)));
            if (_mm_movemask_epi8(_mm_srai_epi32(overflow, 31)) != 0) {
                return false;
            }
            a_lo = sum_lo;
            a_hi = sum_hi;
        }
        integer_ = limit(_mm_packs_epi32(_mm_srai_epi32(a_lo, 16), _mm_srai_epi32(a_hi, 16)));
        fraction_ = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a_lo, 16), 16), _mm_srai_epi32(_mm_slli_epi32(a_hi, 16), 16));
        return true;
    }

    // All ones in the lanes where x + y (unsigned) does not carry out of 16
    // bits; `sum` is x + y modulo 65536.
    static __m128i no_carry(__m128i x, __m128i y, __m128i sum) { return _mm_cmpeq_epi16(_mm_adds_epu16(x, y), sum); }

    // For four volumes V (16.16 in 32-bit lanes): the high 32 bits of the
    // signed 64-bit V * R, and bits 16-31 of it sign-extended (a halfword
    // pattern that packs unchanged). Unsigned products, corrected for the
    // signs: hi(V*R) = hi(uV*uR) - (V < 0 ? R : 0) - (R < 0 ? V : 0).
    void product(__m128i v, __m128i& high, __m128i& middle) const {
        const __m128i even = _mm_mul_epu32(v, rate_vec_);
        const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(v, 32), rate_vec_);
        const __m128i low_words = _mm_set_epi32(0, -1, 0, -1);
        const __m128i high_unsigned = _mm_or_si128(_mm_srli_epi64(even, 32), _mm_andnot_si128(low_words, odd));
        const __m128i low = _mm_or_si128(_mm_and_si128(even, low_words), _mm_slli_epi64(odd, 32));
        const __m128i correction = _mm_add_epi32(_mm_and_si128(_mm_srai_epi32(v, 31), rate_vec_), _mm_and_si128(rate_negative_, v));
        high = _mm_sub_epi32(high_unsigned, correction);
        middle = _mm_srai_epi32(low, 16);
    }

    // The fraction as a halfword pattern in a 32-bit lane: bits 16-31 of the
    // product, or 0 / 0xFFFF (-1 here) when the integer part does not fit 16
    // bits.
    static __m128i fraction_of(__m128i high, __m128i middle) {
        const __m128i fits = _mm_cmpeq_epi32(high, _mm_srai_epi32(_mm_slli_epi32(high, 16), 16));
        const __m128i clamped = _mm_xor_si128(_mm_srai_epi32(high, 31), _mm_set1_epi32(-1));
        return _mm_or_si128(_mm_and_si128(fits, middle), _mm_andnot_si128(fits, clamped));
    }

    // The integer part stops at the target: max for a falling rate, an
    // unsigned min for a rising one. The fraction is kept.
    __m128i limit(__m128i integer) const {
        if (falling_) {
            return _mm_max_epi16(integer, target_vec_);
        }
        const __m128i bias = _mm_set1_epi16(static_cast<std::int16_t>(0x8000));
        return _mm_xor_si128(_mm_min_epi16(_mm_xor_si128(integer, bias), _mm_xor_si128(target_vec_, bias)), bias);
    }

    std::int16_t target_;
    std::int32_t rate_; // 16.16
    bool falling_;      // the rate's high half is <= 0
    bool stays_in_range_ = false; // no step of this call can leave 32 bits
    bool saturates_ = false;      // every step of this call saturates
    std::int16_t rate_high_;
    __m128i rate_vec_, rate_negative_, target_vec_, rate_low_, rate_low_top_;
    __m128i integer_ = _mm_setzero_si128();
    __m128i fraction_ = _mm_setzero_si128();
};

// Side::advance of a side whose step_kind() is `Kind` (0, 1 or 2), on
// volumes held in registers.
template <int Kind>
inline void step_volumes(__m128i& integer, __m128i& fraction, const Side::Step& s) {
    if constexpr (Kind == 2) {
        integer = s.saturated;
        fraction = _mm_set1_epi16(-1);
        return;
    }
    const __m128i h = integer;
    const __m128i l = fraction;
    const __m128i one = _mm_set1_epi16(1);
    const __m128i hl = _mm_mullo_epi16(h, s.rate_low);
    const __m128i hh = _mm_add_epi16(_mm_mulhi_epi16(h, s.rate_low), _mm_and_si128(h, s.rate_low_top));
    const __m128i q = _mm_mulhi_epu16(l, s.rate_low);
    const __m128i f = _mm_add_epi16(hl, q);
    __m128i i = _mm_add_epi16(_mm_add_epi16(hh, one), _mm_cmpeq_epi16(_mm_adds_epu16(hl, q), f));
    if constexpr (Kind == 0) {
        integer = _mm_max_epi16(i, s.target);
        fraction = f;
    } else {
        const __m128i sum = _mm_add_epi16(f, l);
        i = _mm_add_epi16(_mm_add_epi16(i, h), _mm_add_epi16(one, _mm_cmpeq_epi16(_mm_adds_epu16(f, l), sum)));
        const __m128i bias = _mm_set1_epi16(static_cast<std::int16_t>(0x8000));
        integer = _mm_xor_si128(_mm_min_epi16(_mm_xor_si128(i, bias), _mm_xor_si128(s.target, bias)), bias);
        fraction = sum;
    }
}

// The buffers of one call and where the next block of each is.
struct Buffers {
    std::uint32_t in, dry_left, dry_right, wet_left, wet_right, wet_step;
};

struct Gains {
    __m128i k, dry, wet;
};

// The blocks of one call. With `Direct` every buffer is 16-byte aligned and
// none runs past the end of DMEM within the call, so each vector is one load
// or store at a pointer that steps by 16 bytes; otherwise every vector goes
// through the byte-exact accessors, which wrap at 4096.
// With `MayWrap` the unity constant or a gain is -32768, and the sums and
// the volume products need their wrap checks.
template <bool Direct, bool MayWrap>
void render(Dmem& dmem, Buffers b, const Gains& g, Side& left, Side& right, bool init, std::int32_t count) {
    auto* const bytes = reinterpret_cast<std::uint8_t*>(dmem.halfwords());
    const auto at = [bytes](std::uint32_t a) { return reinterpret_cast<__m128i*>(bytes + a); };
    const auto load = [&](std::uint32_t a) {
        if constexpr (Direct) {
            return _mm_load_si128(at(a));
        } else {
            return dmem.vec(a);
        }
    };
    const auto store = [&](std::uint32_t a, __m128i v) {
        if constexpr (Direct) {
            _mm_store_si128(at(a), v);
        } else {
            dmem.set_vec(a, v);
        }
    };
    const auto volume = [](__m128i v, __m128i gain) { return MayWrap ? mulf_lanes(v, gain) : mulf_lanes_no_wrap(v, gain); };
    const auto block = [&] {
        const __m128i x = load(b.in);
        const __m128i left_volume = left.integers();
        const __m128i right_volume = right.integers();
        // Dry left, wet left, then dry right, wet right: outputs that share a
        // buffer see the earlier one's result.
        store(b.dry_left, weighted_add<MayWrap>(load(b.dry_left), g.k, x, volume(left_volume, g.dry)));
        store(b.wet_left, weighted_add<MayWrap>(load(b.wet_left), g.k, x, volume(left_volume, g.wet)));
        store(b.dry_right, weighted_add<MayWrap>(load(b.dry_right), g.k, x, volume(right_volume, g.dry)));
        store(b.wet_right, weighted_add<MayWrap>(load(b.wet_right), g.k, x, volume(right_volume, g.wet)));
        b.in += 16;
        b.dry_left += 16;
        b.dry_right += 16;
        b.wet_left += b.wet_step;
        b.wet_right += b.wet_step;
        count -= 16;
    };
    // An `init` call's first block uses the starting ramp as it is; every
    // other block first steps the volumes.
    if (init) {
        block();
    }
    do {
        left.advance();
        right.advance();
        block();
    } while (count > 0);
}

// render<true, false> for sides whose step kinds are KindL and KindR (0, 1
// or 2): the volumes, the buffer pointers and the constants stay in
// registers.
template <int KindL, int KindR>
void render_steps(Dmem& dmem, Buffers b, const Gains& g, Side& left, Side& right, bool init, std::int32_t count) {
    auto* const bytes = reinterpret_cast<std::uint8_t*>(dmem.halfwords());
    __m128i* in = reinterpret_cast<__m128i*>(bytes + b.in);
    __m128i* dry_left = reinterpret_cast<__m128i*>(bytes + b.dry_left);
    __m128i* dry_right = reinterpret_cast<__m128i*>(bytes + b.dry_right);
    __m128i* wet_left = reinterpret_cast<__m128i*>(bytes + b.wet_left);
    __m128i* wet_right = reinterpret_cast<__m128i*>(bytes + b.wet_right);
    const std::ptrdiff_t wet_step = b.wet_step / 16;
    const Side::Step left_step = left.step_terms();
    const Side::Step right_step = right.step_terms();
    __m128i left_integer = left.integers(), left_fraction = left.fractions();
    __m128i right_integer = right.integers(), right_fraction = right.fractions();
    const __m128i k = g.k, dry = g.dry, wet = g.wet;
    const auto block = [&] {
        const __m128i x = _mm_load_si128(in);
        // Dry left, wet left, then dry right, wet right: outputs that share a
        // buffer see the earlier one's result.
        _mm_store_si128(dry_left, weighted_add<false>(_mm_load_si128(dry_left), k, x, mulf_lanes_no_wrap(left_integer, dry)));
        _mm_store_si128(wet_left, weighted_add<false>(_mm_load_si128(wet_left), k, x, mulf_lanes_no_wrap(left_integer, wet)));
        _mm_store_si128(dry_right, weighted_add<false>(_mm_load_si128(dry_right), k, x, mulf_lanes_no_wrap(right_integer, dry)));
        _mm_store_si128(wet_right, weighted_add<false>(_mm_load_si128(wet_right), k, x, mulf_lanes_no_wrap(right_integer, wet)));
        ++in;
        ++dry_left;
        ++dry_right;
        wet_left += wet_step;
        wet_right += wet_step;
        count -= 16;
    };
    if (init) {
        block();
    }
    do {
        step_volumes<KindL>(left_integer, left_fraction, left_step);
        step_volumes<KindR>(right_integer, right_fraction, right_step);
        block();
    } while (count > 0);
    left.set_volumes(left_integer, left_fraction);
    right.set_volumes(right_integer, right_fraction);
}

// The direct blocks without wrap checks: in registers when both sides step
// in one of the two 16-bit forms.
void render_direct(Dmem& dmem, const Buffers& b, const Gains& g, Side& left, Side& right, bool init, std::int32_t count) {
    const int l = left.step_kind();
    const int r = right.step_kind();
    switch (l < 0 || r < 0 ? -1 : l * 3 + r) {
    case 0:
        return render_steps<0, 0>(dmem, b, g, left, right, init, count);
    case 1:
        return render_steps<0, 1>(dmem, b, g, left, right, init, count);
    case 2:
        return render_steps<0, 2>(dmem, b, g, left, right, init, count);
    case 3:
        return render_steps<1, 0>(dmem, b, g, left, right, init, count);
    case 4:
        return render_steps<1, 1>(dmem, b, g, left, right, init, count);
    case 5:
        return render_steps<1, 2>(dmem, b, g, left, right, init, count);
    case 6:
        return render_steps<2, 0>(dmem, b, g, left, right, init, count);
    case 7:
        return render_steps<2, 1>(dmem, b, g, left, right, init, count);
    case 8:
        return render_steps<2, 2>(dmem, b, g, left, right, init, count);
    default:
        return render<true, false>(dmem, b, g, left, right, init, count);
    }
}

} // namespace

void envelope_mix_setup(Asp& asp) {
    asp.r[reg_state] = asp.translate(asp.w1());
    if ((asp.flags() & flag_init) == 0) {
        asp.dma_read(asp.r[reg_state], dm_state, envelope_state_bytes);
    }
}

void envelope_mix_run(Asp& asp) {
    Dmem& dmem = asp.dmem;
    const bool init = (asp.flags() & flag_init) != 0;
    const bool aux = (asp.flags() & flag_aux) != 0;

    std::uint16_t parameters[parameter_count];
    const std::uint32_t parameters_at = init ? dm_target_left : dm_state + state_parameters;
    for (std::uint32_t i = 0; i < parameter_count; ++i) {
        parameters[i] = dmem.u16(parameters_at + 2 * i);
    }
    Side left(parameters);
    Side right(parameters + 3);
    const std::int16_t unity = dmem.s16(dm_unity);
    const Gains gains {_mm_set1_epi16(unity), _mm_set1_epi16(static_cast<std::int16_t>(parameters[6])),
        _mm_set1_epi16(static_cast<std::int16_t>(parameters[7]))};

    Buffers b {};
    b.in = asp.in_buffer();
    b.dry_left = asp.out_buffer();
    b.dry_right = dmem.u16(dm_aux_dry_right);
    b.wet_left = aux ? dmem.u16(dm_aux_wet_left) : dm_wet_scratch;
    b.wet_right = aux ? dmem.u16(dm_aux_wet_right) : dm_wet_scratch;
    b.wet_step = aux ? 16 : 0;
    // ceil(byte_count / 16) blocks, at least one, two with `init`.
    const auto count = static_cast<std::int32_t>(asp.byte_count());
    if (init) {
        left.start(dmem.s16(dm_volume_left), dmem);
        right.start(dmem.s16(dm_volume_right), dmem);
    } else {
        left.load(dmem, dm_state + state_left_integer, dm_state + state_left_fraction);
        right.load(dmem, dm_state + state_right_integer, dm_state + state_right_fraction);
    }
    left.check_range();
    right.check_range();

    // The call covers `blocks` blocks (see `render`): the buffers that step
    // reach 16 * blocks bytes from their start, the wet scratch (step 0) 16.
    const std::int32_t blocks = std::max(init ? 2 : 1, (count + 15) / 16);
    const auto fits = [blocks](std::uint32_t start, std::uint32_t step) {
        return (start & 15) == 0 && start + (step == 0 ? 16 : 16 * static_cast<std::uint32_t>(blocks)) <= dmem_bytes;
    };
    const bool direct =
        fits(b.in, 16) && fits(b.dry_left, 16) && fits(b.dry_right, 16) && fits(b.wet_left, b.wet_step) && fits(b.wet_right, b.wet_step);
    if (unity == -32768 || parameters[6] == 0x8000 || parameters[7] == 0x8000) {
        direct ? render<true, true>(dmem, b, gains, left, right, init, count)
               : render<false, true>(dmem, b, gains, left, right, init, count);
    } else {
        direct ? render_direct(dmem, b, gains, left, right, init, count) : render<false, false>(dmem, b, gains, left, right, init, count);
    }

    left.save(dmem, dm_state + state_left_integer, dm_state + state_left_fraction);
    right.save(dmem, dm_state + state_right_integer, dm_state + state_right_fraction);
    for (std::uint32_t i = 0; i < parameter_count; ++i) {
        dmem.set_u16(dm_state + state_parameters + 2 * i, parameters[i]);
    }
    asp.dma_write(asp.r[reg_state], dm_state, envelope_state_bytes);
}

} // namespace rsp::detail
