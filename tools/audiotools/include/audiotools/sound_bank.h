#pragma once
// Sound bank files for the sound driver's loader, built from what their
// records mean: the 32-byte header (magic, version 2, compression kind, data
// length), the 24-byte bank info (the four table counts) and the bank data
// the voice channel type carves: programs, regions, waves, a word table, the
// loop header with raw and ADPCM loops, and one ADPCM book per wave, each
// table starting at a multiple of 8. The waves' sample data is kept apart,
// for the ROM's sample area (a wave's sample offset is from its start).
// Everything is big-endian, as the console sees it.
//
//   audiotools::SoundBankBuilder bank;
//   const int wave = bank.raw_wave(samples, audiotools::BankLoop {0, 500, -1});
//   bank.program({{.wave = static_cast<std::int16_t>(wave)}});
//   rom.rom_bytes(bank_offset, bank.file(audiotools::SoundBankBuilder::deflate))
//      .rom_bytes(sample_offset, bank.samples());

#include "audiotools/adpcm_encoder.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace audiotools {

struct BankLoop {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::int32_t count = -1; // -1: for ever
};

// A region of a program (20 bytes in the bank).
struct BankRegion {
    std::uint8_t priority = 64;
    std::uint8_t volume = 127;
    std::int8_t pan = 0; // added to the channel's pan
    std::uint8_t root_key = 60;
    std::int8_t fine_tune = 0; // hundredths of a key step, subtracted
    std::uint8_t low_key = 0;
    std::uint8_t high_key = 127;
    std::int8_t bend_down = 2;
    std::int8_t bend_up = 2;
    std::int16_t wave = 0;
    std::uint16_t attack_ms = 0;
    std::uint16_t decay_ms = 0;
    std::uint16_t release_ms = 100;
    std::uint8_t attack_level = 127;
    std::uint8_t decay_level = 127;
};

class SoundBankBuilder {
public:
    // Compression kinds of the bank data.
    static constexpr std::uint8_t stored = 0;
    static constexpr std::uint8_t deflate = 1;

    static constexpr std::uint32_t program_size = 4;
    static constexpr std::uint32_t region_size = 20;
    static constexpr std::uint32_t wave_size = 24;
    static constexpr std::uint32_t raw_loop_size = 16;
    static constexpr std::uint32_t adpcm_loop_size = 48;
    static constexpr std::uint32_t book_size = 264;

    // A wave of raw 16-bit samples; returns its index.
    int raw_wave(std::span<const std::int16_t> samples, std::optional<BankLoop> loop = {}, std::int32_t tuning = 0);
    // An ADPCM wave (encoded with `encoder`, at most 8 predictor sets); its
    // loop keeps the decoder's state at the loop start. Returns its index.
    int adpcm_wave(std::span<const std::int16_t> samples, std::optional<BankLoop> loop = {}, std::int32_t tuning = 0,
        const AdpcmEncoder& encoder = AdpcmEncoder());
    // A program of consecutive regions; returns its index.
    int program(const std::vector<BankRegion>& regions);
    // A word of the word table.
    SoundBankBuilder& word(std::uint32_t value);

    // The bank data as the loader places it in memory.
    std::vector<std::uint8_t> data() const;
    // The whole file: header, info and the data, stored or DEFLATE-compressed.
    std::vector<std::uint8_t> file(std::uint8_t compression = stored, std::uint32_t magic = 0) const;
    // The waves' sample data (each wave's at a multiple of 8).
    const std::vector<std::uint8_t>& samples() const { return samples_; }

    // Where each table starts in the data (offsets).
    struct Layout {
        std::uint32_t programs, regions, waves, words, loop_header, raw_loops, adpcm_loops, books, end;
    };
    Layout layout() const;

private:
    struct Wave {
        std::uint32_t sample_offset;
        std::uint32_t length;
        std::uint8_t type; // 1 raw, 0 ADPCM
        std::int32_t tuning;
        std::int32_t loop; // index among the loops of its type, -1 none
        std::vector<std::int16_t> book;
    };
    struct Loop {
        BankLoop loop;
        std::vector<std::int16_t> state; // ADPCM: 16 samples
    };
    std::uint32_t add_samples(std::span<const std::uint8_t> bytes);

    std::vector<std::uint8_t> programs_;
    std::vector<BankRegion> regions_;
    std::vector<Wave> waves_;
    std::vector<std::uint32_t> words_;
    std::vector<Loop> raw_loops_;
    std::vector<Loop> adpcm_loops_;
    std::vector<std::uint8_t> samples_;
};

} // namespace audiotools
