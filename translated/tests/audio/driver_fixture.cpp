/*
 * Builds the guest state the sound driver tests start from and wraps the driver calls they repeat.
 * SetUp writes the driver's data and configuration and fills channel type 1's table with fakes
 * that log to type_calls and type_ticks. load_bank then builds a ROM, opens the reads, starts the
 * driver and goes through sizing and loading, and it must succeed before instance() and
 * channel_at() give usable addresses. Sounds from place() sit one after another in the sound area
 * and are started through their entry in the sound table.
 */
#include "audio/driver_fixture.h"

#include "base/inflate_fixture.h"

#include "translated/game/routines.h"

#include "audiotools/driver_data.h"
#include "romtools/rom_builder.h"
#include "talvex/game_registry.h"
#include "talvex/translated.h"

#include <algorithm>

namespace driver_test {

using namespace talvex;
using namespace korvalis::game::audio;
namespace address_of = korvalis::address_of;

audiotools::SoundChannel channel(std::uint8_t kind, std::uint8_t volume) {
    audiotools::SoundChannel c;
    c.header.kind = kind;
    c.header.volume = volume;
    c.stream.note_on(quiet_ticks, 60, 100).note_off(240, 60).end(0); // no event is due in a test's few ticks
    return c;
}

// The order counts: configure() comes after write_driver_data so that the small test configuration
// replaces the defaults written there.
void DriverTest::SetUp() {
    TranslatedTest::SetUp();
    audiotools::write_driver_data(rdram);
    inflate_test::write_constant_tables(image); // the DEFLATE decoder's tables of the game image
    configure({});
    image.word(bank_header_copy + bank_header::sound_table, sound_table).word(sound_directory_count, sound_count);
    image.word(audio_work_buffer, work_block).word(audio_work_size, work_block_size);

    // Channel type 1: a recording table.
    for (std::uint32_t slot = 0; slot < type_table_entries; ++slot) {
        const std::uint32_t handler = type1_handlers + 8 * slot;
        image.word(type1_table + 4 * slot, handler);
        fake(handler, [this, slot](std::uint8_t* mem, cpu_context* ctx) {
            const std::uint32_t c = a0(ctx);
            // Handled before anything is read through c, since these two calls concern the whole
            // type and are logged without a channel.
            if (slot == type_slot::setup || slot == type_slot::shutdown) {
                type_calls.push_back(slot == type_slot::setup ? "setup" : "shutdown");
                return;
            }
            const std::string ch = " ch" + std::to_string(load_u8(mem, c + sound_channel::index));
            // Ticks are counted apart, or they would swamp the list of calls the tests compare.
            if (slot == type_slot::tick) {
                ++type_ticks;
                return;
            }
            if (slot < event::first_type_event) {
                // Indexed by slot number. The first two names are blank because set-up and
                // shutdown have returned above.
                const char* names[] = {"", "", "tick", "slot3", "slot4", "stop", "silence"};
                type_calls.push_back(names[slot] + ch);
                return;
            }
            // The channel's stream position points at the event being handled, whose byte 1 goes
            // into the log line.
            const std::uint32_t e = load_u32(mem, c + sound_channel::stream_pos);
            if (slot == event::volume) {
                store_u8(mem, c + sound_channel::volume, load_u8(mem, e + 1));
            }
            type_calls.push_back("event" + std::to_string(slot) + ch + " " + std::to_string(load_u8(mem, e + 1)));
        });
    }
    // The table has one word per channel type, so type 1 is at offset 4.
    image.word(channel_type_table + 4, type1_table);
}

// Writes just these eight words; the other settings, such as the DMA buffer count, keep their
// values. Call it before sizing a bank, as the layout follows from them.
void DriverTest::configure(const TestConfig& c) {
    namespace dc = driver_config;
    image.word(dc::global(dc::instance_count), c.instances)
        .word(dc::global(dc::channel_count), c.channels)
        .word(dc::global(dc::voice_count), c.voices)
        .word(dc::global(dc::event_hook_count), c.hooks)
        .word(dc::global(dc::channel_list_len), c.list_length)
        .word(dc::global(dc::instance_buf_a_size), c.buf_a)
        .word(dc::global(dc::instance_buf_b_size), c.buf_b)
        .word(dc::global(dc::channel_stack_words), c.stack_words);
}

audiotools::SoundBankBuilder small_bank() {
    audiotools::SoundBankBuilder bank;
    std::vector<std::int16_t> samples(64);
    // A ramp from 0 to 6300 in steps of 100, looped over all 64 samples.
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(i * 100);
    }
    const int wave = bank.raw_wave(samples, audiotools::BankLoop {0, 64, -1});
    bank.program({{.wave = static_cast<std::int16_t>(wave)}});
    return bank;
}

