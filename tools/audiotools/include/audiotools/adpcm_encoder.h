#pragma once
// A test-only ADPCM encoder for the audio microcode's 9-byte frames (scale
// and predictor index, then 16 four-bit codes): for every frame it tries each
// scale 0-12 with each predictor set, picks each code greedily against the
// exact decoder, and keeps the pair with the smallest squared error. It
// returns the frames, the codebook (two rows of eight per predictor set) and
// its own bit-exact decoding, which the microcode must reproduce.
//
//   const auto enc = audiotools::AdpcmEncoder().encode(samples);
//   // enc.frames -> in_buffer, enc.codebook_bytes() -> cmd_load_codebook,
//   // the microcode's output == enc.reconstruction

#include <cstdint>
#include <span>
#include <vector>

namespace audiotools {

// x[n] ~ a1 * x[n-1] + a2 * x[n-2]
struct Predictor {
    double a1 = 0.0;
    double a2 = 0.0;
};

struct AdpcmEncoding {
    std::vector<std::uint8_t> frames;                 // 9 bytes per 16 samples
    std::vector<std::int16_t> codebook;               // per set: row A (8), then row B (8)
    std::vector<std::int16_t> reconstruction;         // the decoder's output, 16 per frame
    std::vector<std::uint8_t> codebook_bytes() const; // big-endian, as cmd_load_codebook reads it
};

class AdpcmEncoder {
public:
    struct Options {
        std::int16_t residual_weight = 2048; // K at DMEM 0x00A: 1.0 in the codebook's fixed point
        std::int16_t output_scale = 32;      // J at DMEM 0x008
        // Predictor sets (at most 8); empty: silence (all zero) and the
        // signal's own order-2 least-squares fit.
        std::vector<Predictor> predictors;
    };

    AdpcmEncoder() = default;
    explicit AdpcmEncoder(Options options) : options_(std::move(options)) {}

    // Encodes `samples` (the last frame padded with zeros) from silent
    // history.
    AdpcmEncoding encode(std::span<const std::int16_t> samples) const;

    // A predictor set's two rows: A[i] weighs the sample two back, B[i] the
    // sample one back, for output i of a group of eight.
    static void rows(const Predictor& p, std::int16_t k, std::int16_t (&a)[8], std::int16_t (&b)[8]);

private:
    Options options_;
};

} // namespace audiotools
