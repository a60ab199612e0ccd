// cmd_envelope_mix: multiplies a voice's samples by left and right volumes
// that ramp exponentially towards their targets (one rate step per block of
// eight samples, each lane with its own volume) and adds them, scaled by the
// dry and wet gains, into the dry and (with `aux`) wet outputs.
#include "asp.h"

namespace rsp::detail {

namespace {

// State record layout (working copy at DMEM 0xF90): integer parts and
// fractions of the eight lane volumes per side, then the ramp parameters.
inline constexpr std::uint32_t state_left_integer = 0x00;
inline constexpr std::uint32_t state_left_fraction = 0x10;
inline constexpr std::uint32_t state_right_integer = 0x20;
inline constexpr std::uint32_t state_right_fraction = 0x30;
inline constexpr std::uint32_t state_parameters = 0x40;
inline constexpr std::int32_t state_bytes = 0x50;

// Ramp parameters, in halfwords: target left, rate left (2), target right,
// rate right (2), dry gain, wet gain.
inline constexpr int parameter_count = 8;

struct Side {
    std::int16_t integer[8];
    std::uint16_t fraction[8];
    std::int64_t rate;   // 16.16
    std::int16_t target;
    bool falling;        // rate's high half <= 0

    void set(int e, std::int64_t acc) {
        std::int16_t h = sat16(acc >> 16);
        // The integer part stops at the target; the fraction is kept.
        if (falling) {
            h = h < target ? target : h;
        } else {
            h = static_cast<std::uint16_t>(h) < static_cast<std::uint16_t>(target) ? h : target;
        }
        integer[e] = h;
        fraction[e] = low_part(acc);
    }

    // First block of an `init` call: a linear ramp across the lanes from v
    // towards v * rate.
    void start(std::int16_t v, const std::uint16_t (&lane_fraction)[8], const std::int16_t (&lane_weight)[8]) {
        const std::int64_t product = v * rate;
        const std::int64_t step = sat16(sat16(product >> 16) - static_cast<std::int64_t>(v));
        const std::uint64_t step_fraction = low_part(product);
        for (int e = 0; e < 8; ++e) {
            const std::int64_t acc = static_cast<std::int64_t>((lane_fraction[e] * step_fraction) >> 16) + lane_fraction[e] * step +
                static_cast<std::int64_t>(lane_weight[e]) * v * 65536;
            set(e, acc);
        }
    }

    // Every other block: each lane's volume times the rate.
    void advance() {
        for (int e = 0; e < 8; ++e) {
            const std::int64_t volume = static_cast<std::int64_t>(integer[e]) * 65536 + fraction[e];
            set(e, (volume * rate) >> 16);
        }
    }

    __m128i integers() const { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(integer)); }

    void load(const Dmem& dmem, std::uint32_t integers_at, std::uint32_t fractions_at) {
        for (std::uint32_t e = 0; e < 8; ++e) {
            integer[e] = dmem.s16(integers_at + 2 * e);
            fraction[e] = dmem.u16(fractions_at + 2 * e);
        }
    }
    void save(Dmem& dmem, std::uint32_t integers_at, std::uint32_t fractions_at) const {
        for (std::uint32_t e = 0; e < 8; ++e) {
            dmem.set_u16(integers_at + 2 * e, static_cast<std::uint16_t>(integer[e]));
            dmem.set_u16(fractions_at + 2 * e, fraction[e]);
        }
    }
};

Side make_side(const std::uint16_t* parameters) {
    Side side {};
    side.target = static_cast<std::int16_t>(parameters[0]);
    side.rate = static_cast<std::int32_t>((static_cast<std::uint32_t>(parameters[1]) << 16) | parameters[2]);
    side.falling = static_cast<std::int16_t>(parameters[1]) <= 0;
    return side;
}

} // namespace

void envelope_mix_setup(Asp& asp) {
    asp.r[reg_state] = asp.translate(asp.w1());
    if ((asp.flags() & flag_init) == 0) {
        asp.dma_read(asp.r[reg_state], dm_state, state_bytes);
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
    Side left = make_side(parameters);
    Side right = make_side(parameters + 3);
    const __m128i dry_gain = _mm_set1_epi16(static_cast<std::int16_t>(parameters[6]));
    const __m128i wet_gain = _mm_set1_epi16(static_cast<std::int16_t>(parameters[7]));
    const __m128i k = _mm_set1_epi16(dmem.s16(dm_unity));

    std::uint32_t in = asp.in_buffer();
    std::uint32_t dry_left = asp.out_buffer();
    std::uint32_t dry_right = dmem.u16(dm_aux_dry_right);
    std::uint32_t wet_left = aux ? dmem.u16(dm_aux_wet_left) : dm_wet_scratch;
    std::uint32_t wet_right = aux ? dmem.u16(dm_aux_wet_right) : dm_wet_scratch;
    const std::uint32_t wet_step = aux ? 16 : 0;

    const auto mix_block = [&] {
        const __m128i x = dmem.vec(in);
        const __m128i left_volume = left.integers();
        const __m128i right_volume = right.integers();
        // Dry left, wet left, then dry right, wet right: outputs that share a
        // buffer see the earlier one's result.
        dmem.set_vec(dry_left, weighted_add(dmem.vec(dry_left), k, x, mulf_lanes(left_volume, dry_gain)));
        dmem.set_vec(wet_left, weighted_add(dmem.vec(wet_left), k, x, mulf_lanes(left_volume, wet_gain)));
        dmem.set_vec(dry_right, weighted_add(dmem.vec(dry_right), k, x, mulf_lanes(right_volume, dry_gain)));
        dmem.set_vec(wet_right, weighted_add(dmem.vec(wet_right), k, x, mulf_lanes(right_volume, wet_gain)));
        in += 16;
        dry_left += 16;
        dry_right += 16;
        wet_left += wet_step;
        wet_right += wet_step;
    };

    std::int32_t count = static_cast<std::int16_t>(asp.byte_count());
    if (init) {
        std::uint16_t lane_fraction[8];
        std::int16_t lane_weight[8];
        for (std::uint32_t e = 0; e < 8; ++e) {
            lane_fraction[e] = dmem.u16(dm_lane_fractions + 2 * e);
            lane_weight[e] = dmem.s16(dm_lane_weights + 2 * e);
        }
        left.start(dmem.s16(dm_volume_left), lane_fraction, lane_weight);
        right.start(dmem.s16(dm_volume_right), lane_fraction, lane_weight);
        mix_block();
        count -= 16;
    } else {
        left.load(dmem, dm_state + state_left_integer, dm_state + state_left_fraction);
        right.load(dmem, dm_state + state_right_integer, dm_state + state_right_fraction);
    }
    do {
        left.advance();
        right.advance();
        mix_block();
        count -= 16;
    } while (count > 0);

    left.save(dmem, dm_state + state_left_integer, dm_state + state_left_fraction);
    right.save(dmem, dm_state + state_right_integer, dm_state + state_right_fraction);
    for (std::uint32_t i = 0; i < parameter_count; ++i) {
        dmem.set_u16(dm_state + state_parameters + 2 * i, parameters[i]);
    }
    asp.dma_write(asp.r[reg_state], dm_state, state_bytes);
}

} // namespace rsp::detail
