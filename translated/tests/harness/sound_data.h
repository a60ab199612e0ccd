#pragma once
// The game's sound data for the stage images, built from what it means and
// placed where the game's audio start-up looks for it: the sound bank at its
// ROM offset, the sound directory at its, the waves' samples where the audio
// manager fetches them, and in the game data the synthesizer's and the
// driver's tables, the microseconds of a second the synthesizer schedules
// with, the audio microcode's data (where the audio task points) and the
// effect table (effect n plays sound n, for the 119 words before the music
// globals that follow the table), and no current track.
//
// The bank has two programs, each one region at root key 60 with a fine
// tune, over a looped sine with a tuning of its own: program 0 a raw wave of
// period 50 (441 Hz at 22050 Hz), program 1 an ADPCM wave of period 64.
// Sounds 0-135 are the effects: one channel of kind 0, panned hard right, one
// note of program 1 (key 60 + n % 12). Sounds 136-146 are the music tracks:
// one channel of kind 1, panned hard left, four notes of program 0 one after
// another (the melody transposed up by the track's index).
//
//   romtools::RomBuilder rom = ...;
//   harness::sound_data::add_to(rom);
#include "romtools/rom_builder.h"

#include <array>
#include <cstdint>

namespace harness::sound_data {

inline constexpr double raw_period = 50.0;
inline constexpr double adpcm_period = 64.0;
inline constexpr std::int32_t raw_tuning = 37, raw_fine_tune = 12;
inline constexpr std::int32_t adpcm_tuning = -25, adpcm_fine_tune = -8;

// A track's melody: the keys of track index 0 (sound 136), each note
// `note_ticks` stream ticks long with `gap_ticks` between them (120 stream
// ticks a beat at 120 beats a minute: two a driver tick).
inline constexpr std::array<int, 4> melody = {57, 62, 65, 69};
inline constexpr std::uint32_t note_ticks = 80;
inline constexpr std::uint32_t gap_ticks = 12;
// An effect's note: its length in stream ticks.
inline constexpr std::uint32_t effect_ticks = 120;

// The key of note k of the track with sound id `id` (136-146), and of the
// effect's note of sound `id` (0-135).
int track_key(std::uint32_t id, std::size_t k);
int effect_key(std::uint32_t id);
// The pitch in Hz of `key` on program 0 (raw) or 1 (ADPCM) at 22050 Hz.
double pitch(int program, int key);

// Adds the bank, the directory, the samples and the game data to `rom`.
void add_to(romtools::RomBuilder& rom);

} // namespace harness::sound_data
