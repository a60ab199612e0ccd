#pragma once
// Stand-ins for the sound driver's game data of the ROM image, built from
// what each value means and written at the game's addresses
// (translated/game/audio.h): the command table (the handler of each command
// type), the channel-type table and the two channel types' handler tables,
// the length of each stream event, the common event handlers, the fourteen
// configuration defaults, the two bank magic words and the command queue's
// write pointer (at the start of its argument buffer); and what the voice
// channel type reads: the pitch numerator, the ratio of one hundredth of a
// key step up and down, the bend scales, the decay switch and the default
// release time.
//
//   audiotools::write_driver_data(rdram);
//   store_u32(rdram, channel_type_table + 4, recording_table);   // a test's own type 1

#include <array>
#include <cstdint>

namespace audiotools {

// The magic word a bank header carries (both of the game's magic words hold
// it): "KVSB".
inline constexpr std::uint32_t sound_bank_magic = 0x4B565342u;

// The configuration defaults, as driver_config record words 1-14. Audio
// start-up changes some of them (more DMA buffers, messages and updates,
// 48 channels, lists of 32). The DMA messages are never fewer than the DMA
// buffers, as every buffer may be fetched in one frame.
struct DriverDefaults {
    std::uint32_t dma_buffer_count = 24;
    std::uint32_t dma_message_count = 32;
    std::uint32_t dma_buffer_size = 0x400;
    std::uint32_t extra_samples = 0;
    std::uint32_t dma_buffer_age = 2;
    std::uint32_t voice_count = 24;
    std::uint32_t synth_update_count = 64;
    std::uint32_t instance_count = 16;
    std::uint32_t channel_count = 32;
    std::uint32_t instance_buf_a_size = 16;
    std::uint32_t instance_buf_b_size = 16;
    std::uint32_t event_hook_count = 8;
    std::uint32_t channel_list_len = 16;
    std::uint32_t channel_stack_words = 4;

    std::array<std::uint32_t, 14> words() const;
};

// The voice type's game data. The pitch numerator is the rate the waves
// were recorded at: a wave played at its root key sounds at its own pitch
// when the output runs at that rate. A bend scale is hundredths of a key
// step per unit of bend times the region's range: 100 / 8192, so that a
// bend of 0x2000 moves a note by the region's range in key steps.
struct VoiceDefaults {
    float pitch_numerator = 22050.0f;
    double bend_scale = 100.0 / 8192.0; // at note start (both signs) and on bend events
    std::uint32_t decay_switch = 1;     // voices move to their decay level after the attack
    std::uint32_t release_ms = 100;     // the release of a silenced or stopped channel's voices
};

// 2^(1/1200) and 2^(-1/1200) in single precision: the pitch ratios of one
// hundredth of a key step.
float pitch_step_up_ratio();
float pitch_step_down_ratio();

// The length of stream event `type` from its operands, the type byte
// included: 7 and 9 carry a 16-bit value; 10-16 one byte; 17 a key and a
// velocity; 18 a key; 19 an id and a 16-bit value; 20 and 21 an id, a count
// and a 16-bit marker; 22 and 23 an id; 24 an id and a value; 25, 26, 27,
// 30, 31 and 32 a 16-bit tempo or marker; 28, 29, 33 and 34 nothing. Events
// 8 and 35, whose operands nothing reads, are given none (length 1). Types
// below 7 and above 35 are no events: 0.
std::uint32_t event_length(std::uint32_t type);

// Writes the tables and the defaults (`defaults`' words into the
// configuration globals).
void write_driver_data(std::uint8_t* rdram, const DriverDefaults& defaults = {}, const VoiceDefaults& voice = {});

} // namespace audiotools
