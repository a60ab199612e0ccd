// The game's DEFLATE decoder against zlib: streams zlib makes at every level
// and strategy decode to the bytes zlib compressed, from guest memory and
// from the cartridge; and the decoder's own edge cases.
#include "base/inflate_fixture.h"

#include "translated/game/routines.h"

#include "romtools/deflate.h"
#include "romtools/rom_builder.h"

#include <string>

namespace {

using namespace inflate_test;
using romtools::Strategy;

// Crossed with levels 0 to 9 in the differential test below, so one data set is decoded from 10 x
// 5 = 50 streams.
constexpr Strategy all_strategies[] = {
    Strategy::standard, Strategy::filtered, Strategy::huffman_only, Strategy::rle, Strategy::fixed};

// Labels for trace messages and for the piece-boundary cases. The return after the switch covers a
// value outside the enumerators, which would otherwise run off the end of the function.
const char* strategy_name(Strategy s) {
    switch (s) {
    case Strategy::standard: return "standard";
    case Strategy::filtered: return "filtered";
    case Strategy::huffman_only: return "huffman_only";
    case Strategy::rle: return "rle";
    case Strategy::fixed: return "fixed";
    }
    return "?";
}

// The make function takes a size and a seed. The test passes a fixed seed, so a failing set can be
// reproduced from its name alone.
struct DataSet {
    const char* name;
    Bytes (*make)(std::size_t, std::uint32_t);
    std::size_t size;
};

// Sizes above 32 KiB so that copies reach across the window's stretches.
const DataSet data_sets[] = {
    {"random", random_bytes, 20 * 1024},
    {"text", text_like, 40 * 1024},
    {"runs", runs_and_repeats, 36 * 1024},
    {"records", structured_records, 34 * 1024},
};

// Joins the decoder fixture with a DataSet parameter, so the four sets run and fail as separate
// tests.
class InflateDifferential : public InflateTest, public ::testing::WithParamInterface<DataSet> {};

TEST_P(InflateDifferential, EveryLevelAndStrategyDecodesToTheOriginal) {
    const DataSet& set = GetParam();
    const Bytes data = set.make(set.size, 1234);
    for (int level = 0; level <= 9; ++level) {
        for (Strategy strategy : all_strategies) {
            SCOPED_TRACE(std::string(set.name) + " level " + std::to_string(level) + " " + strategy_name(strategy));
            const Bytes stream = romtools::deflate_raw(data, {.level = level, .strategy = strategy});
            // The size handed over is exactly the original's, which leaves no slack: a byte
            // written too many is meant to show in the canaries.
            const Decoded d = decode_memory(stream, static_cast<std::uint32_t>(data.size()));
            EXPECT_EQ(d.result, 0u);
            EXPECT_TRUE(d.canaries_intact);
            // A fatal check, placed after the result and canary checks so those are still
            // reported. It ends this data set at the first wrong output instead of dumping tens of
            // kilobytes for the remaining streams.
            ASSERT_EQ(d.output, data);
        }
    }
}

// The set's name becomes part of the test's name, so names in data_sets must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Data, InflateDifferential, ::testing::ValuesIn(data_sets),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InflateTest, EmptyAndOneByteInputsDecodeAtEveryLevel) {
    // Even for no data zlib emits a complete final block, so the empty case still runs the decoder
    // through a block header and an end.
    for (const Bytes& data : {Bytes {}, Bytes {0x42}}) {
        for (int level = 0; level <= 9; ++level) {
            SCOPED_TRACE("size " + std::to_string(data.size()) + " level " + std::to_string(level));
            const Decoded d = decode_memory(romtools::deflate_raw(data, {.level = level}), 16);
            EXPECT_EQ(d.result, 0u);
            EXPECT_TRUE(d.canaries_intact);
            EXPECT_EQ(d.output, data);
        }
    }
}

