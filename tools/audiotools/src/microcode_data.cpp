/*
 * Builds a block of big-endian halfwords for audio microcode and copies it into guest RDRAM. The
 * constructor fills in the dispatch table, the mask and lane constants and the interpolation taps;
 * a caller may then change entries before place() copies the whole block out. Writes go through
 * set_u16(), which holds the byte order and the bounds check, and the setters return the object so
 * that calls can be chained.
 */
#include "audiotools/microcode_data.h"

#include "talvex/guest_memory.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace audiotools {

namespace {

double sinc(double x) {
    // Zero is handled apart because 0/0 would give NaN; the limit there is 1.
    if (x == 0.0) {
        return 1.0;
    }
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

// Lanczos window of width 2 around the interpolation point.
double lanczos2(double d) {
    return std::fabs(d) < 2.0 ? sinc(d) * sinc(d / 2.0) : 0.0;
}

} // namespace

std::uint16_t handler_address(Opcode opcode) {
    static constexpr std::uint16_t handlers[16] = {
        0x118, 0x470, 0x1DC, 0xB38, 0x214, 0x87C, 0x254, 0x2D0, 0x2EC, 0x328, 0x40C, 0x294, 0xE24, 0x38C, 0x70C, 0x44C};
    return handlers[opcode & 15];
}

AudioMicrocodeData::AudioMicrocodeData(Taps taps) {
    set_u16(dmem_adpcm_scale, 32);
    set_u16(dmem_adpcm_weight, 2048);
    set_u16(dmem_unity, 0x7FFF);
    for (std::uint32_t op = 0; op < 128; ++op) {
        // handler_address() masks its argument with 15, so without this test opcode 16 would get
        // handler 0 instead of the no-op.
        set_dispatch(op, op < 16 ? handler_address(static_cast<Opcode>(op)) : imem_noop);
    }
    // Code e of a group of four sits in bits 15-12 after mask and multiply.
    for (std::uint32_t e = 0; e < 4; ++e) {
        // For a halfword 0x1234 and e = 2 the mask leaves 0x0030, and the multiplier 256 moves
        // that up to 0x3000.
        set_u16(dmem_code_masks + 2 * e, static_cast<std::uint16_t>(0xF000u >> (4 * e)));
        set_u16(dmem_code_multipliers + 2 * e, static_cast<std::uint16_t>(1u << (4 * e)));
    }
    for (std::uint32_t e = 0; e < 8; ++e) {
        set_u16(dmem_lane_steps + 2 * e, static_cast<std::uint16_t>(2 * e + 2)); // lane e at 2e*pitch
        set_u16(dmem_lane_weights + 2 * e, 1);
        for (std::uint32_t m = 0; m < 4; ++m) {
            // Row m has its ones in lanes m and m + 4, one in either half of the vector.
            set_u16(dmem_selection + 16 * m + 2 * e, (e & 3) == m ? 1 : 0);
        }
        set_u16(dmem_lane_fractions + 2 * e, static_cast<std::uint16_t>(e * 8192)); // e/8 of a block's step
    }
    set_u16(dmem_lane_offsets + 0, 0); // fraction bias
    set_u16(dmem_lane_offsets + 4, 2); // bytes per input sample
    set_u16(dmem_lane_offsets + 8, 8); // bytes per tap phase

    // Phase n interpolates at n/64 past sample 1 of the four; each phase's
    // taps sum to 1.0 before rounding to 1.15.
    for (std::uint32_t n = 0; n < 64; ++n) {
        double w[4];
        double sum = 0.0;
        for (std::uint32_t j = 0; j < 4; ++j) {
            // At n = 32 the distances are -1.5, -0.5, 0.5 and 1.5. Dividing by the sum gives
            // weights -1/16, 9/16, 9/16 and -1/16, stored as -2048, 18431, 18431 and -2048;
            // rounding can thus leave the total slightly off 32767.
            const double d = (static_cast<double>(j) - 1.0) - static_cast<double>(n) / 64.0;
            w[j] = taps == Taps::delta ? (j == 1 ? 1.0 : 0.0) : lanczos2(d);
            sum += w[j];
        }
        for (std::uint32_t j = 0; j < 4; ++j) {
            const double v = std::round(32767.0 * w[j] / sum);
            // The range is limited first because converting an out-of-range double to int16 is
            // undefined.
            const double clamped = v < -32768.0 ? -32768.0 : (v > 32767.0 ? 32767.0 : v);
            set_u16(dmem_taps + 8 * n + 2 * j, static_cast<std::uint16_t>(static_cast<std::int16_t>(clamped)));
        }
    }
}

AudioMicrocodeData& AudioMicrocodeData::set_dispatch(std::uint32_t opcode, std::uint16_t imem_address) {
    // Checked here as well, since set_u16() knows only the bounds of the block and would let
    // opcode 128 overwrite what follows the table.
    if (opcode >= 128) {
        throw std::out_of_range("dispatch opcode out of range");
    }
    return set_u16(dmem_dispatch + 2 * opcode, imem_address);
}

AudioMicrocodeData& AudioMicrocodeData::set_u16(std::uint32_t dmem_address, std::uint16_t value) {
    if (dmem_address + 2 > size) {
        throw std::out_of_range("microcode data address out of range");
    }
    bytes_[dmem_address] = static_cast<std::uint8_t>(value >> 8);
    bytes_[dmem_address + 1] = static_cast<std::uint8_t>(value);
    return *this;
}

std::uint16_t AudioMicrocodeData::u16(std::uint32_t dmem_address) const {
    if (dmem_address + 2 > size) {
        throw std::out_of_range("microcode data address out of range");
    }
    return static_cast<std::uint16_t>((bytes_[dmem_address] << 8) | bytes_[dmem_address + 1]);
}

void AudioMicrocodeData::place(std::uint8_t* rdram, std::uint32_t address) const {
    if (!talvex::copy_to_guest(rdram, address, bytes_.data(), bytes_.size())) {
        throw std::out_of_range("microcode data does not fit guest memory there");
    }
}

} // namespace audiotools
