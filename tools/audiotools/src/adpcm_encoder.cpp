/*
 * Encodes 16-bit samples as ADPCM by exhaustive search. encode() takes the given predictors or
 * fits one to the signal, turns each into a codebook set with rows(), then tries every scale with
 * every set on each frame of 16 samples. Each trial runs through Decoder, a model of the real
 * decoding arithmetic, and the one with the least squared error is written as 9 bytes. The last
 * two decoded samples, not the input's, carry into the next frame, so the encoder's history
 * matches what a decoder will hold.
 */
#include "audiotools/adpcm_encoder.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace audiotools {

namespace {

std::int16_t clamp16(double v) {
    const double r = std::round(v);
    return static_cast<std::int16_t>(r < -32768.0 ? -32768.0 : (r > 32767.0 ? 32767.0 : r));
}

std::int16_t sat16(std::int64_t v) {
    return static_cast<std::int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

// The least-squares order-2 predictor of the whole signal (autocorrelation
// method), or none when the signal gives no usable fit.
bool fit_predictor(std::span<const std::int16_t> x, Predictor& p) {
    // Autocorrelation at lags 0, 1 and 2; samples before the start count as zero.
    double r0 = 0.0, r1 = 0.0, r2 = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        r0 += double(x[n]) * x[n];
        if (n >= 1) {
            r1 += double(x[n]) * x[n - 1];
        }
        if (n >= 2) {
            r2 += double(x[n]) * x[n - 2];
        }
    }
    const double det = r0 * r0 - r1 * r1;
    // Silence gives r0 = 0, and a nearly singular system would blow up the division below. The
    // limit is relative to r0 squared, so loudness does not affect the test. p is left untouched
    // on failure.
    if (r0 <= 0.0 || std::fabs(det) < 1e-9 * r0 * r0) {
        return false;
    }
    // Solves r1 = a1 r0 + a2 r1 and r2 = a1 r1 + a2 r0 by Cramer's rule.
    p.a1 = r1 * (r0 - r2) / det;
    p.a2 = (r0 * r2 - r1 * r1) / det;
    return true;
}

struct Set {
    std::int16_t a[8];
    std::int16_t b[8];
};

// The decoder: one group of eight from residuals, exactly as the microcode
// computes it (sum kept to 32 bits, scaled by J, saturated).
struct Decoder {
    std::int32_t k;
    std::int32_t j;

    std::int16_t output(const Set& s, int i, std::int16_t p2, std::int16_t p1, const std::int32_t* r) const {
        // Summing as unsigned makes overflow wrap at 32 bits, where a signed sum would be
        // undefined.
        std::uint32_t sum = static_cast<std::uint32_t>(s.a[i] * p2) + static_cast<std::uint32_t>(s.b[i] * p1);
        for (int m = 0; m < i; ++m) {
            // b is the impulse response one step on, so residual m reaches output i through b[i -
            // 1 - m]: residual 0 adds b[0] * r[0] to output 1.
            sum += static_cast<std::uint32_t>(s.b[i - 1 - m] * r[m]);
        }
        sum += static_cast<std::uint32_t>(k * r[i]);
        // The wrapped sum is read as signed again and widened before the product. With k = 2048
        // and j = 32 the two scales cancel (2048 * 32 = 65536), so a residual of 1 moves the
        // output by 1.
        return sat16((static_cast<std::int64_t>(static_cast<std::int32_t>(sum)) * j) >> 16);
    }
};

std::int32_t residual(int code, int scale) {
    return scale < 12 ? code * (1 << scale) : code * 4096;
}

struct FrameChoice {
    double error = std::numeric_limits<double>::infinity();
    int codes[16] {};
    std::int16_t out[16] {};
};

// The search is greedy: each sample keeps its best code before the next is tried, because later
// outputs depend on the residuals already chosen. p2 is the older of the two previous outputs.
FrameChoice encode_frame(const Decoder& dec, const Set& set, int scale, const std::int16_t* x, std::int16_t p2, std::int16_t p1) {
    FrameChoice c;
    c.error = 0.0;
    for (int g = 0; g < 2; ++g) {
        // Residuals act only inside their group of eight; the second group sees the first only
        // through p2 and p1.
        std::int32_t r[8] {};
        for (int i = 0; i < 8; ++i) {
            const int n = 8 * g + i;
            long best_error = std::numeric_limits<long>::max();
            for (int code = -8; code <= 7; ++code) {
                r[i] = residual(code, scale);
                const std::int16_t y = dec.output(set, i, p2, p1, r);
                const long e = std::labs(static_cast<long>(x[n]) - y);
                if (e < best_error) {
                    best_error = e;
                    c.codes[n] = code;
                    c.out[n] = y;
                }
            }
            // The trial loop leaves r[i] at code 7, so the chosen code's residual must be put back
            // before later samples read it.
            r[i] = residual(c.codes[n], scale);
            c.error += double(best_error) * double(best_error);
        }
        p2 = c.out[8 * g + 6];
        p1 = c.out[8 * g + 7];
    }
    return c;
}

} // namespace

