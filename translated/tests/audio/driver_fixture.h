#pragma once
// Shared set-up of the sound driver's tests: the driver's game data
// (audiotools::write_driver_data) with a small configuration, the sound
// directory's count, the audio manager's ROM reads opened, channel type 1
// pointed at a recording handler table (the voice type has tests of its own), a sound bank from SoundBankBuilder in an image ROM loaded
// through the driver's own ROM-file layer, and sounds placed resident as the
// directory loader leaves them.
//
//   load_bank();
//   place(5, {channel(0), channel(1)});
//   EXPECT_EQ(start(5), 1u);
//   call(sound_stop_by_id, harness::Args().arg(5).arg(0).arg(0));
//   tick();
//   EXPECT_EQ(type_calls, (harness::Lines {"stop ch0", "stop ch1"}));

#include "harness/harness.h"

#include "audiotools/sequence.h"
#include "audiotools/sound_bank.h"
#include "translated/game/audio.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace driver_test {

// Scratch guest memory, above the game's own.
inline constexpr std::uint32_t type1_table = 0x80400000u;    // 19 words
inline constexpr std::uint32_t type1_handlers = 0x80400100u; // a fake every 8 bytes
inline constexpr std::uint32_t scratch = 0x80408000u;        // parameter blocks, buffers
inline constexpr std::uint32_t sound_table = 0x80410000u;    // 16 bytes a sound
inline constexpr std::uint32_t bank_block = 0x80420000u;
inline constexpr std::uint32_t bank_block_size = 0x20000u;
inline constexpr std::uint32_t sound_area = 0x80440000u;
inline constexpr std::uint32_t work_block = 0x80480000u; // the decompression callback's work block
inline constexpr std::uint32_t work_block_size = 0x20000u;
inline constexpr std::uint32_t sound_count = 32;
inline constexpr std::uint32_t bank_rom = 0x100000u;

// The configuration the tests load banks with: 8 instances, 12 channels, 4
// voices, 2 event hooks, lists of 4, 8-byte loop buffers, 4 stack words.
struct TestConfig {
    std::uint32_t instances = 8, channels = 12, voices = 4, hooks = 2, list_length = 4, buf_a = 8, buf_b = 8, stack_words = 4;
};

// A small bank: one raw wave, one program of one region.
audiotools::SoundBankBuilder small_bank();

// Stream ticks before the first event of channel(): no event of it is due
// within a test's ticks.
inline constexpr std::uint32_t quiet_ticks = 10000;

// A channel of `kind` whose stream is one note, due after quiet_ticks.
audiotools::SoundChannel channel(std::uint8_t kind, std::uint8_t volume = 100);

class DriverTest : public harness::TranslatedTest {
protected:
    void SetUp() override;

    void configure(const TestConfig& config);
    // Puts the bank file in the ROM at bank_rom (the ROM sized to hold it),
    // opens the ROM reads, starts the driver, sizes and loads the
    // bank into bank_block; the load's result.
    bool load_bank(const audiotools::SoundBankBuilder& bank = small_bank(), std::uint8_t compression = 0);
    // The audio manager's ROM reads as its creation leaves them: the queue
    // of their completions made, audio ready.
    void open_rom_reads();
    // Sound `id` resident with these channels (one after another in the sound
    // area).
    audiotools::PlacedSound place(std::uint32_t id, const std::vector<audiotools::SoundChannel>& channels);
    // sound_start with the table entry of the id.
    std::uint32_t start(std::uint32_t id, std::uint32_t handle = 0, std::uint32_t held = 0, std::uint32_t block = 0);
    // One driver tick.
    void tick();

    std::uint32_t instance(std::uint32_t i) const;
    std::uint32_t channel_at(std::uint32_t c) const;
    std::uint8_t state_byte(std::uint32_t field) const;

    // Further files of the ROM that load_bank builds: {offset, bytes}.
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> extra_rom;

    // The calls of channel type 1's handlers in order (but its tick entry,
    // which only counts in type_ticks): "setup", "shutdown", "stop ch<n>", "silence ch<n>", events as
    // "event<type> ch<n> <byte 1>". The volume event stores its byte as the
    // voice type does.
    harness::Lines type_calls;
    int type_ticks = 0;

private:
    std::uint32_t next_sound_ = sound_area;
};

} // namespace driver_test