bool DriverTest::load_bank(const audiotools::SoundBankBuilder& bank, std::uint8_t compression) {
    const std::vector<std::uint8_t> file = bank.file(compression);
    romtools::RomBuilder rom;
    // Tracks the furthest byte used, so that extra_rom files beyond the bank still fit in the ROM.
    std::uint32_t end = bank_rom + static_cast<std::uint32_t>(file.size());
    rom.rom_bytes(bank_rom, file);
    for (const auto& [offset, bytes] : extra_rom) {
        rom.rom_bytes(offset, bytes);
        end = std::max(end, offset + static_cast<std::uint32_t>(bytes.size()));
    }
    set_rom(rom.size(end + 0x10000u).build().bytes);
    open_rom_reads();
    call(driver_start);
    // Installed for stored banks too; a DEFLATE bank fails to load without it.
    call(driver_set_decompress_callback, harness::Args().arg(address_of::sound_inflate_callback));
    const std::uint32_t size = call(driver_bank_size, harness::Args().arg(bank_rom)).v0_u32();
    EXPECT_LE(size, bank_block_size);
    return call(driver_load_bank, harness::Args().arg(bank_rom).arg(bank_block).arg(size)).v0_u32() == 1;
}

audiotools::PlacedSound DriverTest::place(std::uint32_t id, const std::vector<audiotools::SoundChannel>& channels) {
    const audiotools::PlacedSound placed = audiotools::place_sound(rdram, sound_table, id, channels, next_sound_);
    // Rounds the next free address up to a multiple of 8: a sound of 50 bytes at 0x80440000 puts
    // the next at 0x80440038.
    next_sound_ = (next_sound_ + placed.bytes + 7u) & ~7u;
    return placed;
}

// Needed before any bank is sized or loaded, since until then ROM reads deliver nothing.
void DriverTest::open_rom_reads() {
    call_at(address_of::guest_create_message_queue, harness::Args().arg(rom_read_queue).arg(rom_read_messages).arg(rom_read_slots));
    image.word(audio_ready, 1);
}

std::uint32_t DriverTest::start(std::uint32_t id, std::uint32_t handle, std::uint32_t held, std::uint32_t block) {
    // The entry address and the id must agree, so both come from id: sound 5 uses the entry at
    // sound_table + 5 * 16.
    return call(sound_start, harness::Args().arg(sound_table + sound_entry::size * id).arg(id).arg(handle).arg(held).arg(block)).v0_u32();
}

void DriverTest::tick() {
    call(driver_tick);
}

// Reads the table pointer afresh on each call, so it follows a reload. After sizing alone that
// word is still an offset, not an address.
std::uint32_t DriverTest::instance(std::uint32_t i) const {
    return image.read_word(driver_state_record + driver_state::instances) + sound_instance::size * i;
}

std::uint32_t DriverTest::channel_at(std::uint32_t c) const {
    return image.read_word(driver_state_record + driver_state::channels) + sound_channel::size * c;
}

std::uint8_t DriverTest::state_byte(std::uint32_t field) const {
    return image.read_byte(driver_state_record + field);
}

} // namespace driver_test
