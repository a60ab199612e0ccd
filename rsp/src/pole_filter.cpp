// cmd_pole_filter: a two-pole recursive filter with an input gain, on the
// coefficient rows the caller loaded at DMEM 0x4C0 (row A weighs the output
// two back, row B the output one back; both 14 fractional bits).
#include "asp.h"
#include "order2.h"

namespace rsp::detail {

namespace {

inline constexpr std::uint32_t row_a = dm_codebook;
inline constexpr std::uint32_t row_b = dm_codebook + 16;
inline constexpr std::int32_t pole_state_bytes = 8; // the last four outputs

} // namespace

// With a byte count of 0 the command does nothing at all.
void pole_filter_setup(Asp& asp) {
    asp.r[reg_state] = asp.translate(asp.w1());
    if (asp.byte_count() == 0) {
        return;
    }
    if ((asp.flags() & flag_init) == 0) {
        asp.dma_read(asp.r[reg_state], dm_state, pole_state_bytes);
        return;
    }
    for (std::uint32_t i = 0; i < pole_state_bytes; i += 2) {
        asp.dmem.set_u16(dm_state + i, 0);
    }
}

void pole_filter_run(Asp& asp) {
    Dmem& dmem = asp.dmem;
    const std::uint32_t blocks = (asp.byte_count() + 15) / 16;
    if (blocks == 0) {
        return;
    }
    const auto gain = static_cast<std::int16_t>(asp.w0() & 0xFFFF);

    // B scaled by the gain replaces B in DMEM: B'[i] = (B[i] * u) >> 16 with
    // u = (4 * gain) & 0xFFFF unsigned. A second call without a reload scales
    // it again.
    const std::int64_t u = (4u * static_cast<std::uint32_t>(asp.w0())) & 0xFFFF;
    const __m128i a = dmem.vec(row_a);
    const __m128i b = dmem.vec(row_b);
    alignas(16) std::int16_t scaled[8];
    for (std::uint32_t i = 0; i < 8; ++i) {
        scaled[i] = static_cast<std::int16_t>((dmem.s16(row_b + 2 * i) * u) >> 16);
    }
    const __m128i b_scaled = _mm_load_si128(reinterpret_cast<const __m128i*>(scaled));
    dmem.set_vec(row_b, b_scaled);

    const Order2 filter(a, b, b_scaled, gain);
    const OutputScale scale(4); // (T * 4) >> 16: T >> 14
    __m128i history = Order2::history(dmem.s16(dm_state + 4), dmem.s16(dm_state + 6));
    const std::uint32_t in = asp.in_buffer();
    const std::uint32_t out = asp.out_buffer();
    __m128i last = _mm_setzero_si128();
    for (std::uint32_t block = 0; block < blocks; ++block) {
        last = filter.group(scale, dmem.vec(in + 16 * block), history);
        dmem.set_vec(out + 16 * block, last);
    }
    alignas(16) std::uint16_t outputs[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(outputs), last);
    for (std::uint32_t i = 0; i < 4; ++i) {
        dmem.set_u16(dm_state + 2 * i, outputs[4 + i]);
    }
    asp.dma_write(asp.r[reg_state], dm_state, pole_state_bytes);
}

} // namespace rsp::detail