TEST_F(InflateTest, SmallWindowsAndMemoryLevelsDecode) {
    const Bytes data = runs_and_repeats(24 * 1024, 99);
    // Window bits limit how far back zlib's copies reach: 9 gives 512 bytes, 12 gives 4096 and 15
    // the full 32768. Raw DEFLATE has no header to carry this, so the decoder must cope without
    // being told.
    for (int bits : {9, 12, 15}) {
        // A low memory level gives zlib a small symbol buffer, which cuts the same data into many
        // more blocks. Level 1 therefore exercises block changes, level 9 long blocks.
        for (int memory_level : {1, 9}) {
            SCOPED_TRACE("window bits " + std::to_string(bits) + " memory level " + std::to_string(memory_level));
            const Bytes stream = romtools::deflate_raw(data, {.level = 6, .window_bits = bits, .memory_level = memory_level});
            const Decoded d = decode_memory(stream, static_cast<std::uint32_t>(data.size()));
            EXPECT_EQ(d.result, 0u);
            EXPECT_EQ(d.output, data);
        }
    }
}

// Fixed tables are built at the first fixed block and must survive the
// dynamic blocks after it, whose tables are released.
TEST_F(InflateTest, FixedDynamicDynamicFixedBlocksDecode) {
    const Bytes a = text_like(6000, 1);
    const Bytes b = text_like(9000, 2);
    const Bytes c = structured_records(7000, 3);
    const Bytes e = runs_and_repeats(5000, 4);
    // The order is the point of the test: the fourth part needs the fixed tables again after two
    // blocks that made and dropped tables of their own. The parts decode to 6000 + 9000 + 7000 +
    // 5000 = 27000 bytes.
    const romtools::DeflatePart parts[] = {
        {a, {.level = 6, .strategy = Strategy::fixed}},
        {b, {.level = 6, .strategy = Strategy::standard}},
        {c, {.level = 9, .strategy = Strategy::standard}},
        {e, {.level = 6, .strategy = Strategy::fixed}},
    };
    const Bytes stream = romtools::deflate_raw_parts(parts);
    Bytes all = a;
    for (const Bytes* p : {&b, &c, &e}) {
        all.insert(all.end(), p->begin(), p->end());
    }
    const Decoded d = decode_memory(stream, static_cast<std::uint32_t>(all.size()));
    EXPECT_EQ(d.result, 0u);
    EXPECT_TRUE(d.canaries_intact);
    EXPECT_EQ(d.output, all);
    // These words are read straight after the decode, before another call could change them. Zero
    // in both means that a following call starts without table pointers left over from this one.
    EXPECT_EQ(image.read_word(decoder::fixed_literal_table), 0u) << "the fixed tables are forgotten at the end of the call";
    EXPECT_EQ(image.read_word(decoder::fixed_distance_table), 0u);
    EXPECT_EQ(image.read_word(decoder::window_base), destination + all.size()) << "the window base ends as the output's end";
}

TEST_F(InflateTest, CopyOfDistanceThreeRepeatsTheLastThreeBytes) {
    BitWriter w;
    // The block header: final flag 1, then type 1 in two bits, which selects the fixed codes.
    w.bits(1, 1).bits(1, 2);
    for (char c : std::string("abc")) {
        fixed_literal(w, static_cast<std::uint8_t>(c));
    }
    // The length, 10, exceeds the distance, 3, so the copy must go byte by byte in order and read
    // bytes it has itself just written. 3 literals + 10 copied bytes give the 13 characters
    // expected below; copying a block of 10 at once would pick up bytes not yet written.
    fixed_match(w, 10, 3);
    // Symbol 256 ends the block; without it the decoder would go on reading symbols past the end
    // of the data.
    fixed_literal(w, 256);
    const Decoded d = decode_memory(w.finish(), 64);
    EXPECT_EQ(d.result, 0u);
    EXPECT_EQ(std::string(d.output.begin(), d.output.end()), "abcabcabcabca");
    EXPECT_TRUE(d.canaries_intact);
}

