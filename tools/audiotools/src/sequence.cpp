/*
 * Writes timed event streams for the game's sound driver and packs them, with channel headers and
 * marker tables, into the form the driver loads. The event methods encode their operands and pass
 * through put() to raw(), which prefixes the delta time and settles the markers that were waiting
 * for an event. sound_stream_data() then joins the channels into one block, and place_sound() puts
 * that block in guest memory with the table entry and channel definitions that point into it.
 * Operands inside a stream are stored low byte first, while headers and marker offsets are
 * big-endian.
 */
#include "audiotools/sequence.h"

#include "translated/game/audio.h"

#include "talvex/guest_memory.h"

namespace audiotools {

namespace {

namespace ga = korvalis::game::audio;
namespace ev = korvalis::game::audio::event;

std::uint8_t low(std::uint32_t v) {
    return static_cast<std::uint8_t>(v);
}
std::uint8_t high(std::uint32_t v) {
    return static_cast<std::uint8_t>(v >> 8);
}

void put_be16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(high(v));
    out.push_back(low(v));
}
void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put_be16(out, v >> 16);
    // No mask is needed, because put_be16() drops what lies above bit 15.
    put_be16(out, v);
}

} // namespace

// Encodes a number in groups of seven bits, highest group first, with bit 7 set on all but the
// last byte. For 200 the loop collects 0x48 and then 0x01, and the output is 0x81 0x48.
std::vector<std::uint8_t> varlen(std::uint32_t value) {
    std::vector<std::uint8_t> groups;
    // The test comes after the body so that zero still yields one group, the single byte 0x00.
    do {
        groups.push_back(static_cast<std::uint8_t>(value & 0x7Fu));
        value >>= 7;
    } while (value != 0);
    std::vector<std::uint8_t> out;
    for (std::size_t n = groups.size(); n > 0; --n) {
        out.push_back(static_cast<std::uint8_t>(groups[n - 1] | (n > 1 ? 0x80u : 0u)));
    }
    return out;
}

SequenceWriter& SequenceWriter::put(std::uint32_t delta, std::initializer_list<std::uint8_t> event) {
    // The span only borrows the list's storage, which lives until the caller's full expression
    // ends; raw() copies the bytes before that.
    return raw(delta, std::span<const std::uint8_t>(event.begin(), event.size()));
}

// Appends the delta, then the event bytes as given, without checking them. The order matters:
// markers and events_ record the stream size between the two inserts, so they point at the event's
// first byte and not at its delta.
SequenceWriter& SequenceWriter::raw(std::uint32_t delta, std::span<const std::uint8_t> event) {
    const std::vector<std::uint8_t> d = varlen(delta);
    stream_.insert(stream_.end(), d.begin(), d.end());
    for (; pending_markers_ > 0; --pending_markers_) {
        // The waiting markers are the last pending_markers_ entries. With three markers and two
        // waiting, this sets index 1 and then index 2, and leaves the counter at zero for the next
        // event.
        markers_[markers_.size() - pending_markers_] = static_cast<std::uint32_t>(stream_.size());
    }
    events_.push_back(static_cast<std::uint32_t>(stream_.size()));
    stream_.insert(stream_.end(), event.begin(), event.end());
    return *this;
}

