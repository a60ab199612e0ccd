#pragma once
// Audio command lists in guest memory, one call per command, and the task
// record that hands a list to the microcode.
//
//   audiotools::AudioCommandList list(rdram, 0x80200000);
//   list.cmd_set_buffers(0x000, 0x200, 0x140)      // in, out, byte count
//       .cmd_load_buffer(0x00100000)               // segmented source
//       .cmd_save_buffer(0x00180000);
//   const auto* task = audiotools::write_audio_task(rdram, 0x80210000,
//       {.ucode_data = 0x80300000, .list = list.address(), .list_bytes = list.byte_size()});
//
// Each command is two big-endian words: w0 = opcode << 24 | flags << 16 |
// a 16-bit operand, w1 = a segmented address (segment << 24 | offset) or two
// 16-bit operands. Buffer offsets count from DMEM 0x5C0.

#include "audiotools/microcode_data.h"

#include <cstdint>

namespace nucleon {
struct OSTask;
}

namespace audiotools {

// Command flags (w0 bits 23-16).
inline constexpr std::uint8_t flag_init = 0x01;
inline constexpr std::uint8_t flag_loop = 0x02;    // cmd_adpcm: history from loop_address
inline constexpr std::uint8_t flag_realign = 0x02; // cmd_resample
inline constexpr std::uint8_t flag_left = 0x02;    // cmd_set_volume
inline constexpr std::uint8_t flag_volume = 0x04;  // cmd_set_volume
inline constexpr std::uint8_t flag_aux = 0x08;

class AudioCommandList {
public:
    // The list starts at console address `address`.
    AudioCommandList(std::uint8_t* rdram, std::uint32_t address) : rdram_(rdram), address_(address) {}

    AudioCommandList& word(std::uint32_t w0, std::uint32_t w1);

    AudioCommandList& cmd_noop() { return word(0, 0); }
    AudioCommandList& cmd_adpcm(std::uint8_t flags, std::uint32_t state) { return command(op_adpcm, flags, 0, state); }
    AudioCommandList& cmd_clear_buffer(std::uint16_t offset, std::uint16_t count) { return command(op_clear_buffer, 0, offset, count); }
    AudioCommandList& cmd_envelope_mix(std::uint8_t flags, std::uint32_t state) { return command(op_envelope_mix, flags, 0, state); }
    AudioCommandList& cmd_load_buffer(std::uint32_t source) { return command(op_load_buffer, 0, 0, source); }
    AudioCommandList& cmd_resample(std::uint8_t flags, std::uint16_t pitch, std::uint32_t state) {
        return command(op_resample, flags, pitch, state);
    }
    AudioCommandList& cmd_save_buffer(std::uint32_t destination) { return command(op_save_buffer, 0, 0, destination); }
    AudioCommandList& cmd_set_segment(std::uint8_t segment, std::uint32_t base) {
        return command(op_set_segment, 0, 0, (static_cast<std::uint32_t>(segment) << 24) | (base & 0x00FFFFFFu));
    }
    // The main form: input buffer, output buffer, byte count.
    AudioCommandList& cmd_set_buffers(std::uint16_t in, std::uint16_t out, std::uint16_t count) {
        return command(op_set_buffers, 0, in, pair(out, count));
    }
    // The aux form: dry right, wet left, wet right.
    AudioCommandList& cmd_set_aux_buffers(std::uint16_t dry_right, std::uint16_t wet_left, std::uint16_t wet_right) {
        return command(op_set_buffers, flag_aux, dry_right, pair(wet_left, wet_right));
    }
    // value: volume, target or dry gain; w1: rate or wet gain (by flags).
    AudioCommandList& cmd_set_volume(std::uint8_t flags, std::uint16_t value, std::uint32_t w1) {
        return command(op_set_volume, flags, value, w1);
    }
    AudioCommandList& cmd_move_buffer(std::uint16_t source, std::uint16_t destination, std::uint16_t count) {
        return command(op_move_buffer, 0, source, pair(destination, count));
    }
    AudioCommandList& cmd_load_codebook(std::uint16_t count, std::uint32_t source) { return command(op_load_codebook, 0, count, source); }
    AudioCommandList& cmd_mix(std::int16_t gain, std::uint16_t source, std::uint16_t destination) {
        return command(op_mix, 0, static_cast<std::uint16_t>(gain), pair(source, destination));
    }
    AudioCommandList& cmd_interleave(std::uint16_t left, std::uint16_t right) { return command(op_interleave, 0, 0, pair(left, right)); }
    AudioCommandList& cmd_pole_filter(std::uint8_t flags, std::int16_t gain, std::uint32_t state) {
        return command(op_pole_filter, flags, static_cast<std::uint16_t>(gain), state);
    }
    AudioCommandList& cmd_set_loop(std::uint32_t state) { return command(op_set_loop, 0, 0, state); }

    std::uint32_t address() const { return address_; }
    std::uint32_t byte_size() const { return 8 * count_; }
    std::uint32_t count() const { return count_; }

private:
    static std::uint32_t pair(std::uint16_t high, std::uint16_t low) { return (static_cast<std::uint32_t>(high) << 16) | low; }
    AudioCommandList& command(Opcode opcode, std::uint8_t flags, std::uint16_t operand, std::uint32_t w1) {
        return word((static_cast<std::uint32_t>(opcode) << 24) | (static_cast<std::uint32_t>(flags) << 16) | operand, w1);
    }

    std::uint8_t* rdram_;
    std::uint32_t address_;
    std::uint32_t count_ = 0;
};

// The fields of an audio task record that the runner and the microcode read.
struct AudioTask {
    std::uint32_t ucode = 0;      // +0x10, passed on unused
    std::uint32_t ucode_data = 0; // +0x18, the microcode data
    std::uint32_t list = 0;       // +0x30, the command list
    std::uint32_t list_bytes = 0; // +0x34, its byte length
};

// Writes a 64-byte record of type 2 at console address `record` (other words
// zero) and returns it as the runner takes it.
const nucleon::OSTask* write_audio_task(std::uint8_t* rdram, std::uint32_t record, const AudioTask& task);

} // namespace audiotools