TEST_F(InflateTest, CopyAcrossA32KiBBoundaryOfTheOutputReproducesTheBytesThere) {
    // The extra 100 bytes put the write position at 32868, just past the 32 KiB boundary, so that
    // the first match starts below the boundary and ends above it.
    const Bytes literals = random_bytes(32768 + 100, 7);
    BitWriter w;
    w.bits(1, 1).bits(1, 2);
    for (std::uint8_t b : literals) {
        fixed_literal(w, b);
    }
    fixed_match(w, 258, 200);   // source 32668 .. 32925: across 32768
    // Longest length with longest distance. The output holds 33126 bytes by now, so the source is
    // bytes 358 to 615.
    fixed_match(w, 258, 32768); // the whole window back
    fixed_literal(w, 256);
    Bytes expected = literals;
    for (std::uint32_t distance : {200u, 32768u}) {
        for (int i = 0; i < 258; ++i) {
            // The size grows with the push, so the index moves forward one byte each time. That is
            // the copy rule itself, and it also gives the right bytes for distance 200, where the
            // last 58 of 258 come from the copy's own output.
            expected.push_back(expected[expected.size() - distance]);
        }
    }
    const Decoded d = decode_memory(w.finish(), static_cast<std::uint32_t>(expected.size()));
    EXPECT_EQ(d.result, 0u);
    EXPECT_EQ(d.output, expected);
}

TEST_F(InflateTest, AnEmptyFinalStoredBlockWritesNothing) {
    // By bytes: 0x01 is the final flag with type 0 and padding, then the length 0 and its
    // complement 0xFFFF, both low byte first.
    const Decoded d = decode_memory(Bytes {0x01, 0x00, 0x00, 0xFF, 0xFF}, 16);
    EXPECT_EQ(d.result, 0u);
    EXPECT_TRUE(d.output.empty());
    EXPECT_TRUE(d.canaries_intact);
}

// HLIT = 31 announces 288 literal/length codes: accepted; the codes 286 and
// 287 themselves stand for nothing.
TEST_F(InflateTest, AllLiteralLengthCodesMayBeAnnouncedButNotUsed) {
    DynamicCode code;
    code.literal.assign(288, 9); // 288 nine-bit codes of 512: pad with shorter ones
    for (int i = 0; i < 224; ++i) {
        code.literal[i] = 8;
    }
    // 224 of length 8 (448/512) + 64 of length 9 (64/512): complete.
    code.distance = {1, 1};
    // Zero stands for no extra symbol. That round is the control: it proves that the code lengths
    // themselves are accepted, so the 7 in the other rounds comes from the symbol.
    for (std::uint32_t bad : {0u, 286u, 287u}) {
        SCOPED_TRACE("last symbol " + std::to_string(bad));
        BitWriter w;
        DynamicBlock block(w, true, code);
        block.literal('O');
        block.literal('K');
        if (bad != 0) {
            block.symbol(bad);
        }
        // The end symbol is written in the bad rounds too, so the stream differs from the control
        // by one symbol alone.
        block.end();
        const Decoded d = decode_memory(w.finish(), 16);
        EXPECT_EQ(d.result, bad == 0 ? 0u : 7u);
        // Holds in the failing rounds as well: the literals decoded before the bad symbol have
        // already reached the output when the error is returned.
        EXPECT_EQ(std::string(d.output.begin(), d.output.end()), "OK");
        EXPECT_TRUE(d.canaries_intact);
    }
}

