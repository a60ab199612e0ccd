// The signal commands against a plain scalar model written from their
// formulas (one sample, one product at a time, 64-bit arithmetic), on random
// buffers, states and microcode constants, including constants the game's
// data never holds: every byte of DMEM and of the state record must agree.
#include "asp_test_support.h"

#include <algorithm>
#include <array>

namespace asp_test {
namespace {


// Returns the clamped value still in 64 bits, so callers can go on adding and multiplying without
// overflow. 32768 becomes 32767 and -32769 becomes -32768.
std::int64_t sat(std::int64_t v) {
    return v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
}
// The accumulator's low half, clamped when its high part leaves 16 bits.
std::uint16_t accumulator_low(std::int64_t v) {
    // The shift is arithmetic, so the range test is signed while the result is unsigned.
    // 0x7FFF8000 has the high part 32767 and returns 0x8000; 0x80000000 has the high part 32768
    // and returns 0xFFFF; -5 has the high part -1 and returns 0xFFFB, the same bits as -5 in a
    // halfword.
    const std::int64_t high = v >> 16;
    return high < -32768 ? 0 : (high > 32767 ? 0xFFFF : static_cast<std::uint16_t>(v & 0xFFFF));
}
// Keeps the low 32 bits and reads them as signed, so 0x80000000 turns into -2^31 instead of
// clamping. The ADPCM and pole filter models sum in 64 bits and apply this once at the end, which
// gives the same result as wrapping after each addition.
std::int64_t wrap32(std::int64_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

// The data memory as plain big-endian bytes.
struct Model {
    std::array<std::uint8_t, 4096> b {};

    // Copies the live DMEM byte by byte. It has to run after every poke and before the command
    // executes, or the model would start from other data than the microcode.
    static Model snapshot() {
        Model m;
        for (std::uint32_t a = 0; a < 4096; ++a) {
            m.b[a] = dmem_u8(a);
        }
        return m;
    }
    // The mask wraps addresses at 4 KB, so 0x1000 reads byte 0. The models rely on it when a
    // buffer runs past 0xFFF or a computed address is larger than the memory.
    std::uint8_t u8(std::uint32_t a) const { return b[a & 0xFFF]; }
    void set_u8(std::uint32_t a, std::uint32_t v) { b[a & 0xFFF] = static_cast<std::uint8_t>(v); }
    // Each byte is addressed and wrapped on its own, so odd addresses work and a halfword at 0xFFF
    // takes its low byte from 0x000.
    std::uint16_t u16(std::uint32_t a) const { return static_cast<std::uint16_t>((u8(a) << 8) | u8(a + 1)); }
    std::int64_t s16(std::uint32_t a) const { return static_cast<std::int16_t>(u16(a)); }
    // Only the low 16 bits of `v` survive. Callers pass negative samples cast to unsigned, and -1
    // is stored as 0xFF 0xFF.
    void set_u16(std::uint32_t a, std::uint32_t v) {
        set_u8(a, v >> 8);
        set_u8(a + 1, v);
    }
    std::uint32_t u32(std::uint32_t a) const { return (std::uint32_t {u16(a)} << 16) | u16(a + 2); }
    void set_u32(std::uint32_t a, std::uint32_t v) {
        set_u16(a, v >> 16);
        set_u16(a + 2, v);
    }
    void load(std::uint32_t a, const std::vector<std::uint8_t>& bytes) {
        for (std::uint32_t i = 0; i < bytes.size(); ++i) {
            set_u8(a + i, bytes[i]);
        }
    }
    std::vector<std::uint8_t> bytes(std::uint32_t a, std::uint32_t n) const {
        std::vector<std::uint8_t> out(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            out[i] = u8(a + i);
        }
        return out;
    }
};

// ---- The model's commands (state record in, state record out) ----------------

void model_adpcm(Model& d, std::uint32_t w0, std::vector<std::uint8_t>& record) {
    // The buffer addresses and the byte count come from DMEM, where the tests poke them; only the
    // flags come from the command word.
    const std::uint32_t in = d.u16(0x360), out = d.u16(0x362), count = d.u16(0x364);
    // The 32 bytes at `out` hold the frame before the first decoded one. With bit 16 of w0 set
    // they stay zero, otherwise the state record replaces them; decoded samples start at out + 32.
    for (std::uint32_t i = 0; i < 32; ++i) {
        d.set_u8(out + i, 0);
    }
    if (((w0 >> 16) & 1) == 0) {
        d.load(out, record);
    }
    std::int64_t p2 = d.s16(out + 28), p1 = d.s16(out + 30);
    // Read from data memory instead of being written here as numbers, so that constants randomized
    // by a test reach the model as well.
    const std::int64_t j_scale = d.s16(0x008), k = d.s16(0x00A);
    // Rounds up to whole frames of 32 output bytes: 0 gives none, 1 gives one and 33 gives two.
    const std::uint32_t frames = (count + 31) / 32;
    for (std::uint32_t f = 0; f < frames; ++f) {
        // A frame takes 9 input bytes, one header and eight of data, for 16 samples, so every
        // second frame starts at the opposite parity. The header's low four bits select a 32-byte
        // coefficient set from 0x4C0; sets 8 to 15 start at 0x5C0 or above, inside the sample
        // area.
        const std::uint32_t base = in + 9 * f;
        const std::uint32_t scale = d.u8(base) >> 4, set = 0x4C0 + 32 * (d.u8(base) & 15u);
        std::int64_t r[16];
        for (std::uint32_t g = 0; g < 4; ++g) {
            const std::uint32_t half = (std::uint32_t {d.u8(base + 1 + 2 * g)} << 8) | d.u8(base + 2 + 2 * g);
            for (std::uint32_t e = 0; e < 4; ++e) {
                // The mask isolates a field and the multiplier moves it up; the cast keeps 16 bits
                // and makes the top one the sign. With a mask of 0x00F0 and a multiplier of
                // 0x0100, the halfword 0x12F4 gives 0xF000, which is -4096.
                const auto v = static_cast<std::int16_t>((half & d.u16(0x030 + 2 * e)) * static_cast<std::uint32_t>(d.u16(0x038 + 2 * e)));
                // Below 12 this is a right shift by 12 - scale, rounding down: -4096 at scale 0
                // becomes -1, and 28672 at scale 11 becomes 14336. From 12 up the value passes
                // unshifted.
                r[4 * g + e] = scale < 12 ? (std::int64_t {v} * (std::int64_t {1} << (4 + scale))) >> 16 : v;
            }
        }
        std::int64_t a[8], b[8];
        for (std::uint32_t i = 0; i < 8; ++i) {
            a[i] = d.s16(set + 2 * i);
            b[i] = d.s16(set + 16 + 2 * i);
        }
        for (std::uint32_t g = 0; g < 2; ++g) {
            std::int64_t y[8];
            for (std::uint32_t i = 0; i < 8; ++i) {
                // Each of the eight outputs is computed directly from the two samples before the
                // group and the group's own inputs, without using its neighbours' outputs. For i =
                // 2 the sum is a[2]*p2 + b[2]*p1 + k*r[2] + b[1]*r[0] + b[0]*r[1].
                std::int64_t s = a[i] * p2 + b[i] * p1 + k * r[8 * g + i];
                for (std::uint32_t m = 0; m < i; ++m) {
                    s += b[i - 1 - m] * r[8 * g + m];
                }
                // The order matters: the sum wraps to 32 bits first, then is scaled, and only the
                // scaled result saturates. Clamping the sum instead would give other samples once
                // large coefficients overflow it.
                y[i] = sat((wrap32(s) * j_scale) >> 16);
            }
            for (std::uint32_t i = 0; i < 8; ++i) {
                d.set_u16(out + 32 + 32 * f + 16 * g + 2 * i, static_cast<std::uint32_t>(y[i]));
            }
            // The next group continues from the saturated samples, across frames too, because p2
            // and p1 live outside both loops.
            p2 = y[6];
            p1 = y[7];
        }
    }
    // The new state is the last decoded frame. With no frames it is the 32 bytes at `out`, so the
    // cleared or loaded history is what gets stored.
    record = d.bytes(out + 32 * frames, 32);
}

// Steps eight positions at a time through the input, interpolates four samples at each, and leaves
// behind what the next call needs to continue. The state address is also written to 0xFD0, because
// the comparison covers all of DMEM and not just the samples.
void model_resample(Model& d, std::uint32_t w0, std::uint32_t state, std::vector<std::uint8_t>& record) {
    const std::uint32_t flags = (w0 >> 16) & 0xFF;
    const std::int64_t pitch = w0 & 0xFFFF;
    d.set_u32(0xFD0, state);
    if (flags & 1) {
        // Only the four history samples and the fraction at 0xF98 are cleared. The realign
        // distance at 0xF9A and the 16 bytes at 0xFA0 keep what DMEM holds, and flag 2 can still
        // use them in the same call.
        for (std::uint32_t i = 0; i < 10; ++i) {
            d.set_u8(0xF90 + i, 0);
        }
    } else {
        d.load(0xF90, record);
    }
    const std::uint32_t in = d.u16(0x360), out = d.u16(0x362);
    std::int64_t count = static_cast<std::int16_t>(d.u16(0x364));
    std::uint32_t w = in;
    // Puts the 16 saved bytes in front of the input and starts that many realign bytes earlier.
    // With a distance of 12, reading starts at in - 12, the fifth saved byte.
    if (flags & 2) {
        for (std::uint32_t i = 0; i < 16; ++i) {
            d.set_u8(in - 16 + i, d.u8(0xFA0 + i));
        }
        w = (in - d.u16(0xF9A)) & 0xFFFF;
    }
    // The four history samples go directly below the start of reading. This must follow the copy
    // above, which overlaps it: with a distance of 0 the history replaces the upper half of the 16
    // saved bytes.
    for (std::uint32_t i = 0; i < 8; ++i) {
        d.set_u8(w - 8 + i, d.u8(0xF90 + i));
    }
    std::int64_t acc[8], integer[8], fraction[8];
    std::uint32_t x[8], t[8];
    const auto c40 = [&](std::uint32_t e) { return d.s16(0x040 + 2 * e); };
    const auto c50 = [&](std::uint32_t e) { return d.s16(0x050 + 2 * e); };
    // Splits each lane's 16.16 position into a saturated integer part and a fraction, then derives
    // the sample address x and the tap address t. It runs once before the first group and again
    // after each group.
    const auto positions = [&] {
        for (std::uint32_t e = 0; e < 8; ++e) {
            integer[e] = sat(acc[e] >> 16);
            fraction[e] = accumulator_low(acc[e] + c50(e) * d.s16(0x060));
            // Addresses count from w - 8, the oldest history sample. If the C50 lane is 1 and the
            // halfword at 0x064 is 2, an integer part of 3 gives w - 8 + 6. The mix of signed and
            // unsigned factors matters once a test randomizes these constants.
            x[e] = accumulator_low(static_cast<std::int16_t>(w - 8) * std::int64_t {d.u16(0x050 + 2 * e)} +
                static_cast<std::uint16_t>(integer[e]) * d.s16(0x064));
            // The top six bits of the fraction select one of 64 rows of taps starting at 0x0C0. If
            // the halfword at 0x068 is 8, the size of a row of four taps, a fraction of 0x8000
            // selects row 32 at 0x1C0.
            t[e] = accumulator_low(((fraction[e] * 64) >> 16) * d.s16(0x068) + 0x0C0 * std::int64_t {d.u16(0x050 + 2 * e)});
        }
    };
    const std::int64_t f0 = d.u16(0xF98);
    for (std::uint32_t e = 0; e < 8; ++e) {
        // The first group starts two C50 steps earlier than later ones. If C50 is 1 and C40 runs
        // 2, 4 to 16, the lanes stand at 0, 2 to 14 times the pitch past the saved fraction. Both
        // subtractions saturate separately, which shows with randomized constants.
        acc[e] = c50(e) * f0 + sat(sat(c40(e) - c50(e)) - c50(e)) * pitch;
    }
    positions();
    // The count is tested after a group is written, so a count of 0, or one that is negative as a
    // signed halfword, still produces one group of eight samples.
    for (std::uint32_t g = 0;; ++g) {
        std::int64_t r[8];
        for (std::uint32_t e = 0; e < 8; ++e) {
            std::int64_t q[4];
            for (std::uint32_t j = 0; j < 4; ++j) {
                // A rounded fractional product. Only -32768 times -32768 needs the clamp: 2^31 +
                // 0x8000 shifts down to 32768 and becomes 32767.
                q[j] = sat((2 * d.s16(x[e] + 2 * j) * d.s16(t[e] + 2 * j) + 0x8000) >> 16);
            }
            // The products are added in pairs and each sum saturates, so the grouping changes the
            // result. 30000, 30000, -30000 and 0 give 32767 - 30000 = 2767, where a plain sum
            // would give 30000.
            r[e] = sat(sat(q[0] + q[1]) + sat(q[2] + q[3]));
        }
        for (std::uint32_t e = 0; e < 8; ++e) {
            std::int64_t sum = 0;
            // Every output lane is a weighted sum of the four results in its own half, lanes 0-3
            // or 4-7. Weights of 0 and 1 simply select a result; randomized weights test the full
            // unsigned-by-signed sum and its clamp.
            for (std::uint32_t m = 0; m < 4; ++m) {
                sum += std::int64_t {d.u16(0x070 + 16 * m + 2 * e)} * r[m + (e & 4)];
            }
            d.set_u16(out + 16 * g + 2 * e, accumulator_low(sum));
        }
        // All lanes of the next group are measured from the last lane of this one, so any clamping
        // of that lane's integer or fraction carries over to the whole group.
        const std::int64_t i7 = integer[7], f7 = fraction[7];
        for (std::uint32_t e = 0; e < 8; ++e) {
            acc[e] = c50(e) * f7 + c50(e) * i7 * 65536 + c40(e) * pitch;
        }
        // Advancing before the exit test means that after the last group lane 0 describes the next
        // sample to be produced. The state saved below depends on that.
        positions();
        count -= 16;
        if (count <= 0) {
            break;
        }
    }
    for (std::uint32_t i = 0; i < 8; ++i) {
        d.set_u8(0xF90 + i, d.u8(x[0] + i));
    }
    d.set_u16(0xF98, static_cast<std::uint32_t>(fraction[0]));
    // Saves the 16-byte block that holds the next input, aligned relative to `in`. If x[0] + 8 is
    // in + 20, the distance becomes 12 and the bytes from in + 16 are kept; a later call with flag
    // 2 copies them to in - 16 and starts at in - 12, which is the old in + 20.
    const std::uint32_t e = x[0] + 8 - in;
    d.set_u16(0xF9A, (16 - (e & 15)) & 15);
    for (std::uint32_t i = 0; i < 16; ++i) {
        d.set_u8(0xFA0 + i, d.u8(x[0] + 8 - (e & 15) + i));
    }
    record = d.bytes(0xF90, 32);
}

// Ramps a left and a right volume per block of eight samples and mixes the input into four
// outputs. The 80-byte record holds, for each side, eight integer and eight fraction halfwords,
// followed by the eight parameters at 0xFD0.
void model_envelope(Model& d, std::uint32_t w0, std::vector<std::uint8_t>& record) {
    const bool init = (w0 >> 16) & 1, aux = (w0 >> 16) & 8;
    if (!init) {
        d.load(0xF90, record);
    }
    // An init call takes its parameters from the command area at 0x370. A continuing call finds
    // them in the record that was just loaded, so later pokes to 0x370 have no effect on a running
    // ramp.
    const std::uint32_t p = init ? 0x370 : 0xFD0;
    std::uint16_t params[8];
    for (std::uint32_t i = 0; i < 8; ++i) {
        params[i] = d.u16(p + 2 * i);
    }
    const std::int64_t k = d.s16(0x00C);
    struct Side {
        std::int64_t t, rate;
        bool falling;
        std::int64_t h[8], l[8];
    } sides[2];
    for (int s = 0; s < 2; ++s) {
        sides[s].t = static_cast<std::int16_t>(params[3 * s]);
        // The direction comes from the signed high half alone: 0x0000FFFF, just under 1.0, is
        // falling, while 0x00010000, exactly 1.0, is rising.
        sides[s].falling = static_cast<std::int16_t>(params[3 * s + 1]) <= 0;
        sides[s].rate = static_cast<std::int16_t>(params[3 * s + 1]) * std::int64_t {65536} + params[3 * s + 2];
        for (std::uint32_t e = 0; e < 8; ++e) {
            sides[s].h[e] = d.s16(0xF90 + 32 * s + 2 * e);
            sides[s].l[e] = d.u16(0xFA0 + 32 * s + 2 * e);
        }
    }
    // Stops a lane at its target. A falling side takes the signed maximum; a rising side takes the
    // unsigned minimum, so a negative volume such as 0xFFFF counts as large and is replaced by a
    // target of 0x4000. The fraction is stored from the unclamped value even when the target
    // replaces the integer part.
    const auto limit = [](Side& side, std::uint32_t e, std::int64_t a) {
        std::int64_t h = sat(a >> 16);
        if (side.falling) {
            h = h > side.t ? h : side.t;
        } else {
            h = static_cast<std::uint16_t>(h) < static_cast<std::uint16_t>(side.t) ? h : side.t;
        }
        side.h[e] = h;
        side.l[e] = accumulator_low(a);
    };
    std::uint32_t in = d.u16(0x360), dl = d.u16(0x362), dr = d.u16(0x36A);
    // Without aux both wet outputs point to the same 16 bytes at 0xFE0 and do not advance. The
    // mixing still runs there, so those bytes change and are compared too.
    std::uint32_t wl = aux ? d.u16(0x36C) : 0xFE0, wr = aux ? d.u16(0x36E) : 0xFE0;
    const auto block = [&] {
        // The input is copied first, so an output that overlaps it cannot alter the samples of the
        // current block. The outputs are then updated one after another, and overlapping ones
        // accumulate in the order dl, wl, dr, wr.
        std::int64_t x[8];
        for (std::uint32_t e = 0; e < 8; ++e) {
            x[e] = d.s16(in + 2 * e);
        }
        const std::uint32_t outs[4] = {dl, wl, dr, wr};
        for (int o = 0; o < 4; ++o) {
            const Side& side = sides[o / 2];
            const std::int64_t gain = static_cast<std::int16_t>(params[6 + (o & 1)]);
            for (std::uint32_t e = 0; e < 8; ++e) {
                // Volume times dry or wet gain, rounded: 0x4000 times 0x4000 gives 0x2000. This
                // product is clamped before it multiplies the input.
                const std::int64_t g = sat((2 * side.h[e] * gain + 0x8000) >> 16);
                const std::int64_t y = d.s16(outs[o] + 2 * e);
                // Both products share one rounding constant and one final clamp. Rounding or
                // saturating them separately could change the low bit or the clipped samples.
                d.set_u16(outs[o] + 2 * e, static_cast<std::uint32_t>(sat((2 * k * y + 0x8000 + 2 * x[e] * g) >> 16)));
            }
        }
        in += 16;
        dl += 16;
        dr += 16;
        wl += aux ? 16 : 0;
        wr += aux ? 16 : 0;
    };
    std::int64_t count = d.u16(0x364);
    if (init) {
        for (int s = 0; s < 2; ++s) {
            Side& side = sides[s];
            const std::int64_t v = d.s16(0x366 + 2 * s);
            const std::int64_t product = v * (side.rate >> 16) * 65536 + v * (side.rate & 0xFFFF);
            const std::int64_t f1 = accumulator_low(product);
            // How far the integer volume moves in one block at this rate. A start volume of 4096
            // at rate 1.5 gives a product of 6144.0, a step of 2048 and a fraction of 0.
            const std::int64_t step = sat(sat(product >> 16) - v);
            for (std::uint32_t e = 0; e < 8; ++e) {
                const std::int64_t lane = d.u16(0x0B0 + 2 * e);
                // Spreads the first step over the eight lanes. If the C50 lane is 1, a lane weight
                // of 0x8000 with the start 4096 and step 2048 gives 4096 + 1024 = 5120. The lanes
                // read from 0xF90 earlier are overwritten here before they are used.
                limit(side, e, ((lane * f1) >> 16) + lane * step + d.s16(0x050 + 2 * e) * v * 65536);
            }
        }
        block();
        count -= 16;
    }
    // Runs at least once even if the init block has used up the count. An init call therefore
    // mixes two blocks or more and a continuing call one or more, which is why the tests reserve
    // 32 spare bytes per buffer.
    do {
        for (Side& side : sides) {
            for (std::uint32_t e = 0; e < 8; ++e) {
                const std::int64_t rh = side.rate >> 16, rl = side.rate & 0xFFFF;
                // A 32 by 32 bit product built from halves, where only the lowest partial product
                // loses bits. A volume of 100.5 at rate 1.5 adds 6553600 + 3276800 + 32768 + 16384
                // = 9879552, which is 150.75.
                limit(side, e, side.h[e] * rh * 65536 + side.h[e] * rl + side.l[e] * rh + ((side.l[e] * rl) >> 16));
            }
        }
        block();
        count -= 16;
    } while (count > 0);
    for (int s = 0; s < 2; ++s) {
        for (std::uint32_t e = 0; e < 8; ++e) {
            d.set_u16(0xF90 + 32 * s + 2 * e, static_cast<std::uint32_t>(sides[s].h[e]));
            d.set_u16(0xFA0 + 32 * s + 2 * e, static_cast<std::uint32_t>(sides[s].l[e]));
        }
    }
    for (std::uint32_t i = 0; i < 8; ++i) {
        d.set_u16(0xFD0 + 2 * i, params[i]);
    }
    record = d.bytes(0xF90, 80);
}

// Filters blocks of eight samples from the last two outputs and the block's inputs. A zero count
// returns before anything is touched, so neither the record, the scratch at 0xF90 nor row B
// changes.
void model_pole_filter(Model& d, std::uint32_t w0, std::vector<std::uint8_t>& record) {
    const std::uint32_t count = d.u16(0x364);
    if (count == 0) {
        return;
    }
    if ((w0 >> 16) & 1) {
        for (std::uint32_t i = 0; i < 8; ++i) {
            d.set_u8(0xF90 + i, 0);
        }
    } else {
        d.load(0xF90, record);
    }
    std::int64_t y2 = d.s16(0xF94), y1 = d.s16(0xF96);
    const std::int64_t g = static_cast<std::int16_t>(w0 & 0xFFFF);
    // The gain as an unsigned 16-bit fraction. 0x2000 gives 0x8000 and halves row B; the mask
    // drops higher bits, so 0x4000 gives 0 and the scaled row is all zero.
    const std::int64_t u = (4 * g) & 0xFFFF;
    std::int64_t a[8], b[8], scaled[8];
    for (std::uint32_t i = 0; i < 8; ++i) {
        a[i] = d.s16(0x4C0 + 2 * i);
        b[i] = d.s16(0x4D0 + 2 * i);
        scaled[i] = (b[i] * u) >> 16;
        // The scaled row replaces B in data memory, while the local `b` keeps the original for the
        // y1 term below.
        d.set_u16(0x4D0 + 2 * i, static_cast<std::uint32_t>(scaled[i]));
    }
    const std::uint32_t in = d.u16(0x360), out = d.u16(0x362);
    std::int64_t y[8] {};
    for (std::uint32_t blk = 0; blk < (count + 15) / 16; ++blk) {
        std::int64_t x[8];
        for (std::uint32_t i = 0; i < 8; ++i) {
            x[i] = d.s16(in + 16 * blk + 2 * i);
        }
        for (std::uint32_t i = 0; i < 8; ++i) {
            // Past outputs use the unscaled rows, since the gain is already in them; inputs use
            // the gain or the scaled row. The sum wraps at 32 bits and the factor 4 makes 0x4000
            // equal 1.0: with zero rows, 30000 at gain 0x2000 gives 15000.
            std::int64_t total = a[i] * y2 + b[i] * y1 + g * x[i];
            for (std::uint32_t j = 0; j < i; ++j) {
                total += scaled[i - 1 - j] * x[j];
            }
            y[i] = sat((wrap32(total) * 4) >> 16);
            d.set_u16(out + 16 * blk + 2 * i, static_cast<std::uint32_t>(y[i]));
        }
        y2 = y[6];
        y1 = y[7];
    }
    // The record keeps the last four outputs, although the next call reads only the final two, at
    // 0xF94 and 0xF96.
    for (std::uint32_t i = 0; i < 4; ++i) {
        d.set_u16(0xF90 + 2 * i, static_cast<std::uint32_t>(y[4 + i]));
    }
    record = d.bytes(0xF90, 8);
}

// Adds a gain-scaled source to a destination scaled by k. Both addresses come from w1 as offsets
// from 0x5C0, and the count rounds up to steps of 32 bytes, so a count of 1 still changes 16
// samples.
void model_mix(Model& d, std::uint32_t w0, std::uint32_t w1) {
    const std::uint32_t src = (w1 >> 16) + 0x5C0, dst = (w1 & 0xFFFF) + 0x5C0;
    const std::int64_t k = d.s16(0x00C), g = static_cast<std::int16_t>(w0 & 0xFFFF);
    const std::uint32_t steps = (d.u16(0x364) + 31u) / 32;
    for (std::uint32_t step = 0; step < steps; ++step) {
        // A step reads its 16 samples of each buffer, then writes.
        std::int64_t acc[16];
        for (std::uint32_t i = 0; i < 16; ++i) {
            const std::uint32_t at = 32 * step + 2 * i;
            acc[i] = 2 * k * d.s16(dst + at) + 0x8000 + 2 * g * d.s16(src + at);
        }
        for (std::uint32_t i = 0; i < 16; ++i) {
            d.set_u16(dst + 32 * step + 2 * i, static_cast<std::uint32_t>(sat(acc[i] >> 16)));
        }
    }
}

// ---- The comparison ------------------------------------------------------------

class ReferenceTest : public AspTest {
protected:
    // The test framework builds a new fixture object for each TEST_F, so every test starts from
    // this seed regardless of which tests ran before it.
    Random random {1};

    // Sets a halfword of the data to a random value, or keeps the game's
    // value half the time.
    void maybe_randomize(std::uint32_t address, std::uint32_t halfwords) {
        // One draw decides for the whole range, so a table is either entirely replaced or entirely
        // kept. Call it before compare(), which loads the task.
        if (random.next() % 2 == 0) {
            return;
        }
        for (std::uint32_t i = 0; i < halfwords; ++i) {
            data.set_u16(address + 2 * i, static_cast<std::uint16_t>(random.next()));
        }
    }
    // A buffer address in the sample area that leaves `room` bytes before
    // 0xF80; 16-aligned most of the time.
    std::uint32_t place(std::uint32_t room, bool allow_odd = false) {
        // Rounding down cannot go below 0x5D0, which is itself a multiple of 16. `room` must be
        // smaller than 0x9B0, or the range of the remainder becomes zero or wraps. Buffers are
        // placed independently and may overlap.
        std::uint32_t a = 0x5D0 + random.next() % (0xF80 - 0x5D0 - room);
        const std::uint32_t kind = random.next() % 8;
        return kind == 0 ? (allow_odd ? a : a & ~1u) : (kind == 1 ? a & ~1u : a & ~15u);
    }

    // Runs one command on the microcode and on the model from the same DMEM
    // and record; `prepare` pokes DMEM after the task is loaded.
    // A ramp parameter: small values (rates of 0.x and 1.x, low targets)
    // often, now and then -32768, otherwise any value.
    std::uint16_t ramp_parameter() {
        const std::uint32_t kind = random.next() % 8;
        return static_cast<std::uint16_t>(kind < 3 ? random.next() % 4 : (kind == 3 ? 0x8000 : random.next()));
    }
    // An envelope state record; half of them shaped around the edge where a
    // rising step (rate 1.x) leaves 32 bits: lane volumes near +-16384, all
    // inside [-16384, 16383] or not, targets below 16384 or above.
    std::vector<std::uint8_t> envelope_record() {
        std::vector<std::uint8_t> record = random_bytes(80);
        if (random.next() % 2 == 0) {
            return record;
        }
        const auto put = [&record](std::uint32_t at, std::uint32_t v) {
            record[at] = static_cast<std::uint8_t>(v >> 8);
            record[at + 1] = static_cast<std::uint8_t>(v);
        };
        // Per side: lanes inside, near the edges or anywhere below 16384, and
        // with some of them beyond one edge (all above or all below).
        static constexpr std::uint16_t inside[] = {0x3FFF, 0x3F00, 0xC000, 0x0000};
        // Values just past or far past one edge: row 0 lies above 16383, row 1 below -16384.
        // `shape` picks the row once per side, so a side does not mix the two directions.
        static constexpr std::uint16_t beyond[2][3] = {{0x4000, 0x4000, 0x7FFF}, {0xBFFF, 0xA000, 0x8000}};
        for (std::uint32_t side = 0; side < 2; ++side) {
            const std::uint32_t shape = random.next() % 3; // 2: every lane inside
            for (std::uint32_t e = 0; e < 8; ++e) {
                const std::uint32_t kind = random.next() % 8;
                // The test for shape 2 also guards the table: `beyond` has two rows and is indexed
                // only when shape is 0 or 1.
                put(32 * side + 2 * e,
                    kind < 3 ? inside[random.next() % 4]
                             : (kind < 5 || shape == 2 ? random.next() % 0x4000 : beyond[shape][random.next() % 3]));
            }
        }
        const auto part = [&record](std::uint32_t at) { return static_cast<std::int16_t>((record[at] << 8) | record[at + 1]); };
        for (std::uint32_t side = 0; side < 2; ++side) {
            // Offset 0x40 in the record is 0xFD0 in DMEM. Each side has three halfwords there:
            // target, rate high half, rate low half.
            const std::uint32_t at = 0x40 + 6 * side;
            static constexpr std::uint16_t targets[] = {0x3FFF, 0x4000, 0x7FFF};
            put(at, random.next() % 2 ? random.next() % 0x4000 : (random.next() % 4 ? targets[random.next() % 3] : random.next()));
            put(at + 2, random.next() % 2 ? 1 : ramp_parameter());
            put(at + 4, random.next());
            if (random.next() % 2) {
                // A rate's low half next to the largest that keeps the
                // side's highest volume (fraction 0xFFFF) inside 32 bits.
                std::int64_t top = std::max<std::int64_t>(part(at), 0);
                for (std::uint32_t e = 0; e < 8; ++e) {
                    top = std::max<std::int64_t>(top, part(32 * side + 2 * e));
                }
                for (std::uint32_t e = 0; e < 8; ++e) {
                    if (part(32 * side + 2 * e) == top) {
                        put(32 * side + 16 + 2 * e, 0xFFFF);
                    }
                }
                // The volume stays just under top + 1, so the limit is 2^31 / (top + 1), less the
                // 65536 of a rate's high half of 1. For a top of 0x4000 that is 131064 - 65536 =
                // 65528; the random term then tries 65527 to 65529. The clamp handles small tops,
                // where the quotient exceeds a halfword.
                const std::int64_t low = (std::int64_t {1} << 31) / (top + 1) - 65536 + static_cast<std::int64_t>(random.next() % 3) - 1;
                put(at + 4, static_cast<std::uint32_t>(std::clamp<std::int64_t>(low, 0, 0xFFFF)));
            }
        }
        put(0x4C, ramp_parameter());
        put(0x4E, ramp_parameter());
        return record;
    }

    std::vector<std::uint8_t> random_bytes(std::uint32_t n) {
        std::vector<std::uint8_t> bytes(n);
        for (auto& byte : bytes) {
            byte = static_cast<std::uint8_t>(random.next());
        }
        return bytes;
    }

    // `record` is taken by value because it plays two roles: it is written to memory as the
    // starting state, then `apply` turns it into the expected final state. For commands that use a
    // state, w1 has to carry the same state address.
    template <class Prepare, class Apply>
    void compare(std::uint32_t w0, std::uint32_t w1, std::vector<std::uint8_t> record, Prepare prepare, Apply apply, int trial) {
        new_list();
        list().word(w0, w1);
        load();
        // Random filler makes a stray write or a read outside the intended buffer show up as a
        // difference. It comes before `prepare`, whose pokes would otherwise be overwritten.
        for (std::uint32_t a = 0x5C0; a < 0xFC0; ++a) {
            set_dmem_u8(a, static_cast<std::uint8_t>(random.next()));
        }
        prepare();
        put_bytes(state_address, record);

        Model model = Model::snapshot();
        // What the loop itself does: the command into the buffer, segment 0 cleared.
        model.set_u32(0x380, w0);
        model.set_u32(0x384, w1);
        model.set_u32(0x320, 0);
        apply(model, record);

        ASSERT_EQ(execute(), rsp::exit_list_done);
        // A mismatch ends only this function, at the first differing byte. Callers therefore check
        // HasFatalFailure() and leave their trial loop.
        for (std::uint32_t a = 0; a < 4096; ++a) {
            ASSERT_EQ(dmem_u8(a), model.u8(a)) << "trial " << trial << ", DMEM 0x" << std::hex << a;
        }
        EXPECT_EQ(bytes_at(state_address, static_cast<std::uint32_t>(record.size())), record) << "trial " << trial;
    }
};

TEST_F(ReferenceTest, Adpcm) {
    for (int trial = 0; trial < 300; ++trial) {
        // Starts from fresh constants in each trial, so the random values of an earlier trial do
        // not linger.
        data = AudioMicrocodeData();
        maybe_randomize(0x008, 2); // J, K
        maybe_randomize(0x030, 8); // masks, multipliers
        const std::uint32_t count = random.next() % 0x120;
        // Nine bytes per frame and odd starts allowed, since compressed frames have no alignment
        // of their own. The output gets 32 bytes more than its frames for the history in front.
        const std::uint32_t in = place(9 * ((count + 31) / 32), true);
        const std::uint32_t out = place(32 + 32 * ((count + 31) / 32));
        const std::uint32_t w0 = 0x01000000u | ((random.next() % 2) << 16);
        compare(
            w0, physical(state_address), random_bytes(32),
            [&] {
                set_dmem_u16(0x360, static_cast<std::uint16_t>(in));
                set_dmem_u16(0x362, static_cast<std::uint16_t>(out));
                set_dmem_u16(0x364, static_cast<std::uint16_t>(count));
                // Covers coefficient sets 0 to 7. Headers are random, so sets 8 to 15 are chosen
                // too and read the sample area, where the filler or the decoded output lies.
                for (std::uint32_t a = 0x4C0; a < 0x5C0; a += 2) {
                    // Extreme coefficients now and then, to reach the 32-bit wrap.
                    set_dmem_u16(a, static_cast<std::uint16_t>(random.next() % 4 == 0 ? 0x8000 : random.next()));
                }
            },
            [&](Model& m, std::vector<std::uint8_t>& record) { model_adpcm(m, w0, record); }, trial);
        if (HasFatalFailure()) {
            return;
        }
    }
}

TEST_F(ReferenceTest, Resample) {
    for (int trial = 0; trial < 300; ++trial) {
        data = AudioMicrocodeData(random.next() % 2 ? Taps::windowed_sinc : Taps::delta);
        maybe_randomize(0x040, 8); // C40
        // Randomized in only about one trial in six, because C50 enters the positions, the sample
        // addresses and the tap addresses at once.
        if (random.next() % 3 == 0) {
            maybe_randomize(0x050, 8); // C50
        }
        maybe_randomize(0x060, 8);  // C60
        maybe_randomize(0x070, 32); // selection
        const std::uint32_t count = random.next() % 0x110;
        // The extra 16 bytes cover a count of 0, which still writes one group.
        const std::uint32_t out = place(16 * ((count + 15) / 16) + 16);
        // Now and then the input runs past 0xFFF (and on at 0x000); what the
        // command writes in front of in_buffer stays below the state scratch.
        const std::uint32_t in = random.next() % 4 == 0 ? 0xE80 + (random.next() % 0x110 & ~1u) : 0x5D0 + (random.next() % 0x900 & ~1u);
        const std::uint32_t flags = random.next() % 4;
        const std::uint32_t w0 = 0x05000000u | (flags << 16) | (random.next() & 0xFFFF);
        // Realign distances as the microcode writes them (0-15), so that
        // the window stays in the sample area.
        std::vector<std::uint8_t> record = random_bytes(32);
        record[0x0A] = 0;
        record[0x0B] &= 15;
        // Now and then -32768 in taps and samples, whose product saturates.
        const bool extremes = random.next() % 4 == 0;
        if (extremes) {
            for (std::uint32_t i = 0; i < 256; i += 1 + random.next() % 3) {
                data.set_u16(0x0C0 + 2 * i, 0x8000);
            }
        }
        compare(
            w0, physical(state_address), record,
            [&] {
                set_dmem_u16(0x360, static_cast<std::uint16_t>(in));
                set_dmem_u16(0x362, static_cast<std::uint16_t>(out));
                set_dmem_u16(0x364, static_cast<std::uint16_t>(count));
                // Needed for init calls, which do not load the record and so take the realign
                // distance from DMEM.
                set_dmem_u16(0xF9A, static_cast<std::uint16_t>(random.next() % 16));
                // Stops below 0xF80 so that the extreme samples do not overwrite the state
                // scratch, including the realign distance poked just before.
                for (std::uint32_t i = 0; extremes && i < 0x120 && in - 16 + i < 0xF80; i += 2 + 2 * (random.next() % 3)) {
                    set_dmem_u16(in - 16 + i, 0x8000);
                }
            },
            [&](Model& m, std::vector<std::uint8_t>& r) { model_resample(m, w0, physical(state_address), r); }, trial);
        if (HasFatalFailure()) {
            return;
        }
    }
}

TEST_F(ReferenceTest, EnvelopeMix) {
    for (int trial = 0; trial < 300; ++trial) {
        data = AudioMicrocodeData();
        maybe_randomize(0x00C, 1); // k
        // Forces the most negative k in a quarter of the trials, where k times a sample of -32768
        // reaches the largest positive product.
        if (random.next() % 4 == 0) {
            data.set_u16(0x00C, 0x8000);
        }
        maybe_randomize(0x050, 8); // C50
        maybe_randomize(0x0B0, 8); // L
        const std::uint32_t count = random.next() % 0x90;
        const std::uint32_t room = 16 * ((count + 15) / 16) + 32;
        const std::uint32_t buffers[5] = {place(room), place(room), place(room), place(room), place(room)};
        // The mask 9 keeps bit 0, init, and bit 3, aux, so all four combinations occur.
        const std::uint32_t w0 = 0x03000000u | ((random.next() % 16 & 9) << 16);
        compare(
            w0, physical(state_address), envelope_record(),
            [&] {
                set_dmem_u16(0x360, static_cast<std::uint16_t>(buffers[0]));
                set_dmem_u16(0x362, static_cast<std::uint16_t>(buffers[1]));
                set_dmem_u16(0x364, static_cast<std::uint16_t>(count));
                set_dmem_u16(0x36A, static_cast<std::uint16_t>(buffers[2]));
                set_dmem_u16(0x36C, static_cast<std::uint16_t>(buffers[3]));
                set_dmem_u16(0x36E, static_cast<std::uint16_t>(buffers[4]));
                for (std::uint32_t a = 0x366; a < 0x36A; a += 2) {
                    set_dmem_u16(a, static_cast<std::uint16_t>(random.next()));
                }
                for (std::uint32_t a = 0x370; a < 0x380; a += 2) {
                    set_dmem_u16(a, ramp_parameter());
                }
            },
            [&](Model& m, std::vector<std::uint8_t>& record) { model_envelope(m, w0, record); }, trial);
        if (HasFatalFailure()) {
            return;
        }
    }
}

// Each side's ramp in one of the forms the game's ramps take, side by side
// in any pairing, in `init` and continuing calls: a rate below 1.0; a rate
// in [1.0, 2.0) with volumes and target inside [-16384, 16383]; a rising
// ramp whose every step saturates (large volumes at a large rate, as a ramp
// that has reached its target at the largest rate), with and without one
// lane that does not; any rate. Buffers 16-aligned, no weight of -32768.
TEST_F(ReferenceTest, EnvelopeMixRampForms) {
    for (int trial = 0; trial < 300; ++trial) {
        data = AudioMicrocodeData();
        maybe_randomize(0x050, 8); // C50
        maybe_randomize(0x0B0, 8); // L
        const bool init = random.next() % 2 == 0;
        const std::uint32_t w0 = 0x03000000u | ((init ? 1u : 0u) << 16) | ((random.next() % 2) << 19);
        const std::uint32_t count = random.next() % 0x90;
        const std::uint32_t room = 16 * ((count + 15) / 16) + 32;
        std::uint32_t buffers[5];
        for (std::uint32_t& buffer : buffers) {
            buffer = place(room) & ~15u;
        }
        std::vector<std::uint8_t> record = random_bytes(80);
        const auto put = [&record](std::uint32_t at, std::uint32_t v) {
            record[at] = static_cast<std::uint8_t>(v >> 8);
            record[at + 1] = static_cast<std::uint8_t>(v);
        };
        // Integer parts inside [-16384, 16383], or large and positive.
        const auto inside = [&] { return static_cast<std::uint16_t>(random.next() % 0x8000 + 0xC000); };
        // At least 0x100, so two such integer parts multiply to 65536 or more and exceed the
        // 16-bit range.
        const auto large = [&] { return static_cast<std::uint16_t>(0x100 + random.next() % 0x7F00); };
        std::uint16_t parameters[8];
        std::uint16_t start[2];
        for (std::uint32_t side = 0; side < 2; ++side) {
            const std::uint32_t form = random.next() % 4;
            std::uint16_t high = static_cast<std::uint16_t>(random.next());
            std::uint16_t target = static_cast<std::uint16_t>(random.next());
            std::uint32_t small_lane = 8; // form 2: the lane that does not saturate, if any
            if (form == 0) {
                high = 0;
            } else if (form == 1) {
                high = 1;
                target = static_cast<std::uint16_t>(random.next() % 0x4000);
            } else if (form == 2) {
                high = large();
                target = random.next() % 2 ? 0x7FFF : target;
                small_lane = random.next() % 4 == 0 ? random.next() % 8 : 8;
            }
            parameters[3 * side] = target;
            parameters[3 * side + 1] = high;
            parameters[3 * side + 2] = static_cast<std::uint16_t>(random.next());
            for (std::uint32_t e = 0; e < 8; ++e) {
                const std::uint16_t integer = form == 1 ? inside()
                    : form == 2                         ? (e == small_lane ? static_cast<std::uint16_t>(random.next() % 0x100) : large())
                                                        : static_cast<std::uint16_t>(random.next());
                // Only the integer parts are shaped; the fractions keep the random bytes the
                // record was created with.
                put(32 * side + 2 * e, integer);
            }
            start[side] = form == 1 ? inside() : (form == 2 ? large() : static_cast<std::uint16_t>(random.next()));
        }
        // Dry and wet gains.
        for (const std::uint32_t gain : {6u, 7u}) {
            parameters[gain] = static_cast<std::uint16_t>(random.next());
            parameters[gain] = parameters[gain] == 0x8000 ? 0x7FFF : parameters[gain];
        }
        // The same parameters go into the record and, below, to 0x370, so the chosen form applies
        // whether or not the call is an init.
        for (std::uint32_t i = 0; i < 8; ++i) {
            put(0x40 + 2 * i, parameters[i]);
        }
        compare(
            w0, physical(state_address), record,
            [&] {
                set_dmem_u16(0x360, static_cast<std::uint16_t>(buffers[0]));
                set_dmem_u16(0x362, static_cast<std::uint16_t>(buffers[1]));
                set_dmem_u16(0x364, static_cast<std::uint16_t>(count));
                set_dmem_u16(0x366, start[0]);
                set_dmem_u16(0x368, start[1]);
                set_dmem_u16(0x36A, static_cast<std::uint16_t>(buffers[2]));
                set_dmem_u16(0x36C, static_cast<std::uint16_t>(buffers[3]));
                set_dmem_u16(0x36E, static_cast<std::uint16_t>(buffers[4]));
                for (std::uint32_t i = 0; i < 8; ++i) {
                    set_dmem_u16(0x370 + 2 * i, parameters[i]);
                }
            },
            [&](Model& m, std::vector<std::uint8_t>& r) { model_envelope(m, w0, r); }, trial);
        if (HasFatalFailure()) {
            return;
        }
    }
}

// Rising ramps (rate 1.x) whose step lands just inside or just outside 32
// bits: every lane of both sides at one volume, the target below or at
// 16384.
TEST_F(ReferenceTest, EnvelopeMixAtTheOverflowEdge) {
    struct Edge {
        std::uint16_t integer, fraction, rate_low, target;
    };
    static constexpr Edge edges[] = {
        {0x4000, 0xFFFF, 65528, 0x3FFF}, // 16384.99 * 1.99988: just inside
        {0x4000, 0xFFFF, 65529, 0x3FFF}, // just outside
        {0x4000, 0xFFFF, 65529, 0x4000}, {0x3FFF, 0xFFFF, 0xFFFF, 0x4000}, {0x3FFF, 0xFFFF, 0xFFFF, 0x3FFF},
        {0xC000, 0x0000, 0xFFFF, 0x3FFF}, // -16384 * 1.99998: reaches -2^31
        {0xBFFF, 0x0000, 0xFFFF, 0x3FFF}, // beyond
    };
    // Counts along with the table, so the trial number in a failure message is the index of the
    // edge.
    int trial = 0;
    for (const Edge& edge : edges) {
        std::vector<std::uint8_t> record(80);
        const auto put = [&record](std::uint32_t at, std::uint16_t v) {
            record[at] = static_cast<std::uint8_t>(v >> 8);
            record[at + 1] = static_cast<std::uint8_t>(v);
        };
        for (std::uint32_t e = 0; e < 8; ++e) {
            for (const std::uint32_t side : {0u, 32u}) {
                put(side + 2 * e, edge.integer);
                put(side + 16 + 2 * e, edge.fraction);
            }
        }
        for (const std::uint32_t at : {0x40u, 0x46u}) {
            put(at, edge.target);
            put(at + 2, 1);
            put(at + 4, edge.rate_low);
        }
        put(0x4C, 0x4000);
        put(0x4E, 0x2000);
        data = AudioMicrocodeData();
        // Without init the first step multiplies the volumes in the record directly, so the edge
        // values are not altered by a starting ramp.
        const std::uint32_t w0 = 0x03080000u; // aux, no init
        compare(
            w0, physical(state_address), record,
            [&] {
                set_dmem_u16(0x360, 0x600);
                set_dmem_u16(0x362, 0x700);
                set_dmem_u16(0x364, 0x40);
                set_dmem_u16(0x36A, 0x800);
                set_dmem_u16(0x36C, 0x900);
                set_dmem_u16(0x36E, 0xA00);
            },
            [&](Model& m, std::vector<std::uint8_t>& r) { model_envelope(m, w0, r); }, trial++);
        if (HasFatalFailure()) {
            return;
        }
    }
}

TEST_F(ReferenceTest, PoleFilterAndMix) {
    for (int trial = 0; trial < 300; ++trial) {
        data = AudioMicrocodeData();
        maybe_randomize(0x00C, 1); // k
        const std::uint32_t count = random.next() % 0x100;
        const std::uint32_t in = place(16 * ((count + 15) / 16) + 32);
        const std::uint32_t out = place(16 * ((count + 15) / 16) + 32);
        const bool pole = random.next() % 2 == 0;
        const std::uint32_t w0 = (pole ? 0x0E000000u | ((random.next() % 2) << 16) : 0x0C000000u) | (random.next() & 0xFFFF);
        // The filter takes the state address here; the mix takes both buffers as offsets from
        // 0x5C0, which model_mix adds back.
        const std::uint32_t w1 = pole ? physical(state_address) : ((in - 0x5C0) << 16) | (out - 0x5C0);
        compare(
            w0, w1, random_bytes(8),
            [&] {
                set_dmem_u16(0x360, static_cast<std::uint16_t>(in));
                set_dmem_u16(0x362, static_cast<std::uint16_t>(out));
                set_dmem_u16(0x364, static_cast<std::uint16_t>(count));
                for (std::uint32_t a = 0x4C0; a < 0x4E0; a += 2) {
                    set_dmem_u16(a, static_cast<std::uint16_t>(random.next() % 4 == 0 ? 0x8000 : random.next()));
                }
            },
            [&](Model& m, std::vector<std::uint8_t>& record) {
                // The mix leaves `record` alone, so the final comparison then checks that the
                // command did not write to the state in memory.
                if (pole) {
                    model_pole_filter(m, w0, record);
                } else {
                    model_mix(m, w0, w1);
                }
            },
            trial);
        if (HasFatalFailure()) {
            return;
        }
    }
}

} // namespace
} // namespace asp_test
