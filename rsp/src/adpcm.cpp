// cmd_adpcm: decodes 9-byte ADPCM frames (scale and predictor index, then 16
// four-bit residual codes) into 16 samples each with an order-2 predictor
// from the codebook at DMEM 0x4C0.
#include "asp.h"
#include "order2.h"

namespace rsp::detail {


void adpcm_setup(Asp& asp) {
    asp.r[reg_state] = asp.translate(asp.w1());
    const std::uint32_t out = asp.out_buffer();
    for (std::uint32_t i = 0; i < 32; i += 2) {
        asp.dmem.set_u16(out + i, 0);
    }
    if ((asp.flags() & flag_init) == 0) {
        const std::uint32_t source = (asp.flags() & flag_loop) ? asp.dmem.u32(dm_loop_address) : asp.r[reg_state];
        asp.dma_read(source, out, 32);
    }
}

void adpcm_decode(Asp& asp) {
    Dmem& dmem = asp.dmem;
    const std::uint32_t in = asp.in_buffer();
    const std::uint32_t out = asp.out_buffer();
    const std::uint32_t frames = (asp.byte_count() + 31) / 32;
    const std::int16_t k = dmem.s16(dm_adpcm_weight);
    const OutputScale scale(dmem.s16(dm_adpcm_scale));
    // Code e of each group of four (one halfword of data) is
    // (halfword & mask[e]) * multiplier[e], low 16 bits.
    const __m128i masks = _mm_set_epi16(dmem.s16(dm_code_masks + 6), dmem.s16(dm_code_masks + 4), dmem.s16(dm_code_masks + 2),
        dmem.s16(dm_code_masks), dmem.s16(dm_code_masks + 6), dmem.s16(dm_code_masks + 4), dmem.s16(dm_code_masks + 2),
        dmem.s16(dm_code_masks));
    const __m128i mults = _mm_set_epi16(dmem.s16(dm_code_mults + 6), dmem.s16(dm_code_mults + 4), dmem.s16(dm_code_mults + 2),
        dmem.s16(dm_code_mults), dmem.s16(dm_code_mults + 6), dmem.s16(dm_code_mults + 4), dmem.s16(dm_code_mults + 2),
        dmem.s16(dm_code_mults));

    std::int16_t p2 = dmem.s16(out + 28);
    std::int16_t p1 = dmem.s16(out + 30);
    for (std::uint32_t f = 0; f < frames; ++f) {
        const std::uint32_t frame = in + 9 * f;
        const std::uint8_t header = dmem.u8(frame);
        std::int16_t data[4];
        for (std::uint32_t i = 0; i < 4; ++i) {
            data[i] = static_cast<std::int16_t>((dmem.u8(frame + 1 + 2 * i) << 8) | dmem.u8(frame + 2 + 2 * i));
        }
        const std::uint32_t shift_scale = header >> 4;
        const std::uint32_t set = dm_codebook + 32 * (header & 15u);
        const __m128i b = dmem.vec(set + 16);
        const Order2 predictor(dmem.vec(set), b, b, k);

        // Residual c*2^s for scales below 12 ((v * 2^(4+s)) >> 16 with v the
        // code in bits 15-12); scales 12-15 leave the code at c*4096.
        const __m128i shift = _mm_cvtsi32_si128(shift_scale < 12 ? static_cast<int>(12 - shift_scale) : 0);
        const auto residuals = [&](std::int16_t first, std::int16_t second) {
            const __m128i words = _mm_set_epi16(second, second, second, second, first, first, first, first);
            return _mm_sra_epi16(_mm_mullo_epi16(_mm_and_si128(words, masks), mults), shift);
        };
        const __m128i r1 = residuals(data[0], data[1]);
        const __m128i r2 = residuals(data[2], data[3]);

        const std::uint32_t dst = out + 32 + 32 * f;
        dmem.set_vec(dst, predictor.group(scale, r1, p2, p1));
        dmem.set_vec(dst + 16, predictor.group(scale, r2, p2, p1));
    }
    asp.dma_write(asp.r[reg_state], out + 32 * frames, 32);
}

} // namespace rsp::detail
