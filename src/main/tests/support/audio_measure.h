#pragma once
// Measurements of what an audio device played: 48 kHz float stereo as SDL's
// "disk" driver writes it or a test's own device keeps it, split into its two
// sides. Pitch by zero crossings
// (a lone tone) or by demodulation (a tone among others), onsets, peaks, a
// held note's cleanness, and the file as a WAV for listening.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

namespace audio_measure {

inline constexpr double device_rate = 48000.0;

// Float stereo `bytes` (left first), the two sides apart and interleaved.
inline void split_stereo_floats(
    const std::vector<std::uint8_t>& bytes, std::vector<float>& left, std::vector<float>& right, std::vector<float>& interleaved) {
    interleaved.resize(bytes.size() / sizeof(float));
    std::memcpy(interleaved.data(), bytes.data(), interleaved.size() * sizeof(float));
    for (std::size_t i = 0; i + 1 < interleaved.size(); i += 2) {
        left.push_back(interleaved[i]);
        right.push_back(interleaved[i + 1]);
    }
}

// The float samples of `path`, left and right apart; false when unreadable.
inline bool read_stereo_floats(
    const std::string& path, std::vector<float>& left, std::vector<float>& right, std::vector<float>& interleaved) {
    // Read whole at its known size: a loaded machine's recording runs to
    // gigabytes, and a vector grown byte by byte would hold up to twice that.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return false;
    }
    const std::streamoff size = in.tellg();
    in.seekg(0);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::streamoff>(size, 0)));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
        return false;
    }
    split_stereo_floats(bytes, left, right, interleaved);
    return true;
}

// The frequency of a lone tone in x[from, to): a line fitted through its
// upward zero crossings (each placed by linear interpolation).
inline double zero_crossing_frequency(const std::vector<float>& x, std::size_t from, std::size_t to) {
    std::vector<double> crossings;
    for (std::size_t i = from; i + 1 < to; ++i) {
        if (x[i] < 0.0f && x[i + 1] >= 0.0f) {
            crossings.push_back(static_cast<double>(i) + x[i] / (x[i] - x[i + 1]));
        }
    }
    const double n = static_cast<double>(crossings.size());
    double sk = 0, st = 0, skk = 0, skt = 0;
    for (std::size_t k = 0; k < crossings.size(); ++k) {
        const double kk = static_cast<double>(k);
        sk += kk;
        st += crossings[k];
        skk += kk * kk;
        skt += kk * crossings[k];
    }
    const double period = (n * skt - sk * st) / (n * skk - sk * sk);
    return device_rate / period;
}

// The frequency of the tone near `expected` in x[from, to), among others: the
// signal is mixed down by `expected`, summed in Hann-windowed blocks (which
// shut out tones further than a few block frequencies away), and a line
// through the blocks' unwrapped phases gives the offset.
inline double demodulated_frequency(const std::vector<float>& x, std::size_t from, std::size_t to, double expected) {
    constexpr std::size_t block = 4096, hop = 1024;
    std::vector<double> times, phases;
    double last = 0, unwrap = 0;
    for (std::size_t b = from; b + block <= to; b += hop) {
        std::complex<double> z = 0;
        for (std::size_t i = 0; i < block; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(block));
            const double angle = -2.0 * std::numbers::pi * expected * static_cast<double>(b + i) / device_rate;
            z += w * static_cast<double>(x[b + i]) * std::polar(1.0, angle);
        }
        double phase = std::arg(z);
        if (!phases.empty()) {
            while (phase + unwrap - last > std::numbers::pi) {
                unwrap -= 2 * std::numbers::pi;
            }
            while (phase + unwrap - last < -std::numbers::pi) {
                unwrap += 2 * std::numbers::pi;
            }
        }
        last = phase + unwrap;
        phases.push_back(last);
        times.push_back(static_cast<double>(b + block / 2) / device_rate);
    }
    const double n = static_cast<double>(times.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t k = 0; k < times.size(); ++k) {
        sx += times[k];
        sy += phases[k];
        sxx += times[k] * times[k];
        sxy += times[k] * phases[k];
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return expected + slope / (2.0 * std::numbers::pi);
}

inline double cents(double measured, double expected) {
    return 1200.0 * std::log2(measured / expected);
}

