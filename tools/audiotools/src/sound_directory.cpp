/*
 * Builds a sound directory file: a header, a table with one entry per sound, and an area with the
 * sounds' data. sound() and raw_sound() only queue uncompressed bytes; compression and offsets are
 * left to file(), which can therefore be called again after more sounds are added. Sounds keep the
 * order in which they were added, and that order is their index in the table.
 */
#include "audiotools/sound_directory.h"

#include "romtools/deflate.h"

#include "translated/game/audio.h"

#include <algorithm>

namespace audiotools {

namespace {

void dir_put_u16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    out.at(at) = static_cast<std::uint8_t>(v >> 8);
    out.at(at + 1) = static_cast<std::uint8_t>(v);
}

void dir_put_u32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    dir_put_u16(out, at, v >> 16);
    dir_put_u16(out, at + 2, v);
}

} // namespace

SoundDirectoryBuilder& SoundDirectoryBuilder::sound(std::span<const SoundChannel> channels, std::uint8_t compression) {
    return raw_sound(static_cast<std::uint16_t>(channels.size()), sound_stream_data(channels), compression);
}

SoundDirectoryBuilder& SoundDirectoryBuilder::raw_sound(
    std::uint16_t channel_count, std::vector<std::uint8_t> bytes, std::uint8_t compression) {
    sounds_.push_back(Sound {channel_count, compression, std::move(bytes)});
    return *this;
}

std::vector<std::uint8_t> SoundDirectoryBuilder::file(std::uint8_t table_compression) const {
    namespace ga = korvalis::game::audio;
    // Starts as zeros, so entry fields not set below stay 0.
    std::vector<std::uint8_t> table(ga::sound_entry::size * sounds_.size(), 0);
    std::vector<std::uint8_t> area;
    for (std::size_t i = 0; i < sounds_.size(); ++i) {
        const Sound& s = sounds_[i];
        const std::vector<std::uint8_t> in_file = s.compression == stored ? s.bytes : romtools::deflate_raw(s.bytes);
        const std::size_t entry = ga::sound_entry::size * i;
        dir_put_u16(table, entry + ga::sound_entry::channel_count, s.channels);
        table.at(entry + ga::sound_entry::compression) = s.compression;
        // The length is what a read takes, or what the decompressor makes.
        dir_put_u32(table, entry + ga::sound_entry::length, static_cast<std::uint32_t>(s.bytes.size()));
        // Counts from the start of the area, not of the file, so it does not depend on how far the
        // table shrinks. Two stored sounds of 40 and 24 bytes get offsets 0 and 40, with no
        // padding between them.
        dir_put_u32(table, entry + ga::sound_entry::offset, static_cast<std::uint32_t>(area.size()));
        area.insert(area.end(), in_file.begin(), in_file.end());
    }
    // Has to wait until the loop is done, since the offsets are part of what is compressed. The
    // table's compression is independent of that of the sounds.
    const std::vector<std::uint8_t> table_in_file = table_compression == stored ? table : romtools::deflate_raw(table);
    // Sized whole and the parts copied in: GCC 12 takes an insert at the end
    // of the header for a copy past its bounds (-Warray-bounds).
    std::vector<std::uint8_t> out(ga::directory_header::size + table_in_file.size() + area.size(), 0);
    dir_put_u16(out, ga::directory_header::sound_count, static_cast<std::uint32_t>(sounds_.size()));
    out.at(ga::directory_header::compression) = table_compression;
    dir_put_u32(out, ga::directory_header::stored_length, static_cast<std::uint32_t>(table_in_file.size()));
    dir_put_u32(out, ga::directory_header::table_size, static_cast<std::uint32_t>(table.size()));
    // The returned iterator is the end of the table as stored, which is where the area begins.
    const auto tail = std::copy(table_in_file.begin(), table_in_file.end(), out.begin() + ga::directory_header::size);
    std::copy(area.begin(), area.end(), tail);
    return out;
}

} // namespace audiotools