// Codes up to 15 bits deep take second-level tables of every size: a
// literal/length and a distance code of lengths 1, 2, ..., 14, 15, 15.
TEST_F(InflateTest, CodesOfFifteenBitsDecode) {
    // Gives the listed symbols lengths 1, 2, ..., 15 in order and 15 again to the sixteenth;
    // symbols not listed keep 0, meaning unused. The code is complete, since 1/2 + 1/4 + ... +
    // 1/32768 + 1/32768 = 1. Both lists below must therefore have exactly 16 entries.
    auto deep = [](std::size_t n, const std::vector<std::uint32_t>& symbols) {
        std::vector<std::uint8_t> lengths(n, 0);
        for (std::uint32_t i = 0; i < symbols.size(); ++i) {
            lengths[symbols[i]] = static_cast<std::uint8_t>(i < 15 ? i + 1 : 15);
        }
        return lengths;
    };
    std::vector<std::uint32_t> literal_symbols;
    for (std::uint32_t c = 'a'; c <= 'n'; ++c) {
        literal_symbols.push_back(c);
    }
    // Position decides length: the 14 letters take lengths 1 to 14, so the end symbol and the
    // length-3 symbol pushed after them both get 15 bits.
    literal_symbols.push_back(256);
    literal_symbols.push_back(257); // length 3
    std::vector<std::uint32_t> distance_symbols;
    for (std::uint32_t s = 0; s < 16; ++s) {
        distance_symbols.push_back(s);
    }
    const DynamicCode code {deep(258, literal_symbols), deep(30, distance_symbols)};

    BitWriter w;
    DynamicBlock block(w, true, code);
    std::string expected;
    // The literals come first to give the copies a history. The farthest distance used below is
    // 193, the base of distance symbol 15, so 300 bytes are enough.
    for (int i = 0; i < 300; ++i) {
        const std::uint32_t c = literal_symbols[static_cast<std::size_t>(i * 7) % 14];
        block.literal(c);
        expected.push_back(static_cast<char>(c));
    }
    for (std::uint32_t s = 0; s < 16; ++s) {
        block.symbol(257);
        block.distance_symbol(s);
        // The extra bits must follow the distance symbol directly, before the next symbol. Zeros
        // make the distance equal to the base, which is what the expected string assumes.
        w.bits(0, distance_extra[s]);
        for (int k = 0; k < 3; ++k) {
            expected.push_back(expected[expected.size() - distance_base[s]]);
        }
    }
    block.end();
    const Decoded d = decode_memory(w.finish(), 512);
    EXPECT_EQ(d.result, 0u);
    EXPECT_EQ(std::string(d.output.begin(), d.output.end()), expected);
    EXPECT_TRUE(d.canaries_intact);
}

TEST_F(InflateTest, WorkAreaMinimumsFollowTheSourceKind) {
    const Bytes data = text_like(3000, 5);
    const Bytes stream = romtools::deflate_raw(data);
    // One byte under the minimum gives 1. From memory the minimum is 24000; from the cartridge it
    // is 89536, which is 65536 more, the size of one cartridge piece.
    EXPECT_EQ(decode_memory(stream, 4096, 23999).result, 1u);
    EXPECT_EQ(image.read_byte(destination), canary) << "nothing written";
    const Decoded d = decode_memory(stream, 4096, 24000);
    EXPECT_EQ(d.result, 0u);
    EXPECT_EQ(d.output, data);

    const auto rom = romtools::RomBuilder().file("S", stream).build();
    use_rom(rom);
    const std::uint32_t at = rom.file("S").rom_offset;
    // The refusal has to come before the first cartridge read and before the first output byte, as
    // the next two checks show. The empty third argument asks for no output limit.
    EXPECT_EQ(decode_rom(at, 4096, {}, 89535).result, 1u);
    EXPECT_TRUE(cartridge_reads.empty()) << "nothing read";
    EXPECT_EQ(image.read_byte(destination), canary);
    const Decoded r = decode_rom(at, 4096, {}, 89536);
    EXPECT_EQ(r.result, 0u);
    EXPECT_EQ(r.output, data);
    EXPECT_TRUE(r.canaries_intact);
}

TEST_F(InflateTest, NoWorkAreaGivesOne) {
    // 0x03 0x00 is a complete empty fixed block, placed four bytes after the address passed. The
    // stream is valid and the size given is above the 24000 minimum, so the 1 can come only from
    // the zero work area address.
    image.bytes(source + 4, {0x03, 0x00});
    const auto r = call(inflate_from_memory, harness::Args().arg(source).arg(destination).arg(0u).arg(0x10000u));
    EXPECT_EQ(r.v0_u32(), 1u);
}