SequenceWriter& SequenceWriter::program(std::uint32_t d, std::uint16_t v) {
    return put(d, {ev::program, low(v), high(v)});
}
SequenceWriter& SequenceWriter::event_8(std::uint32_t d) {
    return put(d, {ev::event_8});
}
SequenceWriter& SequenceWriter::bend(std::uint32_t d, std::int16_t v) {
    // Going through uint16 keeps the two's complement bits, so -2 is written as FE FF.
    const auto u = static_cast<std::uint16_t>(v);
    return put(d, {ev::bend, low(u), high(u)});
}
SequenceWriter& SequenceWriter::event_10(std::uint32_t d, std::uint8_t v) {
    return put(d, {ev::event_10, v});
}
SequenceWriter& SequenceWriter::event_11(std::uint32_t d, std::uint8_t v) {
    return put(d, {ev::event_11, v});
}
SequenceWriter& SequenceWriter::volume(std::uint32_t d, std::uint8_t v) {
    return put(d, {ev::volume, v});
}
SequenceWriter& SequenceWriter::pan(std::uint32_t d, std::uint8_t v) {
    return put(d, {ev::pan, v});
}
SequenceWriter& SequenceWriter::sustain(std::uint32_t d, std::uint8_t v) {
    return put(d, {ev::sustain, v});
}
SequenceWriter& SequenceWriter::effect_send(std::uint32_t d, std::uint8_t v) {
    return put(d, {ev::effect_send, v});
}
SequenceWriter& SequenceWriter::event_16(std::uint32_t d, std::uint8_t v) {
    return put(d, {ev::event_16, v});
}
SequenceWriter& SequenceWriter::note_on(std::uint32_t d, std::uint8_t key, std::uint8_t velocity) {
    return put(d, {ev::note_on, key, velocity});
}
SequenceWriter& SequenceWriter::note_off(std::uint32_t d, std::uint8_t key) {
    return put(d, {ev::note_off, key});
}
SequenceWriter& SequenceWriter::hook(std::uint32_t d, std::uint8_t id, std::uint16_t v) {
    return put(d, {ev::hook, id, low(v), high(v)});
}
// The marker operand is a number as returned by marker(), not a byte offset; the offsets stand in
// the table that sound_stream_data() writes ahead of the stream. The same holds for the other
// events that take an int16 marker or m.
SequenceWriter& SequenceWriter::loop_switch(std::uint32_t d, std::uint8_t id, std::uint8_t initial, std::int16_t marker) {
    const auto m = static_cast<std::uint16_t>(marker);
    return put(d, {ev::loop_switch, id, initial, low(m), high(m)});
}
SequenceWriter& SequenceWriter::loop_count(std::uint32_t d, std::uint8_t id, std::uint8_t count, std::int16_t marker) {
    const auto m = static_cast<std::uint16_t>(marker);
    return put(d, {ev::loop_count, id, count, low(m), high(m)});
}
SequenceWriter& SequenceWriter::switch_reset(std::uint32_t d, std::uint8_t id) {
    return put(d, {ev::switch_reset, id});
}
SequenceWriter& SequenceWriter::counter_reset(std::uint32_t d, std::uint8_t id) {
    return put(d, {ev::counter_reset, id});
}
SequenceWriter& SequenceWriter::counter_set(std::uint32_t d, std::uint8_t id, std::uint8_t v) {
    return put(d, {ev::counter_set, id, v});
}
SequenceWriter& SequenceWriter::tempo_all(std::uint32_t d, std::uint16_t t) {
    return put(d, {ev::tempo_all, low(t), high(t)});
}
SequenceWriter& SequenceWriter::call_all(std::uint32_t d, std::int16_t m) {
    return put(d, {ev::call_all, low(static_cast<std::uint16_t>(m)), high(static_cast<std::uint16_t>(m))});
}
SequenceWriter& SequenceWriter::jump_all(std::uint32_t d, std::int16_t m) {
    return put(d, {ev::jump_all, low(static_cast<std::uint16_t>(m)), high(static_cast<std::uint16_t>(m))});
}
SequenceWriter& SequenceWriter::return_all(std::uint32_t d) {
    return put(d, {ev::return_all});
}
SequenceWriter& SequenceWriter::stop_instance(std::uint32_t d) {
    return put(d, {ev::stop_instance});
}
SequenceWriter& SequenceWriter::tempo(std::uint32_t d, std::uint16_t t) {
    return put(d, {ev::tempo, low(t), high(t)});
}
SequenceWriter& SequenceWriter::call(std::uint32_t d, std::int16_t m) {
    return put(d, {ev::call, low(static_cast<std::uint16_t>(m)), high(static_cast<std::uint16_t>(m))});
}
SequenceWriter& SequenceWriter::jump(std::uint32_t d, std::int16_t m) {
    return put(d, {ev::jump, low(static_cast<std::uint16_t>(m)), high(static_cast<std::uint16_t>(m))});
}
SequenceWriter& SequenceWriter::ret(std::uint32_t d) {
    return put(d, {ev::ret});
}
SequenceWriter& SequenceWriter::end(std::uint32_t d) {
    return put(d, {ev::end_of_stream});
}
SequenceWriter& SequenceWriter::event_35(std::uint32_t d) {
    return put(d, {ev::event_35});
}

// Marks the place of the next event and returns the marker's number, counted from 0 in order of
// calls. The size stored here is provisional, since the next event's delta has yet to be written;
// raw() replaces it. Several markers may wait for the same event.
std::int16_t SequenceWriter::marker() {
    markers_.push_back(static_cast<std::uint32_t>(stream_.size()));
    ++pending_markers_;
    return static_cast<std::int16_t>(markers_.size() - 1);
}

