#pragma once
// Sound directory files for the stream loader, built from what their records
// mean: the 32-byte header (sound count, the table's compression kind, its
// length in the file and in memory), the table of 16-byte sound entries
// (channel count, the sound's compression kind, data length, offset in the
// stream data area) and the stream data area. Everything is big-endian, as
// the console sees it.
//
//   audiotools::SoundDirectoryBuilder dir;
//   dir.sound({channel}).sound({a, b}, audiotools::SoundDirectoryBuilder::deflate);
//   rom.rom_bytes(0x783380, dir.file());

#include "audiotools/sequence.h"

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace audiotools {

class SoundDirectoryBuilder {
public:
    static constexpr std::uint8_t stored = 0;
    static constexpr std::uint8_t deflate = 1;

    // The next sound id: its channels' stream data (sound_stream_data),
    // stored or DEFLATE-compressed in the file.
    SoundDirectoryBuilder& sound(std::span<const SoundChannel> channels, std::uint8_t compression = stored);
    SoundDirectoryBuilder& sound(std::initializer_list<SoundChannel> channels, std::uint8_t compression = stored) {
        return sound(std::span<const SoundChannel>(channels.begin(), channels.size()), compression);
    }
    // A sound given as raw bytes with its channel count (for data whose
    // length is not a multiple of 8, or broken on purpose).
    SoundDirectoryBuilder& raw_sound(std::uint16_t channel_count, std::vector<std::uint8_t> bytes, std::uint8_t compression = stored);

    std::uint32_t sound_count() const { return static_cast<std::uint32_t>(sounds_.size()); }
    // Bytes of sound `id`'s data when resident (its length in the table).
    std::uint32_t data_length(std::uint32_t id) const { return static_cast<std::uint32_t>(sounds_.at(id).bytes.size()); }
    std::uint16_t channel_count(std::uint32_t id) const { return sounds_.at(id).channels; }

    // The whole file, its table stored or DEFLATE-compressed.
    std::vector<std::uint8_t> file(std::uint8_t table_compression = stored) const;

private:
    struct Sound {
        std::uint16_t channels;
        std::uint8_t compression;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Sound> sounds_;
};

} // namespace audiotools
