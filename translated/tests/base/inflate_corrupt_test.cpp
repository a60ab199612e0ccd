// Damaged DEFLATE streams: each ends with the decoder's result code, or in
// the game's fatal stop with a message where the game's own decoder would go
// on with a broken table or copy from outside the output; none writes beyond
// the output it decoded or past the work area.
#include "base/inflate_fixture.h"

#include "translated/game/routines.h"

#include "romtools/deflate.h"
#include "romtools/rom_builder.h"

#include "talvex/translated.h"

#include <cctype>
#include <functional>
#include <ostream>
#include <string>

namespace {

using namespace inflate_test;

// A dynamic block header with a code-length code of our choosing (lengths
// by code-length symbol), for streams that break the header itself.
struct RawHeader {
    // The header keeps a reference to the caller's writer, so the writer must outlive it, and bits
    // the caller writes directly fall between the header's symbols.
    BitWriter& w;
    std::vector<std::uint8_t> code_length_lengths; // 19, by symbol
    // Must stay declared after code_length_lengths. Members are initialised in declaration order,
    // and the codes are computed from the stored lengths, because the parameter has been moved
    // from by then.
    std::vector<std::uint32_t> codes;

    // Constructing the object writes the final-block bit, type 2 and the counts, each less its
    // minimum. With 257 literal and 1 distance lengths both fields are 0, and the last field is
    // 15, so all 19 code-length lengths follow.
    RawHeader(BitWriter& writer, std::uint32_t literals, std::uint32_t distances, std::vector<std::uint8_t> cl)
        : w(writer), code_length_lengths(std::move(cl)), codes(canonical_codes(code_length_lengths)) {
        w.bits(1, 1).bits(2, 2).bits(literals - 257, 5).bits(distances - 1, 5).bits(19 - 4, 4);
        // The lengths go out in the format's fixed permutation, not by symbol, so each is looked
        // up through the order table.
        for (std::uint32_t symbol : code_length_order) {
            w.bits(code_length_lengths[symbol], 3);
        }
    }
    // Writes the code alone. After 16, 17 or 18 the caller has to add the repeat count's extra
    // bits itself.
    void length_symbol(std::uint32_t s) { w.code(codes.at(s), code_length_lengths.at(s)); }
};

// Code-length code: symbols 0..14 four bits, and two of 16, 17, 18 five bits.
std::vector<std::uint8_t> code_lengths_with(std::uint32_t a, std::uint32_t b) {
    std::vector<std::uint8_t> cl(19, 0);
    for (std::uint32_t s = 0; s < 15; ++s) {
        cl[s] = 4;
    }
    cl[a] = 5;
    cl[b] = 5;
    return cl;
}

// The literal/length code is complete with four two-bit codes (4/4), so a test can break the
// distance code alone, or change one literal length to break this one.
DynamicCode small_code(std::vector<std::uint8_t> distance) {
    DynamicCode code;
    code.literal.assign(258, 0);
    code.literal['a'] = 2;
    code.literal['b'] = 2;
    code.literal[256] = 2;
    code.literal[257] = 2; // length 3
    code.distance = std::move(distance);
    return code;
}

// Writes the final-block bit and type 1, then the literals. The block is left open: the caller
// appends the damage and, where wanted, the end-of-block symbol.
BitWriter fixed_start(std::string_view literals) {
    BitWriter w;
    w.bits(1, 1).bits(1, 2);
    for (char c : literals) {
        fixed_literal(w, static_cast<std::uint8_t>(c));
    }
    return w;
}

struct CorruptCase {
    // Also becomes the test's name with punctuation turned into underscores, so two names must
    // differ in more than punctuation.
    const char* name;
    std::function<Bytes()> stream;
    std::string output;  // what is decoded before the error
    // Rows that expect a fatal stop put 0 here, and the test does not read it for them.
    std::uint32_t result; // the result code, when no fatal stop
    // This pointer picks the branch of the test: null expects a returned result code, anything
    // else a fatal stop whose report contains the text.
    const char* stop;     // a part of the fatal report, or null
};

// Each row returns its stream from a function, so it is built only when its test runs. In the
// first, 0x07 sets the final bit and both type bits. In the second, the length 5 would need the
// complement 0xFFFA but carries 0.
const CorruptCase corrupt_cases[] = {
    {"block type 3", [] { return Bytes {0x07}; }, "", 5, nullptr},
    {"stored length without its complement",
        [] { return BitWriter().bits(1, 1).bits(0, 2).align().bits(5, 16).bits(0, 16).finish(); }, "", 3, nullptr},
    {"over-subscribed code-length code",
        [] {
            BitWriter w;
            // Nineteen one-bit codes where only two fit. The header alone brings the error, so no
            // lengths follow.
            RawHeader(w, 257, 1, std::vector<std::uint8_t>(19, 1));
            return w.finish();
        },
        "", 6, nullptr},
    {"incomplete code-length code",
        [] {
            std::vector<std::uint8_t> cl(19, 0);
            // A single one-bit code fills half of the code space. A lone code is accepted for
            // distances, as a later test shows, but not here.
            cl[0] = 1;
            BitWriter w;
            RawHeader(w, 257, 1, cl);
            return w.finish();
        },
        "", 2, nullptr},
    {"incomplete literal/length code",
        [] {
            DynamicCode code = small_code({1, 1});
            code.literal['b'] = 0;
            code.literal[257] = 0; // a, end of block: 3/4 of the code space
            BitWriter w;
            DynamicBlock(w, true, code);
            return w.finish();
        },
        "", 2, nullptr},
    {"over-subscribed literal/length code",
        [] {
            DynamicCode code = small_code({1, 1});
            // A fifth two-bit code makes 5/4 of the code space.
            code.literal['c'] = 2;
            BitWriter w;
            DynamicBlock(w, true, code);
            return w.finish();
        },
        "", 6, nullptr},
    {"zero run past the number of lengths",
        [] {
            BitWriter w;
            // The header announces 257 + 1 = 258 lengths. The first run of 138 fits, and only the
            // second crosses the end.
            RawHeader h(w, 257, 1, code_lengths_with(17, 18));
            h.length_symbol(18);
            w.bits(127, 7); // 138 zeros
            h.length_symbol(18);
            w.bits(127, 7); // 276 > 258
            return w.finish();
        },
        "", 8, nullptr},
    {"repeat of the previous length past the number of lengths",
        [] {
            BitWriter w;
            RawHeader h(w, 257, 1, code_lengths_with(16, 17));
            // Symbol 16 repeats the length before it, so one real length has to come first.
            h.length_symbol(8);
            // After 42 repeats 253 lengths stand, still within 258, so it is the last repeat that
            // fails.
            for (int k = 0; k < 43; ++k) { // 1 + 43 * 6 = 259 > 258
                h.length_symbol(16);
                w.bits(3, 2);
            }
            return w.finish();
        },
        "", 8, nullptr},
    {"fixed code 286",
        [] {
            BitWriter w = fixed_start("xy");
            // The fixed code has bit patterns for 286 and 287, but they stand for no length. The
            // two literals before it must still reach the output.
            fixed_literal(w, 286);
            fixed_literal(w, 256);
            return w.finish();
        },
        "xy", 7, nullptr},

    // Where the game's decoder would go on with a broken table or copy from
    // outside the output.
    {"over-subscribed distance code",
        [] {
            BitWriter w;
            // Three one-bit codes make 3/2 of the code space. The literal code is complete, so the
            // stop can only come from the distance table.
            DynamicBlock(w, true, small_code({1, 1, 1}));
            return w.finish();
        },
        "", 0, "over-subscribed distance code"},
    {"incomplete distance code",
        [] {
            BitWriter w;
            // Two two-bit codes fill half of the code space. Unlike a single one-bit code, this is
            // not an allowed exception.
            DynamicBlock(w, true, small_code({2, 2}));
            return w.finish();
        },
        "", 0, "incomplete distance code"},
    {"length code in a block without distance codes",
        [] {
            BitWriter w;
            // The one distance length is 0, so the header is valid and the literals decode. The
            // stop comes only when a length symbol asks for a distance.
            DynamicBlock b(w, true, small_code({0}));
            for (char c : std::string("aba")) {
                b.literal(static_cast<std::uint8_t>(c));
            }
            b.symbol(257);
            // Filler, so that the decoder finds bits to read where the distance code would be.
            w.bits(0, 8);
            return w.finish();
        },
        "aba", 0, "distance code the block does not define"},
    {"the unused code of a single distance code",
        [] {
            BitWriter w;
            DynamicBlock b(w, true, small_code({1}));
            for (char c : std::string("abab")) {
                b.literal(static_cast<std::uint8_t>(c));
            }
            b.symbol(257);
            w.bits(1, 1); // the code 0 exists, 1 does not
            w.bits(0, 8);
            return w.finish();
        },
        "abab", 0, "distance code the block does not define"},
    {"fixed distance code 30",
        [] {
            BitWriter w = fixed_start("abc");
            fixed_literal(w, 257);
            // Fixed distance codes are plain five-bit numbers, of which 30 and 31 stand for no
            // distance.
            w.code(30, 5);
            w.bits(0, 16);
            return w.finish();
        },
        "abc", 0, "distance code the block does not define"},
    {"dynamic distance code 31",
        [] {
            BitWriter w;
            // Thirty-two five-bit codes are a complete set, so the table builds without complaint
            // and symbol 31 fails only when it is used.
            DynamicBlock b(w, true, small_code(std::vector<std::uint8_t>(32, 5)));
            b.literal('a');
            b.symbol(257);
            b.distance_symbol(31);
            w.bits(0, 16);
            return w.finish();
        },
        "a", 0, "distance code 31 does not exist"},
    {"distance before the start of the output",
        [] {
            BitWriter w = fixed_start("a");
            // One byte is written and the match reaches back two, so its first source byte would
            // lie just before the output.
            fixed_match(w, 3, 2);
            fixed_literal(w, 256);
            return w.finish();
        },
        "a", 0, "distance 2 reaches before the start of the output (1 bytes written)"},
    {"copy before any output",
        [] {
            BitWriter w = fixed_start("");
            // The longest match at the shortest distance: even distance 1 has nothing to copy from
            // while the output is empty.
            fixed_match(w, 258, 1);
            fixed_literal(w, 256);
            return w.finish();
        },
        "", 0, "reaches before the start of the output"},
};

// GoogleTest finds this overload by the type's namespace and prints the row's name instead of the
// bytes of the struct.
void PrintTo(const CorruptCase& c, std::ostream* os) {
    *os << c.name;
}

class InflateCorrupt : public InflateTest, public ::testing::WithParamInterface<CorruptCase> {};

// Every row checks two things: what was decoded before the damage is in place, and the guard bytes
// behind it are untouched.
TEST_P(InflateCorrupt, EndsWithItsErrorAndWritesNothingBeyondTheOutput) {
    const CorruptCase& c = GetParam();
    const Bytes stream = c.stream();
    constexpr std::uint32_t room = 1024;
    if (c.stop == nullptr) {
        const Decoded d = decode_memory(stream, room);
        EXPECT_EQ(d.result, c.result);
        EXPECT_EQ(std::string(d.output.begin(), d.output.end()), c.output);
        EXPECT_TRUE(d.canaries_intact);
        return;
    }
    // A fatal stop leaves decode_memory without a result, so the output and the guard bytes are
    // read from the image here instead of from a Decoded.
    const std::string report = expect_fatal_stop([&] { decode_memory(stream, room); });
    EXPECT_NE(report.find("inflate: "), std::string::npos) << report;
    EXPECT_NE(report.find(c.stop), std::string::npos) << report;
    const Bytes out = image.read_bytes(destination, static_cast<std::uint32_t>(c.output.size()));
    EXPECT_EQ(std::string(out.begin(), out.end()), c.output);
    // Covers the unused room as well as the guard behind it. After "abc" the check starts at byte
    // 3 and runs to the end of the guard.
    for (std::uint8_t b : image.read_bytes(destination + static_cast<std::uint32_t>(c.output.size()), room + canary_size - static_cast<std::uint32_t>(c.output.size()))) {
        ASSERT_EQ(b, canary) << "written beyond the output";
    }
    for (std::uint8_t b : image.read_bytes(work_area + work_area_size, canary_size)) {
        ASSERT_EQ(b, canary) << "written beyond the work area";
    }
    EXPECT_EQ(image.read_word(decoder::fixed_literal_table), 0u) << "no fixed tables left behind for the next call";
}

INSTANTIATE_TEST_SUITE_P(Streams, InflateCorrupt, ::testing::ValuesIn(corrupt_cases), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p != 0; ++p) {
        // GoogleTest accepts only letters, digits and underscores in these names. The cast matters
        // because isalnum is undefined for negative char values.
        name.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
    }
    return name;
});