// The first sample at or after `from` whose magnitude reaches `threshold`.
inline std::size_t onset(const std::vector<float>& x, std::size_t from, float threshold) {
    for (std::size_t i = from; i < x.size(); ++i) {
        if (std::abs(x[i]) >= threshold) {
            return i;
        }
    }
    return x.size();
}

inline float peak(const std::vector<float>& x, std::size_t from, std::size_t to) {
    float p = 0;
    for (std::size_t i = from; i < to && i < x.size(); ++i) {
        p = std::max(p, std::abs(x[i]));
    }
    return p;
}

// The length of the longest run of exact zeros in x[from, to).
inline std::size_t longest_zero_run(const std::vector<float>& x, std::size_t from, std::size_t to) {
    std::size_t longest = 0, run = 0;
    for (std::size_t i = from; i < to && i < x.size(); ++i) {
        run = x[i] == 0.0f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// Checks a held note of a lone tone in side[from, to): its pitch within one
// cent, no run of zeros (an underrun), every period within 1 % of the tone's
// (a shorter one is a chunk thinned at a join) and no step steeper than the
// tone allows (a click). Returns the pitch error in cents.
inline double expect_clean_note(const std::vector<float>& side, std::size_t from, std::size_t to, double want, const std::string& what) {
    if (to >= side.size()) {
        ADD_FAILURE() << what << ": the note ends past the recording (sample " << to << " of " << side.size() << ")";
        return 0.0;
    }
    if ((to - from) * want / device_rate < 100.0) {
        ADD_FAILURE() << what << ": fewer than 100 periods to measure";
        return 0.0;
    }
    EXPECT_LT(longest_zero_run(side, from, to), 4u) << what << ": exact zeros inside the note (an underrun)";
    const double got = zero_crossing_frequency(side, from, to);
    const double error = cents(got, want);
    EXPECT_NEAR(error, 0.0, 1.0) << what << ": " << got << " Hz for " << want << " Hz";
    double previous = -1;
    for (std::size_t i = from; i + 1 < to; ++i) {
        if (side[i] < 0.0f && side[i + 1] >= 0.0f) {
            const double crossing = static_cast<double>(i) + side[i] / (side[i] - side[i + 1]);
            if (previous >= 0 && std::abs((crossing - previous) * want / device_rate - 1.0) > 0.01) {
                ADD_FAILURE() << what << ": a period of " << crossing - previous << " samples at sample " << i
                              << " (a pitch jump: samples thinned at a join)";
                break;
            }
            previous = crossing;
        }
    }
    const float amplitude = peak(side, from, to);
    const double limit = 1.25 * amplitude * 2.0 * std::numbers::pi * want / device_rate;
    for (std::size_t i = from; i + 1 < to; ++i) {
        if (std::abs(side[i + 1] - side[i]) > limit) {
            ADD_FAILURE() << what << ": a click of " << std::abs(side[i + 1] - side[i]) << " (limit " << limit << ") at sample " << i;
            break;
        }
    }
    return error;
}

// How long (in game samples) the effect unit of `fx` (a synthesizer effect
// table: section count, delay length, then eight words a section) rings
// after its input stops: per section the loops a sample needs to fall below
// one 16-bit step at the section's feedback, over the section's delay, plus
// the delay line.
inline double effect_tail(const std::vector<std::int32_t>& fx) {
    double tail = fx[1];
    for (std::int32_t section = 0; section < fx[0]; ++section) {
        const std::int32_t* f = &fx[2 + 8 * static_cast<std::size_t>(section)];
        const double feedback = std::max(std::abs(f[2]), 1) / 32768.0;
        tail += std::ceil(std::log(32768.0) / std::log(1.0 / feedback)) * (f[1] - f[0]);
    }
    return tail;
}

inline void write_float_wav(const std::string& path, const std::vector<float>& interleaved) {
    std::ofstream out(path, std::ios::binary);
    ASSERT_TRUE(out) << path;
    const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const std::uint32_t bytes = static_cast<std::uint32_t>(interleaved.size() * sizeof(float));
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(3); // IEEE float
    u16(2);
    u32(48000);
    u32(48000 * 8);
    u16(8);
    u16(32);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char*>(interleaved.data()), static_cast<std::streamsize>(bytes));
}

} // namespace audio_measure
