/*
 * Synthesises two sine waves and builds from them a sound bank, a directory of effect and music
 * streams and the game-data words that go with them, then writes it all into a ROM image. The
 * streams take their notes from the same key functions that callers can use, and the pitch
 * function works from the same periods and tunings as the bank. A test can therefore compute the
 * note and frequency to expect instead of measuring them first.
 */
#include "harness/sound_data.h"

#include "harness/images.h"

#include "audiotools/driver_data.h"
#include "audiotools/microcode_data.h"
#include "audiotools/sound_bank.h"
#include "audiotools/sound_directory.h"
#include "audiotools/synth_data.h"
#include "translated/game/audio.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace harness::sound_data {

namespace {

using namespace korvalis::game::audio;

std::vector<std::int16_t> sound_data_sine(std::size_t count, double period, double amplitude) {
    std::vector<std::int16_t> s(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The amplitude must stay within 32767, or the rounded sample would not fit 16 bits.
        s[i] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / period)));
    }
    return s;
}

audiotools::SoundBankBuilder sound_data_bank() {
    audiotools::SoundBankBuilder bank;
    // The loop holds whole periods, so it joins without a click: 500 / 50 is 10 cycles here, and
    // (1024 - 256) / 64 is 12 for the ADPCM wave.
    const int raw = bank.raw_wave(sound_data_sine(500, raw_period, 12000), audiotools::BankLoop {0, 500, -1}, raw_tuning);
    const int adpcm = bank.adpcm_wave(sound_data_sine(1024, adpcm_period, 8000), audiotools::BankLoop {256, 1024, -1}, adpcm_tuning);
    const auto region = [](int wave, std::int32_t fine) {
        return audiotools::BankRegion {.priority = 64,
            .root_key = 60,
            .fine_tune = static_cast<std::int8_t>(fine),
            .bend_down = 2,
            .bend_up = 2,
            .wave = static_cast<std::int16_t>(wave),
            .release_ms = 5};
    };
    // The order gives the program numbers: the streams and pitch() count on raw being 0 and ADPCM
    // 1.
    bank.program({region(raw, raw_fine_tune)});
    bank.program({region(adpcm, adpcm_fine_tune)});
    return bank;
}

audiotools::SoundDirectoryBuilder sound_data_directory() {
    audiotools::SoundDirectoryBuilder dir;
    for (std::uint32_t id = 0; id < effect_count; ++id) {
        audiotools::SoundChannel effect {.header = {.kind = 0, .program = 1}, .stream = {}};
        const auto key = static_cast<std::uint8_t>(effect_key(id));
        effect.stream.pan(0, 127).note_on(0, key, 100).note_off(effect_ticks, key).end(0);
        dir.sound({effect});
    }
    // Sounds are numbered by the order they are added, so the tracks must follow the effects
    // directly.
    for (std::uint32_t id = first_music_id; id < first_music_id + music_tracks; ++id) {
        audiotools::SoundChannel track {.header = {.kind = 1, .program = 0}, .stream = {}};
        track.stream.pan(0, 0);
        for (std::size_t k = 0; k < melody.size(); ++k) {
            const auto key = static_cast<std::uint8_t>(track_key(id, k));
            // The first argument is the wait since the previous event, so notes start at ticks 0,
            // 92, 184 and 276.
            track.stream.note_on(k == 0 ? 0 : gap_ticks, key, 100).note_off(note_ticks, key);
        }
        track.stream.end(0);
        dir.sound({track});
    }
    return dir;
}

} // namespace

// Track 137, note 2 gives 65 + 1 = 66; a k past the melody throws.
int track_key(std::uint32_t id, std::size_t k) {
    return melody.at(k) + static_cast<int>(id - first_music_id);
}

int effect_key(std::uint32_t id) {
    return 60 + static_cast<int>(id % 12);
}

double pitch(int program, int key) {
    const bool raw = program == 0;
    const double own = 22050.0 / (raw ? raw_period : adpcm_period);
    // In cents, with the fine tune subtracted: program 0 at key 60 gives 37 - 12 = 25, so 441 Hz
    // becomes about 447.4 Hz.
    const std::int32_t n = 100 * (key - 60) + (raw ? raw_tuning - raw_fine_tune : adpcm_tuning - adpcm_fine_tune);
    return own * std::exp2(n / 1200.0);
}

void add_to(romtools::RomBuilder& rom) {
    // One builder supplies both the bank file and the samples, so the two match.
    const audiotools::SoundBankBuilder bank = sound_data_bank();
    rom.rom_bytes(sound_bank_rom, bank.file())
        .rom_bytes(sound_directory_rom, sound_data_directory().file())
        .rom_bytes(sample_data_rom, bank.samples());
    overlay_guest_data(rom, [](GuestImage& data) {
        audiotools::write_synth_data(data.rdram());
        audiotools::write_driver_data(data.rdram());
        data.f64(time_scale_word, 1'000'000.0).f64(client_time_scale_word, 1'000'000.0);
        audiotools::AudioMicrocodeData().place(data.rdram(), audio_microcode_data);
        // The effect table's words from effect 119 on are the music and
        // audio manager globals that follow it (the current track first):
        // only the words before them are the table's own.
        for (std::uint32_t n = 0; sound_effect_table + 4 * n < music_track; ++n) {
            data.word(sound_effect_table + 4 * n, n);
        }
        data.word(music_track, 0xFFFFFFFFu); // no track
    });
}

} // namespace harness::sound_data