// ---- The cartridge source ------------------------------------------------------

TEST_F(InflateTest, CartridgeStreamsAcrossSeveralPiecesDecode) {
    const Bytes text = text_like(60 * 1024, 11);
    const Bytes noise = random_bytes(80 * 1024, 12);
    for (const Bytes* data : {&text, &noise}) {
        for (int level : {0, 1, 6, 9}) {
            SCOPED_TRACE("size " + std::to_string(data->size()) + " level " + std::to_string(level));
            // The log gathers reads across calls, so it must be emptied here for the count below
            // to be this decode's own.
            cartridge_reads.clear();
            const auto rom = romtools::RomBuilder().compressed_file("S", *data, {.level = level}).build();
            use_rom(rom);
            const auto& f = rom.file("S");
            const Decoded d = decode_rom(f.rom_offset, static_cast<std::uint32_t>(data->size()));
            EXPECT_EQ(d.result, 0u);
            EXPECT_TRUE(d.canaries_intact);
            ASSERT_EQ(d.output, *data);
            // Division rounded up: a stream of 65536 bytes takes one read, one of 65537 takes two.
            EXPECT_EQ(cartridge_reads.size(), (f.size + 65535) / 65536) << "one read per piece the stream reaches";
            for (std::size_t k = 0; k < cartridge_reads.size(); ++k) {
                EXPECT_EQ(cartridge_reads[k].first, (0xB0000000u | f.rom_offset) + 65536u * k);
                // Whole pieces are requested even where the stream ends partway through the last
                // one.
                EXPECT_EQ(cartridge_reads[k].second, 65536u);
            }
        }
    }
}

