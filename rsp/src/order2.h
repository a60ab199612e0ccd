#pragma once
// The order-2 recursion that the ADPCM decoder and the pole filter share.
// Output i of a group of eight inputs u[0..7], from the two previous outputs
// p2 (two back) and p1 (one back):
//   S_i = A[i]*p2 + B[i]*p1 + sum_{j<i} C[i-1-j]*u[j] + g*u[i]   (kept to 32 bits)
//   out[i] = sat16((S_i * J) >> 16)
// The ADPCM decoder uses C = B and g = K on its residuals; the pole filter C =
// the gain-scaled B and g = its gain on its input, with J = 4.
//
// As a matrix product: five column pairs (A,B), (c0,c1) .. (c6,c7), with
// c_j = [0 x j, g, C[0], C[1], ...], against the pairs (p2,p1), (u0,u1) ..
// (u6,u7). Pair products summed with pmaddwd wrap at 32 bits exactly as the
// sum is kept.
#include <emmintrin.h>

#include <cstdint>

namespace rsp::detail {

// sat16((S * J) >> 16) for eight 32-bit sums, without 64-bit lanes:
// S*J >> 16 == Sh*J + floor(Sl*J / 65536) with S = Sh*65536 + Sl.
struct OutputScale {
    __m128i j;
    __m128i negative; // all ones when J < 0
    __m128i shift;    // 16 - n when J = 2^n: then S*J >> 16 is S >> (16 - n)
    bool power_of_two;

    explicit OutputScale(std::int16_t value)
        : j(_mm_set1_epi16(value)), negative(_mm_set1_epi16(value < 0 ? -1 : 0)), shift(_mm_setzero_si128()),
          power_of_two(value > 0 && (value & (value - 1)) == 0) {
        if (power_of_two) {
            int n = 0;
            while ((1 << n) != value) {
                ++n;
            }
            shift = _mm_cvtsi32_si128(16 - n);
        }
    }

    __m128i apply(__m128i sum_lo, __m128i sum_hi) const {
        if (power_of_two) {
            return _mm_packs_epi32(_mm_sra_epi32(sum_lo, shift), _mm_sra_epi32(sum_hi, shift));
        }
        const __m128i high = _mm_packs_epi32(_mm_srai_epi32(sum_lo, 16), _mm_srai_epi32(sum_hi, 16));
        const __m128i low = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(sum_lo, 16), 16), _mm_srai_epi32(_mm_slli_epi32(sum_hi, 16), 16));
        // Low half unsigned times signed J: the unsigned high product less the
        // low half when J is negative.
        const __m128i low_product = _mm_sub_epi16(_mm_mulhi_epu16(low, j), _mm_and_si128(low, negative));
        const __m128i hj_lo16 = _mm_mullo_epi16(high, j);
        const __m128i hj_hi16 = _mm_mulhi_epi16(high, j);
        const __m128i zero = _mm_setzero_si128();
        const __m128i total_lo =
            _mm_add_epi32(_mm_unpacklo_epi16(hj_lo16, hj_hi16), _mm_srai_epi32(_mm_unpacklo_epi16(zero, low_product), 16));
        const __m128i total_hi =
            _mm_add_epi32(_mm_unpackhi_epi16(hj_lo16, hj_hi16), _mm_srai_epi32(_mm_unpackhi_epi16(zero, low_product), 16));
        return _mm_packs_epi32(total_lo, total_hi);
    }
};

class Order2 {
public:
    Order2() = default;
    // a, b: the history rows; c: the input row; g: the current input's weight.
    Order2(__m128i a, __m128i b, __m128i c, std::int16_t g) {
        const __m128i first = _mm_insert_epi16(_mm_slli_si128(c, 2), g, 0);
        const __m128i c0 = first;
        const __m128i c1 = _mm_slli_si128(first, 2);
        const __m128i c2 = _mm_slli_si128(first, 4);
        const __m128i c3 = _mm_slli_si128(first, 6);
        const __m128i c4 = _mm_slli_si128(first, 8);
        const __m128i c5 = _mm_slli_si128(first, 10);
        const __m128i c6 = _mm_slli_si128(first, 12);
        const __m128i c7 = _mm_slli_si128(first, 14);
        lo_[0] = _mm_unpacklo_epi16(a, b);
        hi_[0] = _mm_unpackhi_epi16(a, b);
        lo_[1] = _mm_unpacklo_epi16(c0, c1);
        hi_[1] = _mm_unpackhi_epi16(c0, c1);
        lo_[2] = _mm_unpacklo_epi16(c2, c3);
        hi_[2] = _mm_unpackhi_epi16(c2, c3);
        lo_[3] = _mm_unpacklo_epi16(c4, c5);
        hi_[3] = _mm_unpackhi_epi16(c4, c5);
        lo_[4] = _mm_unpacklo_epi16(c6, c7);
        hi_[4] = _mm_unpackhi_epi16(c6, c7);
    }

    // The (p2, p1) pair as the groups take it: p2 in the low halfword of
    // every 32-bit lane, p1 in the high one.
    static __m128i history(std::int16_t p2, std::int16_t p1) {
        return _mm_set1_epi32(
            static_cast<int>(static_cast<std::uint16_t>(p2) | (static_cast<std::uint32_t>(static_cast<std::uint16_t>(p1)) << 16)));
    }

    // One group of eight outputs from eight inputs; `history` becomes its
    // last two outputs (halfwords 6 and 7, the fourth 32-bit lane, spread).
    __m128i group(const OutputScale& scale, __m128i u, __m128i& history) const {
        const __m128i u01 = _mm_shuffle_epi32(u, 0x00);
        const __m128i u23 = _mm_shuffle_epi32(u, 0x55);
        const __m128i u45 = _mm_shuffle_epi32(u, 0xAA);
        const __m128i u67 = _mm_shuffle_epi32(u, 0xFF);
        __m128i lo = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(lo_[1], u01), _mm_madd_epi16(lo_[2], u23)),
            _mm_add_epi32(_mm_madd_epi16(lo_[3], u45), _mm_madd_epi16(lo_[4], u67)));
        __m128i hi = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(hi_[1], u01), _mm_madd_epi16(hi_[2], u23)),
            _mm_add_epi32(_mm_madd_epi16(hi_[3], u45), _mm_madd_epi16(hi_[4], u67)));
        lo = _mm_add_epi32(lo, _mm_madd_epi16(lo_[0], history));
        hi = _mm_add_epi32(hi, _mm_madd_epi16(hi_[0], history));
        const __m128i out = scale.apply(lo, hi);
        history = _mm_shuffle_epi32(out, 0xFF);
        return out;
    }

private:
    __m128i lo_[5]; // column pairs, lanes 0-3
    __m128i hi_[5]; // lanes 4-7
};

} // namespace rsp::detail