// RFC 1951 lets a block have no distance codes, or a single one-bit code.
TEST_F(InflateTest, BlocksWithoutOrWithASingleDistanceCodeDecode) {
    {
        BitWriter w;
        DynamicBlock b(w, true, small_code({0}));
        b.literal('a');
        b.literal('b');
        b.end();
        const Decoded d = decode_memory(w.finish(), 16);
        EXPECT_EQ(d.result, 0u);
        EXPECT_EQ(std::string(d.output.begin(), d.output.end()), "ab");
    }
    {
        DynamicCode code = small_code({0, 0, 0, 1}); // one code: distance symbol 3 (distance 4)
        BitWriter w;
        DynamicBlock b(w, true, code);
        for (char c : std::string("abba")) {
            b.literal(static_cast<std::uint8_t>(c));
        }
        // Copies three bytes from four back, the "abb" of "abba", which gives "abbaabb".
        b.match(3, 4);
        b.end();
        const Decoded d = decode_memory(w.finish(), 16);
        EXPECT_EQ(d.result, 0u);
        EXPECT_EQ(std::string(d.output.begin(), d.output.end()), "abbaabb");
    }
}

TEST_F(InflateTest, TheTableAreaEndsWithTheWorkArea) {
    // The tables of a memory source start at the work area (aligned to 8).
    image.word(decoder::write_pointer, destination);
    // The start is deliberately off by 4, so aligning it to 8 costs 4 of the 24000 bytes while the
    // end stays where it was.
    auto r = call(inflate_setup, harness::Args().arg(work_area + 4).arg(24000u).arg(1u));
    ASSERT_EQ(r.v0_u32(), 0u);
    const std::uint32_t start = work_area + 8;
    EXPECT_EQ(image.read_word(decoder::area_start), start);
    const std::uint32_t end = work_area + 4 + 24000;

    ASSERT_EQ(end - start, 23996u);
    r = call(inflate_alloc, harness::Args().arg(23981u)); // rounded up to 23984
    EXPECT_EQ(r.v0_u32(), start);
    r = call(inflate_alloc, harness::Args().arg(8u));
    EXPECT_EQ(r.v0_u32(), start + 23984) << "8 of the last 12 bytes are still the area's";
    // The two requests used 23984 + 8 of the 23996 bytes. One byte rounds up to 8 and only 4 are
    // left; the report still names the size asked for.
    const std::string report = expect_fatal_stop([&] { call(inflate_alloc, harness::Args().arg(1u)); });
    EXPECT_NE(report.find("no room for a table of 1 bytes"), std::string::npos) << report;

    // The table builder asks for its tables through the same bound.
    call(inflate_setup, harness::Args().arg(work_area).arg(24000u).arg(1u));
    // Takes 19912 bytes and leaves 4088, just 8 short of the 4096 the table builder will ask for.
    call(inflate_alloc, harness::Args().arg(24000u - 4096u + 8u));
    const std::uint32_t lengths = 0x80430000u;
    for (std::uint32_t i = 0; i < 288; ++i) {
        // The lengths of the fixed literal/length code. They form a complete code, so the builder
        // gets as far as asking for its table.
        image.word(lengths + 4 * i, i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8);
    }
    image.word(0x80431000u, 9);
    // Placed after the setup calls and right behind the area, to show that the refused table was
    // not written anyway.
    image.fill(work_area + 24000, canary_size, canary);
    const std::string build = expect_fatal_stop([&] {
        call(inflate_build_tables, harness::Args()
                                       .arg(lengths)
                                       .arg(288u)
                                       .arg(257u)
                                       .arg(decoder::length_base)
                                       .arg(decoder::length_extra)
                                       .arg(0x80431004u)
                                       .arg(0x80431000u));
    });
    EXPECT_NE(build.find("no room for a table of 4096 bytes"), std::string::npos) << build;
    for (std::uint8_t b : image.read_bytes(work_area + 24000, canary_size)) {
        ASSERT_EQ(b, canary);
    }
}

