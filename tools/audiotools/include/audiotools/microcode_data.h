#pragma once
// The audio microcode's data (the 3968 bytes a task's +0x18 points at, which
// the task runner copies into DMEM 0x000-0xF7F), built from what each value
// means, for tests and benchmarks that have no ROM:
//   0x008 J = 32, 0x00A K = 2048, 0x00C k = 0x7FFF
//   0x010 the dispatch table: opcode n -> the IMEM address of its handler
//         (opcodes 0x00-0x0F as the game's lists use them, every other 0x118)
//   0x030 ADPCM code masks F000 0F00 00F0 000F, 0x038 multipliers 1 16 256 4096
//   0x040 C40[e] = 2e + 2, 0x050 C50[e] = 1, 0x060 C60 = {0, _, 2, _, 8, ...}
//   0x070-0x0AF S_m[e] = 1 where e & 3 == m
//   0x0B0 L[e] = e * 8192
//   0x0C0 resampler taps: 64 phases x 4 (a windowed sinc, or a delta)
// Everything else is zero. Any halfword can be changed afterwards.
//
//   audiotools::AudioMicrocodeData data;
//   data.set_dispatch(0x05, 0x0123);      // a bad entry for opcode 5
//   data.place(rdram, 0x80300000);        // where the task's +0x18 points

#include <array>
#include <cstdint>

namespace audiotools {

// Command opcodes of the game's lists.
enum Opcode : std::uint8_t {
    op_noop = 0x00,
    op_adpcm = 0x01,
    op_clear_buffer = 0x02,
    op_envelope_mix = 0x03,
    op_load_buffer = 0x04,
    op_resample = 0x05,
    op_save_buffer = 0x06,
    op_set_segment = 0x07,
    op_set_buffers = 0x08,
    op_set_volume = 0x09,
    op_move_buffer = 0x0A,
    op_load_codebook = 0x0B,
    op_mix = 0x0C,
    op_interleave = 0x0D,
    op_pole_filter = 0x0E,
    op_set_loop = 0x0F,
};

// DMEM addresses of the data's parts.
inline constexpr std::uint32_t dmem_adpcm_scale = 0x008;
inline constexpr std::uint32_t dmem_adpcm_weight = 0x00A;
inline constexpr std::uint32_t dmem_unity = 0x00C;
inline constexpr std::uint32_t dmem_dispatch = 0x010;
inline constexpr std::uint32_t dmem_code_masks = 0x030;
inline constexpr std::uint32_t dmem_code_multipliers = 0x038;
inline constexpr std::uint32_t dmem_lane_steps = 0x040;
inline constexpr std::uint32_t dmem_lane_weights = 0x050;
inline constexpr std::uint32_t dmem_lane_offsets = 0x060;
inline constexpr std::uint32_t dmem_selection = 0x070;
inline constexpr std::uint32_t dmem_lane_fractions = 0x0B0;
inline constexpr std::uint32_t dmem_taps = 0x0C0;

// The IMEM address of the handler each game opcode reaches, and the no-op
// entry every other opcode reaches.
inline constexpr std::uint16_t imem_noop = 0x118;
std::uint16_t handler_address(Opcode opcode);

enum class Taps {
    windowed_sinc, // Lanczos-windowed sinc over the four nearest samples
    delta,         // every phase (0, 0x7FFF, 0, 0): the sample at the integer position + 1
};

class AudioMicrocodeData {
public:
    static constexpr std::uint32_t size = 0xF80;

    explicit AudioMicrocodeData(Taps taps = Taps::windowed_sinc);

    AudioMicrocodeData& set_dispatch(std::uint32_t opcode, std::uint16_t imem_address);
    AudioMicrocodeData& set_u16(std::uint32_t dmem_address, std::uint16_t value);
    std::uint16_t u16(std::uint32_t dmem_address) const;
    std::int16_t tap(std::uint32_t phase, std::uint32_t j) const { return static_cast<std::int16_t>(u16(dmem_taps + 8 * phase + 2 * j)); }

    // Big-endian bytes, DMEM 0x000 first.
    const std::array<std::uint8_t, size>& bytes() const { return bytes_; }

    // Writes the bytes into guest memory at console address `address`.
    void place(std::uint8_t* rdram, std::uint32_t address) const;

private:
    std::array<std::uint8_t, size> bytes_ {};
};

} // namespace audiotools