// Pads a stream with empty non-final stored blocks (5 bytes each) to exactly
// `size` bytes; empty when it cannot.
Bytes pad_to(const Bytes& stream, std::size_t size) {
    // Padding moves in steps of five bytes, so the gap must be a multiple of 5: a stream of 65526
    // bytes gets two blocks, one of 65527 is refused.
    if (stream.size() > size || (size - stream.size()) % 5 != 0) {
        return {};
    }
    Bytes out;
    for (std::size_t k = 0; k < (size - stream.size()) / 5; ++k) {
        // A stored block ends on a byte boundary, so the original stream can follow without
        // shifting its bits. Being empty, the blocks add nothing to the decoded output.
        out.insert(out.end(), {0x00, 0x00, 0x00, 0xFF, 0xFF});
    }
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

// A stream whose last byte is the last byte of a piece needs no further
// piece: the decoder reads no bits beyond the stream.
TEST_F(InflateTest, StreamsEndingExactlyAtAPieceBoundaryReadNoFurther) {
    struct Case {
        const char* name;
        Bytes data;
        Bytes stream;
    };
    std::vector<Case> cases;
    {
        // Stored blocks: 5 + 40000 + 5 + 25526 = 65536 bytes.
        Bytes data = random_bytes(40000 + 25526, 21);
        BitWriter w;
        // Non-final flag, type 0, padding to the byte, then the length and its complement: 0xFFFF
        // ^ 40000 = 25535. Header and padding make the 5 bytes counted above.
        w.bits(0, 1).bits(0, 2).align().bits(40000, 16).bits(0xFFFF ^ 40000, 16);
        for (std::size_t i = 0; i < 40000; ++i) {
            w.byte(data[i]);
        }
        w.bits(1, 1).bits(0, 2).align().bits(25526, 16).bits(0xFFFF ^ 25526, 16);
        for (std::size_t i = 40000; i < data.size(); ++i) {
            w.byte(data[i]);
        }
        cases.push_back({"stored", data, w.finish()});
    }
    for (Strategy strategy : {Strategy::standard, Strategy::fixed}) {
        // A compressed stream of a little under 64 KiB, padded in front.
        for (std::size_t n = 90000;; n += 97) {
            // The text grows by 97 bytes per try to vary the compressed size until the gap to
            // 65536 is a multiple of 5. The random tail hardly compresses and so supplies most of
            // the stream's size.
            Bytes data = text_like(n, 22);
            data.insert(data.end(), 30000, 0);
            Bytes data2 = random_bytes(40000, 23);
            data.insert(data.end(), data2.begin(), data2.end());
            const Bytes stream = pad_to(romtools::deflate_raw(data, {.level = 6, .strategy = strategy}), 65536);
            if (!stream.empty()) {
                cases.push_back({strategy_name(strategy), data, stream});
                break;
            }
            // Bounds the search: if no length fits, the test fails here rather than looping
            // without end.
            ASSERT_LT(n, 100000u) << "no stream size fits";
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The single-read check below means something only if the stream fills the piece exactly,
        // so a wrong size stops the test.
        ASSERT_EQ(c.stream.size(), 65536u);
        cartridge_reads.clear();
        const auto rom = romtools::RomBuilder().file("S", c.stream).build();
        use_rom(rom);
        const Decoded d = decode_rom(rom.file("S").rom_offset, static_cast<std::uint32_t>(c.data.size()));
        EXPECT_EQ(d.result, 0u);
        EXPECT_TRUE(d.canaries_intact);
        EXPECT_EQ(d.output, c.data);
        EXPECT_EQ(cartridge_reads.size(), 1u);
    }
}

TEST_F(InflateTest, TheLimitedEntryWritesExactlyTheLimit) {
    const Bytes data = text_like(100, 31);
    const Bytes big = runs_and_repeats(40000, 32);
    const auto rom = romtools::RomBuilder()
                         .compressed_file("SMALL", data, {.level = 6})
                         .compressed_file("BIG", big, {.level = 9})
                         .build();
    use_rom(rom);

    const Decoded ten = decode_rom(rom.file("SMALL").rom_offset, 100, 10u);
    EXPECT_EQ(ten.result, 0u);
    // The limit cuts the output inside the stream and still counts as success: result 0, the first
    // 10 of 100 bytes, nothing past them.
    EXPECT_EQ(ten.output, Bytes(data.begin(), data.begin() + 10));
    EXPECT_TRUE(ten.canaries_intact);
    EXPECT_EQ(image.read_word(decoder::output_limit), 0u) << "the limit is used up";

    // The limits cover one byte, the shortest and longest copy lengths, a point just past 32 KiB,
    // one byte short of the data, its exact size, and more than there is.
    for (std::uint32_t limit : {1u, 3u, 258u, 32768u + 5, 39999u, 40000u, 50000u}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        const Decoded d = decode_rom(rom.file("BIG").rom_offset, 40000, limit);
        EXPECT_EQ(d.result, 0u);
        EXPECT_TRUE(d.canaries_intact);
        // A limit above the data's size does not extend the output: 50000 still gives the 40000
        // bytes of the data.
        EXPECT_EQ(d.output, Bytes(big.begin(), big.begin() + std::min<std::size_t>(limit, big.size())));
    }
}

TEST_F(InflateTest, ALimitOfZeroDecodesNothing) {
    const auto rom = romtools::RomBuilder().compressed_file("S", text_like(100, 1)).build();
    use_rom(rom);
    // This test calls the routine directly instead of through decode_rom, so it lays the canaries
    // itself; the last check depends on them.
    fill_canaries(0, work_area_size);
    const auto r = call(inflate_from_rom_limited,
        harness::Args().arg(0xB0000000u | rom.file("S").rom_offset).arg(destination).arg(0u).arg(work_area).arg(work_area_size));
    // Success, not the 1 of a refused work area: a limit of zero is a valid request that finishes
    // before the cartridge is touched.
    EXPECT_EQ(r.v0_u32(), 0u);
    EXPECT_TRUE(cartridge_reads.empty());
    EXPECT_EQ(image.read_byte(destination), canary);
}

} // namespace