TEST_F(InflateTest, ACartridgeReadThatDeliversNothingStops) {
    const auto rom = romtools::RomBuilder().compressed_file("S", text_like(1000, 3)).build();
    use_rom(rom, 0);
    const std::string report = expect_fatal_stop([&] { decode_rom(rom.file("S").rom_offset, 1000); });
    // Only the first digit of the address is matched, so the test does not depend on where the
    // builder places the file.
    EXPECT_NE(report.find("inflate: the cartridge read of 64 KiB at 0xB"), std::string::npos) << report;
    EXPECT_NE(report.find("delivered 0 bytes"), std::string::npos) << report;
    EXPECT_EQ(image.read_byte(destination), canary) << "nothing decoded from stale input";
}

TEST_F(InflateTest, OutputStaysInsideGuestMemory) {
    const Bytes data(1000, 'x');
    // Level 0 stores the data uncompressed, so the failure has to do with the destination and not
    // with the codes.
    const Bytes stream = romtools::deflate_raw(data, {.level = 0});
    image.bytes(source + 4, stream);
    // The first address leaves 256 bytes before guest memory ends at 0xA0000000, too few for 1000.
    // The other two lie below the 0x80000000 range altogether.
    for (std::uint32_t out : {0x9FFFFF00u, 0u, 0x00400000u}) {
        SCOPED_TRACE(std::to_string(out));
        const std::string report = expect_fatal_stop([&] {
            call(inflate_from_memory, harness::Args().arg(source).arg(out).arg(work_area).arg(work_area_size));
        });
        EXPECT_NE(report.find("do not fit in memory"), std::string::npos) << report;
    }
}

// A memory source has no end: past the end of guest memory it reads zeros,
// which make an empty stored block whose complement does not match.
TEST_F(InflateTest, AStreamRunningOffTheEndOfMemoryReadsZeros) {
    const std::uint32_t at = 0x9FFFFFF4u;
    // The stream starts 4 bytes after the address passed in, and its 8 bytes end exactly at
    // 0xA0000000. They hold a stored block of length 2 that is not the last, then the first byte
    // of another stored block.
    image.bytes(at + 4, {0x00, 0x02, 0x00, 0xFD, 0xFF, 'x', 'y', 0x00});
    fill_canaries(16, work_area_size);
    const auto r = call(inflate_from_memory, harness::Args().arg(at).arg(destination).arg(work_area).arg(work_area_size));
    // The second block's length and complement both read as 0, where the complement should be
    // 0xFFFF, hence the same code 3 as in the table above.
    EXPECT_EQ(r.v0_u32(), 3u);
    EXPECT_EQ(image.read_byte(destination), 'x');
    EXPECT_EQ(image.read_byte(destination + 1), 'y');
    EXPECT_EQ(image.read_byte(destination + 2), canary);
}

} // namespace
