// cmd_adpcm: decodes 9-byte ADPCM frames (scale and predictor index, then 16
// four-bit residual codes) into 16 samples each with an order-2 predictor
// from the codebook at DMEM 0x4C0.
#include "asp.h"
#include "order2.h"

namespace rsp::detail {

void adpcm_setup(Asp& asp) {
    asp.r[reg_state] = asp.translate(asp.w1());
    const std::uint32_t out = asp.out_buffer();
    // The 32 bytes in front of the output start as zeros; without `init`
    // the transfer then writes all of them.
    if ((asp.flags() & flag_init) == 0) {
        const std::uint32_t source = (asp.flags() & flag_loop) ? asp.dmem.u32(dm_loop_address) : asp.r[reg_state];
        asp.dma_read(source, out, 32);
        return;
    }
    asp.dmem.set_vec(out, _mm_setzero_si128());
    asp.dmem.set_vec(out + 16, _mm_setzero_si128());
}

namespace {

// A frame's header byte and its four halfwords of codes (lanes 0-3).
struct FrameBytes {
    std::uint8_t header;
    __m128i data;
};

FrameBytes read_frame(const Dmem& dmem, std::uint32_t a) {
    a &= dmem_mask;
    const std::uint16_t* h = dmem.halfwords();
    if (a + 17 <= dmem_bytes) [[likely]] {
        // Eight halfwords from the one holding the header byte (or the one
        // after it), which stay inside the data memory.
        if (a & 1) {
            return {static_cast<std::uint8_t>(h[a >> 1]), _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + (a >> 1) + 1))};
        }
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + (a >> 1)));
        return {static_cast<std::uint8_t>(h[a >> 1] >> 8), _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(_mm_srli_si128(v, 2), 8))};
    }
    alignas(16) std::uint16_t data[8] {};
    for (std::uint32_t i = 0; i < 4; ++i) {
        data[i] = static_cast<std::uint16_t>((dmem.u8(a + 1 + 2 * i) << 8) | dmem.u8(a + 2 + 2 * i));
    }
    return {dmem.u8(a), _mm_load_si128(reinterpret_cast<const __m128i*>(data))};
}

// True when [start, start + length) (modulo 4096) meets the codebook area or
// the sample area a predictor index up to 15 reaches (0x4C0-0x6BF).
bool overlaps_predictors(std::uint32_t start, std::uint32_t length) {
    constexpr std::uint32_t first = dm_codebook;
    constexpr std::uint32_t end = dm_codebook + 16 * 32;
    if (length >= dmem_bytes) {
        return true;
    }
    start &= dmem_mask;
    const auto meets = [](std::uint32_t a, std::uint32_t b) { return a < end && b > first; };
    if (start + length <= dmem_bytes) {
        return meets(start, start + length);
    }
    return meets(start, dmem_bytes) || meets(0, start + length - dmem_bytes);
}

} // namespace

void adpcm_decode(Asp& asp) {
    Dmem& dmem = asp.dmem;
    const std::uint32_t in = asp.in_buffer();
    const std::uint32_t out = asp.out_buffer();
    const std::uint32_t frames = (asp.byte_count() + 31) / 32;
    const std::int16_t k = dmem.s16(dm_adpcm_weight);
    const OutputScale scale(dmem.s16(dm_adpcm_scale));
    // Code e of each group of four (one halfword of data) is
    // (halfword & mask[e]) * multiplier[e], low 16 bits.
    const __m128i masks = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dmem.halfwords() + dm_code_masks / 2)),
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dmem.halfwords() + dm_code_masks / 2)));
    const __m128i mults = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dmem.halfwords() + dm_code_mults / 2)),
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dmem.halfwords() + dm_code_mults / 2)));

    // Predictor sets are built once per command unless the output runs over
    // the rows they come from.
    const bool rebuild = overlaps_predictors(out + 32, 32 * frames);
    alignas(16) Order2 predictors[16];
    std::uint32_t built = 0;

    __m128i history = Order2::history(dmem.s16(out + 28), dmem.s16(out + 30));
    for (std::uint32_t f = 0; f < frames; ++f) {
        const FrameBytes frame = read_frame(dmem, in + 9 * f);
        const std::uint32_t index = frame.header & 15u;
        if (rebuild || (built & (1u << index)) == 0) {
            const std::uint32_t set = dm_codebook + 32 * index;
            const __m128i b = dmem.vec(set + 16);
            predictors[index] = Order2(dmem.vec(set), b, b, k);
            built |= 1u << index;
        }
        const Order2& predictor = predictors[index];

        // Residual c*2^s for scales below 12 ((v * 2^(4+s)) >> 16 with v the
        // code in bits 15-12); scales 12-15 leave the code at c*4096.
        const std::uint32_t shift_scale = frame.header >> 4;
        const __m128i shift = _mm_cvtsi32_si128(shift_scale < 12 ? static_cast<int>(12 - shift_scale) : 0);
        const __m128i doubled = _mm_unpacklo_epi16(frame.data, frame.data);
        const __m128i r1 = _mm_sra_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_unpacklo_epi32(doubled, doubled), masks), mults), shift);
        const __m128i r2 = _mm_sra_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_unpackhi_epi32(doubled, doubled), masks), mults), shift);

        const std::uint32_t dst = out + 32 + 32 * f;
        dmem.set_vec(dst, predictor.group(scale, r1, history));
        dmem.set_vec(dst + 16, predictor.group(scale, r2, history));
    }
    asp.dma_write(asp.r[reg_state], out + 32 * frames, 32);
}

} // namespace rsp::detail