// Unrolls the recursion so that each of eight outputs depends directly on the two samples before
// the group. With a1 = 1 and a2 = 0, h is 1 throughout, so a is 0 and b is k in every place: the
// last sample is held.
void AdpcmEncoder::rows(const Predictor& p, std::int16_t k, std::int16_t (&a)[8], std::int16_t (&b)[8]) {
    // Impulse response of the recursion: h[0] = 1, h[n] = a1 h[n-1] + a2 h[n-2].
    double h[9] = {1.0, p.a1};
    for (int n = 2; n < 9; ++n) {
        h[n] = p.a1 * h[n - 1] + p.a2 * h[n - 2];
    }
    for (int i = 0; i < 8; ++i) {
        a[i] = clamp16(p.a2 * h[i] * k);
        b[i] = clamp16(h[i + 1] * k);
    }
}

std::vector<std::uint8_t> AdpcmEncoding::codebook_bytes() const {
    std::vector<std::uint8_t> bytes;
    for (const std::int16_t v : codebook) {
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
        bytes.push_back(static_cast<std::uint8_t>(v));
    }
    return bytes;
}

AdpcmEncoding AdpcmEncoder::encode(std::span<const std::int16_t> samples) const {
    std::vector<Predictor> predictors = options_.predictors;
    if (predictors.empty()) {
        // A default predictor goes first, so there is at least one set even when the fit fails, as
        // it does for empty input.
        predictors.push_back({});
        Predictor fit;
        if (fit_predictor(samples, fit)) {
            predictors.push_back(fit);
        }
    }
    if (predictors.size() > 8) {
        throw std::invalid_argument("at most 8 predictor sets");
    }
    AdpcmEncoding enc;
    std::vector<Set> sets(predictors.size());
    for (std::size_t p = 0; p < predictors.size(); ++p) {
        rows(predictors[p], options_.residual_weight, sets[p].a, sets[p].b);
        enc.codebook.insert(enc.codebook.end(), sets[p].a, sets[p].a + 8);
        enc.codebook.insert(enc.codebook.end(), sets[p].b, sets[p].b + 8);
    }

    const Decoder dec {options_.residual_weight, options_.output_scale};
    // Rounded up: 17 samples make 2 frames, the second padded with 15 zeros.
    const std::size_t frames = (samples.size() + 15) / 16;
    std::int16_t p2 = 0;
    std::int16_t p1 = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        std::int16_t x[16] {};
        for (std::size_t i = 0; i < 16 && 16 * f + i < samples.size(); ++i) {
            x[i] = samples[16 * f + i];
        }
        FrameChoice best;
        int best_scale = 0;
        std::size_t best_set = 0;
        for (int scale = 0; scale <= 12; ++scale) {
            for (std::size_t p = 0; p < sets.size(); ++p) {
                const FrameChoice c = encode_frame(dec, sets[p], scale, x, p2, p1);
                // The error starts at infinity, so the first trial is taken; on a tie the lower
                // scale, then the lower set, stays.
                if (c.error < best.error) {
                    best = c;
                    best_scale = scale;
                    best_set = p;
                }
            }
        }
        // Scale in the high four bits, set in the low four: scale 3 with set 1 gives 0x31.
        enc.frames.push_back(static_cast<std::uint8_t>((best_scale << 4) | static_cast<int>(best_set)));
        for (int i = 0; i < 16; i += 2) {
            // Masking keeps the low four bits of a negative code: 3 and -1 pack as 0x3F.
            enc.frames.push_back(static_cast<std::uint8_t>(((best.codes[i] & 15) << 4) | (best.codes[i + 1] & 15)));
        }
        enc.reconstruction.insert(enc.reconstruction.end(), best.out, best.out + 16);
        p2 = best.out[14];
        p1 = best.out[15];
    }
    return enc;
}

} // namespace audiotools
