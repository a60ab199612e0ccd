// What the DEFLATE decoder leaves behind besides its output: the input and
// bit-buffer state at the stream's end, as if it had fetched input a byte at
// a time when a code needed it (zlib's own account of the stream is the
// reference), from any alignment of input and output; and copies of every
// short distance at every alignment.
#include "base/inflate_fixture.h"

#include "translated/game/routines.h"

#include "romtools/deflate.h"
#include "romtools/rom_builder.h"

#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>

namespace {

using namespace inflate_test;

// Where zlib finds the stream's end: bytes used, and bits of the last byte
// not used. Decoding a block at a time, zlib stops right after the last
// block's end-of-block code with the bits it holds beyond it.
struct StreamEnd {
    std::uint32_t bytes;
    std::uint32_t unused_bits;
};

StreamEnd zlib_stream_end(const Bytes& input, std::size_t output_size) {
    z_stream z {};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    Bytes out(output_size + 1);
    z.next_in = const_cast<Bytef*>(input.data());
    z.avail_in = static_cast<uInt>(input.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    constexpr int last_block_ended = 64 | 128;
    while ((z.data_type & last_block_ended) != last_block_ended) {
        if (::inflate(&z, Z_BLOCK) != Z_OK) {
            ADD_FAILURE() << "zlib does not decode the stream";
            break;
        }
    }
    const std::uint64_t used_bits = 8 * std::uint64_t(z.total_in) - std::uint32_t(z.data_type & 63);
    inflateEnd(&z);
    const std::uint32_t bytes = static_cast<std::uint32_t>((used_bits + 7) / 8);
    return {bytes, static_cast<std::uint32_t>(8 * std::uint64_t(bytes) - used_bits)};
}

// Bytes after a stream that no decoding may take for its own.
Bytes with_trailer(Bytes stream) {
    for (int i = 0; i < 80; ++i) {
        stream.push_back(static_cast<std::uint8_t>(0xA5 ^ i));
    }
    return stream;
}

class InflateState : public InflateTest {
protected:
    // inflate_from_memory of `input` placed at source + 4 + source_shift into
    // destination + output_shift; the output, checked against canaries.
    Bytes decode_shifted(const Bytes& input, std::uint32_t size, std::uint32_t source_shift, std::uint32_t output_shift) {
        const std::uint32_t from = source + source_shift;
        const std::uint32_t to = destination + output_shift;
        image.fill(destination, size + 8 + canary_size, canary);
        image.bytes(from + 4, input);
        const auto r = call(inflate_from_memory, harness::Args().arg(from).arg(to).arg(work_area).arg(work_area_size));
        EXPECT_EQ(r.v0_u32(), 0u);
        EXPECT_EQ(image.read_word(decoder::write_pointer), to + size);
        const Bytes after = image.read_bytes(to + size, canary_size);
        EXPECT_EQ(std::count(after.begin(), after.end(), canary), static_cast<std::ptrdiff_t>(canary_size)) << "written past the output";
        if (output_shift > 0) {
            EXPECT_EQ(image.read_byte(to - 1), canary) << "written before the output";
        }
        return image.read_bytes(to, size);
    }

    // The bit state after a stream whose last byte is `last`, with `unused`
    // of its bits not used.
    void expect_bits_left(const Bytes& input, StreamEnd end) {
        const std::uint8_t last = input[end.bytes - 1];
        const std::uint32_t unused = end.unused_bits;
        EXPECT_EQ(image.read_word(decoder::bit_count), unused);
        EXPECT_EQ(image.read_word(decoder::bit_buffer), unused == 0 ? 0u : std::uint32_t(last >> (8 - unused)));
    }
};

TEST_F(InflateState, AMemoryStreamEndsAtItsLastBitAtEveryAlignment) {
    struct Sample {
        const char* name;
        Bytes data;
        romtools::DeflateOptions options;
    };
    const Sample samples[] = {
        {"text level 6", text_like(50000, 41), {.level = 6}},
        {"runs level 9", runs_and_repeats(50000, 42), {.level = 9}},
        {"records level 1", structured_records(50000, 43), {.level = 1}},
        {"records fixed", structured_records(20000, 44), {.level = 6, .strategy = romtools::Strategy::fixed}},
        {"random level 6", random_bytes(20000, 45), {.level = 6}},
    };
    for (const Sample& s : samples) {
        const Bytes stream = romtools::deflate_raw(s.data, s.options);
        const Bytes input = with_trailer(stream);
        const StreamEnd end = zlib_stream_end(input, s.data.size());
        ASSERT_EQ(end.bytes, stream.size());
        for (std::uint32_t source_shift = 0; source_shift < 4; ++source_shift) {
            const std::uint32_t output_shift = (source_shift * 3 + 1) % 4;
            SCOPED_TRACE(std::string(s.name) + ", input +" + std::to_string(source_shift) + ", output +" + std::to_string(output_shift));
            EXPECT_EQ(decode_shifted(input, static_cast<std::uint32_t>(s.data.size()), source_shift, output_shift), s.data);
            EXPECT_EQ(image.read_word(decoder::read_pointer), source + source_shift + 4 + end.bytes);
            expect_bits_left(stream, end);
        }
    }
}

// A cartridge stream: the input buffer holds the last piece read; the read
// pointer stops right after the stream's last byte in it.
TEST_F(InflateState, ACartridgeStreamEndsAtItsLastBitInTheLastPiece) {
    const Bytes data = text_like(300000, 46);
    const Bytes stream = romtools::deflate_raw(data, {.level = 6});
    const StreamEnd end = zlib_stream_end(with_trailer(stream), data.size());
    const auto rom = romtools::RomBuilder().file("S", with_trailer(stream)).build();
    use_rom(rom);
    const Decoded d = decode_rom(rom.file("S").rom_offset, static_cast<std::uint32_t>(data.size()));
    EXPECT_EQ(d.result, 0u);
    EXPECT_TRUE(d.canaries_intact);
    ASSERT_EQ(d.output, data);
    const std::uint32_t pieces = (end.bytes + 65535) / 65536;
    EXPECT_EQ(cartridge_reads.size(), pieces);
    const std::uint32_t buffer = image.read_word(decoder::input_buffer);
    const std::uint32_t used_of_last = end.bytes - 65536 * (pieces - 1);
    EXPECT_EQ(image.read_word(decoder::read_pointer), buffer + used_of_last);
    EXPECT_EQ(image.read_word(decoder::input_left), 65536 - used_of_last);
    expect_bits_left(stream, end);
}

// Every distance from 1 to 40 with short and long lengths, then a stored
// block, in one stream decoded from every input alignment into every output
// alignment.
TEST_F(InflateState, CopiesOfEveryShortDistanceDecodeAtEveryAlignment) {
    std::mt19937 rng(47);
    Bytes expected;
    BitWriter w;
    w.bits(0, 1).bits(1, 2);
    auto literal = [&](std::uint8_t b) {
        fixed_literal(w, b);
        expected.push_back(b);
    };
    for (int i = 0; i < 48; ++i) {
        literal(static_cast<std::uint8_t>(rng()));
    }
    for (std::uint32_t distance = 1; distance <= 40; ++distance) {
        for (std::uint32_t length : {3u, 4u, 5u, 7u, 16u, 17u, 31u, 100u, 258u}) {
            fixed_match(w, length, distance);
            for (std::uint32_t i = 0; i < length; ++i) {
                expected.push_back(expected[expected.size() - distance]);
            }
            literal(static_cast<std::uint8_t>(rng()));
        }
    }
    fixed_literal(w, 256);
    const Bytes stored = random_bytes(3001, 48);
    w.bits(0, 1).bits(0, 2).align().bits(3001, 16).bits(0xFFFF ^ 3001, 16);
    for (std::uint8_t b : stored) {
        w.byte(b);
    }
    expected.insert(expected.end(), stored.begin(), stored.end());
    // A last block of fixed codes, then set bits after its end-of-block code:
    // the last byte's bits past the stream stay in the bit buffer.
    w.bits(1, 1).bits(1, 2);
    fixed_literal(w, 'z');
    expected.push_back('z');
    fixed_literal(w, 256);
    const Bytes stream = w.bits(0x7F, 7).finish();
    const StreamEnd end = zlib_stream_end(with_trailer(stream), expected.size());
    ASSERT_LE(end.bytes, stream.size());
    for (std::uint32_t source_shift = 0; source_shift < 4; ++source_shift) {
        for (std::uint32_t output_shift = 0; output_shift < 4; ++output_shift) {
            SCOPED_TRACE("input +" + std::to_string(source_shift) + ", output +" + std::to_string(output_shift));
            ASSERT_EQ(
                decode_shifted(with_trailer(stream), static_cast<std::uint32_t>(expected.size()), source_shift, output_shift), expected);
            EXPECT_EQ(image.read_word(decoder::read_pointer), source + source_shift + 4 + end.bytes);
            expect_bits_left(stream, end);
        }
    }
}

// Lookup tables the builder did not make are read the byte-at-a-time way,
// also where an entry found with bits not fetched yet (taken as zeros)
// differs from the one the following bits lead to.
TEST_F(InflateState, TablesTheBuilderDidNotMakeAreReadAByteAtATime) {
    constexpr std::uint32_t literals = 0x80440000u;  // 2 index bits
    constexpr std::uint32_t distances = 0x80440100u; // 1 index bit, no codes
    auto entry = [&](std::uint32_t table, std::uint32_t index, std::uint32_t kind, std::uint32_t value) {
        image.word(table + decoder::lookup_entry::size * index, (kind << 24) | (1u << 16));
        image.word(table + decoder::lookup_entry::size * index + decoder::lookup_entry::value, value);
    };
    // Entries 0 and 2 share their first bit but not their code.
    entry(literals, 0, decoder::kind_literal, 'A');
    entry(literals, 1, decoder::kind_end_of_block, 0);
    entry(literals, 2, decoder::kind_literal, 'B');
    entry(literals, 3, decoder::kind_end_of_block, 0);
    entry(distances, 0, decoder::kind_no_code, 0);
    entry(distances, 1, decoder::kind_no_code, 0);
    // One bit (a 0) pending, then the byte 0b11 and plenty more input.
    image.fill(source, 256, 0).byte(source, 0x03);
    image.fill(destination, 16, canary);
    image.word(decoder::read_pointer, source)
        .word(decoder::source_kind, 1)
        .word(decoder::output_limit, 0xFFFFFFFFu)
        .word(decoder::write_pointer, destination)
        .word(decoder::window_base, destination)
        .word(decoder::window_position, 0)
        .word(decoder::bit_buffer, 0)
        .word(decoder::bit_count, 1);
    const auto r = call(inflate_codes, harness::Args().arg(literals).arg(distances).arg(2u).arg(1u));
    // The pending bit alone finds 'A'; the next byte's bits then end the block.
    EXPECT_EQ(r.v0_u32(), 0u);
    EXPECT_EQ(image.read_byte(destination), 'A');
    EXPECT_EQ(image.read_word(decoder::write_pointer), destination + 1);
    EXPECT_EQ(image.read_word(decoder::read_pointer), source + 1);
    EXPECT_EQ(image.read_word(decoder::bit_count), 7u);
    EXPECT_EQ(image.read_word(decoder::bit_buffer), 1u);
}

} // namespace
