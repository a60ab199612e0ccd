#pragma once
// Sounds for the sound driver, built from what their bytes mean: a channel's
// event stream (a delta time as a variable-length quantity before every
// event, every event type 7-35 with its operands, 16-bit operands low byte
// first, markers as offsets from the stream's start), its 20-byte channel
// header, and a sound's stream data (header, marker words and stream for
// each channel) placed resident in guest memory with its sound-table entry
// and channel definitions, as the sound directory's loader leaves it.
//
//   audiotools::SequenceWriter s;
//   s.program(0, 3).note_on(0, 60, 100).note_off(120, 60).end(0);
//   audiotools::SoundChannel channel {.header = {.kind = 1}, .stream = s};
//   audiotools::place_sound(rdram, table, 5, {channel}, destination);

#include <cstdint>
#include <span>
#include <vector>

namespace audiotools {

// The variable-length quantity of `value`: 7 bits a byte, most significant
// group first, bit 7 set on every byte but the last.
std::vector<std::uint8_t> varlen(std::uint32_t value);

// One channel's event stream. Every event takes the delta time (stream
// ticks since the previous event) that precedes it; bytes() ends the stream
// with a delta time of 0 after the last event, which the dispatcher reads.
class SequenceWriter {
public:
    SequenceWriter& program(std::uint32_t delta, std::uint16_t program);
    SequenceWriter& event_8(std::uint32_t delta);
    SequenceWriter& bend(std::uint32_t delta, std::int16_t bend);
    SequenceWriter& event_10(std::uint32_t delta, std::uint8_t value);
    SequenceWriter& event_11(std::uint32_t delta, std::uint8_t value);
    SequenceWriter& volume(std::uint32_t delta, std::uint8_t volume);
    SequenceWriter& pan(std::uint32_t delta, std::uint8_t pan);
    SequenceWriter& sustain(std::uint32_t delta, std::uint8_t value);
    SequenceWriter& effect_send(std::uint32_t delta, std::uint8_t value);
    SequenceWriter& event_16(std::uint32_t delta, std::uint8_t value);
    SequenceWriter& note_on(std::uint32_t delta, std::uint8_t key, std::uint8_t velocity);
    SequenceWriter& note_off(std::uint32_t delta, std::uint8_t key);
    SequenceWriter& hook(std::uint32_t delta, std::uint8_t id, std::uint16_t value);
    SequenceWriter& loop_switch(std::uint32_t delta, std::uint8_t id, std::uint8_t initial, std::int16_t marker);
    SequenceWriter& loop_count(std::uint32_t delta, std::uint8_t id, std::uint8_t count, std::int16_t marker);
    SequenceWriter& switch_reset(std::uint32_t delta, std::uint8_t id);
    SequenceWriter& counter_reset(std::uint32_t delta, std::uint8_t id);
    SequenceWriter& counter_set(std::uint32_t delta, std::uint8_t id, std::uint8_t value);
    SequenceWriter& tempo_all(std::uint32_t delta, std::uint16_t tempo);
    SequenceWriter& call_all(std::uint32_t delta, std::int16_t marker);
    SequenceWriter& jump_all(std::uint32_t delta, std::int16_t marker);
    SequenceWriter& return_all(std::uint32_t delta);
    SequenceWriter& stop_instance(std::uint32_t delta);
    SequenceWriter& tempo(std::uint32_t delta, std::uint16_t tempo);
    SequenceWriter& call(std::uint32_t delta, std::int16_t marker);
    SequenceWriter& jump(std::uint32_t delta, std::int16_t marker);
    SequenceWriter& ret(std::uint32_t delta);
    SequenceWriter& end(std::uint32_t delta);
    SequenceWriter& event_35(std::uint32_t delta);
    // Any event bytes (a type byte and operands), after the delta time.
    SequenceWriter& raw(std::uint32_t delta, std::span<const std::uint8_t> event);

    // A marker at the next event: the offset of its type byte (past the
    // delta time written before it), where a jump, call or loop to the marker
    // lands; a marker with no event after it stands at the stream's end.
    // Returns its index.
    std::int16_t marker();

    // The stream: the events, then a delta time of 0.
    std::vector<std::uint8_t> bytes() const;
    // Offsets of the markers from the stream's start.
    const std::vector<std::uint32_t>& markers() const { return markers_; }
    // Offset of event n (0-based) from the stream's start.
    std::uint32_t event_offset(std::size_t n) const { return events_.at(n); }

private:
    SequenceWriter& put(std::uint32_t delta, std::initializer_list<std::uint8_t> event);
    std::vector<std::uint8_t> stream_;
    std::vector<std::uint32_t> markers_;
    std::vector<std::uint32_t> events_;
    std::size_t pending_markers_ = 0; // markers still waiting for their event
};

// The 20-byte channel header.
struct ChannelHeaderFields {
    std::uint8_t kind = 0; // 0 effects, 1 music
    std::uint8_t effect_send = 0;
    std::int16_t program = 0;
    std::int16_t bend = 0;
    std::uint8_t volume = 127;
    std::uint8_t pan = 64;
    std::uint8_t mute_mask = 0;
    std::int16_t division = 120; // stream ticks a beat
    std::uint16_t tempo = 120;   // beats a minute
};

struct SoundChannel {
    ChannelHeaderFields header;
    SequenceWriter stream;
};

// A sound's stream data as the sound directory holds it: for each channel its
// header (marker count and stream length filled in), marker words and stream,
// the stream padded with zeros to a multiple of 4 bytes (every header stays
// word-aligned).
std::vector<std::uint8_t> sound_stream_data(std::span<const SoundChannel> channels);

// What place_sound put where.
struct PlacedSound {
    std::uint32_t entry;                // the sound-table entry
    std::uint32_t definitions;          // the channel definitions (12 bytes each)
    std::uint32_t data;                 // the stream data, after the definitions at a multiple of 8
    std::uint32_t bytes;                // bytes used from the destination
    std::vector<std::uint32_t> streams; // each channel's event stream
};

// Makes sound `id` of the sound table at `table` resident at `destination`
// (a multiple of 8) as the directory's loader does: the entry's channel
// count, stored kind, data length and definitions address; the channel
// definitions {header, marker words, stream}; then the stream data.
PlacedSound place_sound(
    std::uint8_t* rdram, std::uint32_t table, std::uint32_t id, std::span<const SoundChannel> channels, std::uint32_t destination);

} // namespace audiotools