// Works on a copy, so the closing zero byte does not end up in the middle if more events are added
// later. A marker with no event after it points at that zero.
std::vector<std::uint8_t> SequenceWriter::bytes() const {
    std::vector<std::uint8_t> out = stream_;
    out.push_back(0);
    return out;
}

// Lays out a 20-byte header, the marker offsets and the padded stream for one channel after
// another. place_sound() walks the result by ga::channel_header::size and the stream_length field,
// so the order and widths written here must agree with those constants.
std::vector<std::uint8_t> sound_stream_data(std::span<const SoundChannel> channels) {
    std::vector<std::uint8_t> out;
    for (const SoundChannel& c : channels) {
        // Padded to a multiple of 4, so that the next header stays aligned for
        // the console's 16- and 32-bit loads.
        std::vector<std::uint8_t> stream = c.stream.bytes();
        // Rounds up to a multiple of 4: 5 bytes become 8, and 8 stay 8.
        stream.resize((stream.size() + 3) & ~static_cast<std::size_t>(3), 0);
        const ChannelHeaderFields& h = c.header;
        out.push_back(h.kind);
        out.push_back(h.effect_send);
        put_be16(out, static_cast<std::uint16_t>(h.program));
        put_be16(out, static_cast<std::uint16_t>(h.bend));
        out.push_back(h.volume);
        out.push_back(h.pan);
        out.push_back(0);
        out.push_back(h.mute_mask);
        put_be16(out, static_cast<std::uint16_t>(h.division));
        put_be16(out, h.tempo);
        put_be16(out, static_cast<std::uint32_t>(c.stream.markers().size()));
        // This is the padded length, which place_sound() relies on to find the next header.
        put_be32(out, static_cast<std::uint32_t>(stream.size()));
        for (const std::uint32_t m : c.stream.markers()) {
            // Offsets count from the start of this channel's own stream, so they hold wherever the
            // block is placed.
            put_be32(out, m);
        }
        out.insert(out.end(), stream.begin(), stream.end());
    }
    return out;
}

// Puts the channel definitions at destination and the sound data behind them, then fills entry id
// of the table. The returned struct gives the addresses used and the bytes taken from destination
// on, alignment gap included.
PlacedSound place_sound(
    std::uint8_t* rdram, std::uint32_t table, std::uint32_t id, std::span<const SoundChannel> channels, std::uint32_t destination) {
    using namespace talvex;
    const std::vector<std::uint8_t> data = sound_stream_data(channels);
    const std::uint32_t n = static_cast<std::uint32_t>(channels.size());
    PlacedSound placed {};
    placed.entry = table + ga::sound_entry::size * id;
    placed.definitions = destination;
    // Starts the data on an 8-byte boundary: definitions ending at 0x100C put it at 0x1010.
    placed.data = (destination + ga::channel_definition::size * n + 7u) & ~7u;
    placed.bytes = placed.data - destination + static_cast<std::uint32_t>(data.size());
    // Must come before the loop, which reads the stream lengths back from guest memory.
    copy_to_guest(rdram, placed.data, data.data(), data.size());
    std::uint32_t h = placed.data;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t def = destination + ga::channel_definition::size * i;
        const std::uint32_t k = static_cast<std::uint32_t>(channels[i].stream.markers().size());
        store_u32(rdram, def + ga::channel_definition::header, h);
        store_u32(rdram, def + ga::channel_definition::markers, h + ga::channel_header::size);
        // The stream follows the header and k marker offsets of 4 bytes; with k = 0 the marker and
        // stream addresses are the same.
        store_u32(rdram, def + ga::channel_definition::stream, h + ga::channel_header::size + 4 * k);
        placed.streams.push_back(h + ga::channel_header::size + 4 * k);
        h += ga::channel_header::size + 4 * k + load_u32(rdram, h + ga::channel_header::stream_length);
    }
    store_u16(rdram, placed.entry + ga::sound_entry::channel_count, static_cast<std::uint16_t>(n));
    store_u8(rdram, placed.entry + ga::sound_entry::compression, 0);
    store_u32(rdram, placed.entry + ga::sound_entry::length, static_cast<std::uint32_t>(data.size()));
    store_u32(rdram, placed.entry + ga::sound_entry::offset, 0);
    store_u32(rdram, placed.entry + ga::sound_entry::definitions, destination);
    return placed;
}

} // namespace audiotools
