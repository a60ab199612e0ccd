#pragma once
// Stand-ins for the sound driver's game data of the ROM image, built from
// what each value means and written at the game's addresses
// (translated/game/audio.h): the command table (the handler of each command
// type), the channel-type table and the two channel types' handler tables,
// the length of each stream event, the common event handlers, the fourteen
// configuration defaults, the two bank magic words and the command queue's
// write pointer (at the start of its argument buffer).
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
void write_driver_data(std::uint8_t* rdram, const DriverDefaults& defaults = {});

} // namespace audiotools
