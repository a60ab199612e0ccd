/*
 * Builds ROM images from JSON manifests and compares the resulting bytes, file records and game
 * entry with values worked out by hand. A manifest comes from inline text or from sample.json in
 * the test directory, and build() turns it into an image that the tests read back through be32,
 * be16 and rom_of. Malformed manifests take the same path and must end in a ManifestError whose
 * text points at the faulty entry. The last test needs no image and asks the name lookup directly.
 * The tests share no state, so their order does not matter.
 */
#include "imagemanifest/manifest.h"

#include "translated/game/frame.h"
#include "translated/game/routines.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace {

using imagemanifest::Manifest;
using imagemanifest::ManifestError;
using Bytes = std::vector<std::uint8_t>;

// ROM offset of a console address of the code area.
std::uint32_t rom_of(std::uint32_t address) {
    // Address 0x80000400 gives ROM offset 0x1000, so 0x80001000 gives 0x1C00. The subtraction is
    // unsigned, so an address below the constant wraps to a huge offset.
    return address - 0x7FFFF400u;
}
// Big-endian read. The bytes are widened before the shift because a byte promoted to int could
// overflow when moved up 24 bits. The caller must leave four bytes after `at`.
std::uint32_t be32(const Bytes& b, std::uint32_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}
std::uint16_t be16(const Bytes& b, std::uint32_t at) {
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

TEST(ImageManifest, ValuesLandAtTheRomOffsetsOfTheirConsoleAddresses) {
    const auto built = Manifest::from_text(R"({
        "name": "values",
        "words":   [{"at": "frame::frame_counter", "value": 7},
                    {"at": "0x80001000", "values": [1, "0xFFFFFFFF", -2, "address_of::elapsed_ms+0x10"]}],
        "halves":  [{"at": "0x80001010", "values": [65535, -1, "0x1234"]}],
        "bytes":   [{"at": "0x80001016", "values": [255, -128]}],
        "floats":  [{"at": "0x80001018", "value": 1.5}],
        "doubles": [{"at": "0x80001020", "value": -2.25}],
        "strings": [{"at": "0x80001028", "value": "abc"}],
        "tables":  [{"at": "0x80001040", "stride": 8,
                     "fields": [{"offset": 0, "type": "u32"}, {"offset": 4, "type": "s16"}, {"offset": 6, "type": "u8"}],
                     "records": [[10, -3, 4], [11, 5, 6]]}]
    })",
        "values")
                           .build();
    const Bytes& b = built.rom.bytes;
    EXPECT_EQ(be32(b, rom_of(korvalis::game::frame::frame_counter)), 7u);
    EXPECT_EQ(be32(b, rom_of(0x80001000u)), 1u);
    EXPECT_EQ(be32(b, rom_of(0x80001004u)), 0xFFFFFFFFu);
    // Negative values are stored in two's complement, so -2 becomes 0xFFFFFFFE.
    EXPECT_EQ(be32(b, rom_of(0x80001008u)), 0xFFFFFFFEu);
    EXPECT_EQ(be32(b, rom_of(0x8000100Cu)), korvalis::address_of::elapsed_ms + 0x10);
    // 65535 and -1 are both accepted for a halfword and give the same bits, so the range covers
    // signed and unsigned spellings alike.
    EXPECT_EQ(be16(b, rom_of(0x80001010u)), 0xFFFF);
    EXPECT_EQ(be16(b, rom_of(0x80001012u)), 0xFFFF);
    EXPECT_EQ(be16(b, rom_of(0x80001014u)), 0x1234);
    EXPECT_EQ(b[rom_of(0x80001016u)], 0xFF);
    EXPECT_EQ(b[rom_of(0x80001017u)], 0x80);
    EXPECT_EQ(be32(b, rom_of(0x80001018u)), std::bit_cast<std::uint32_t>(1.5f));
    const std::uint64_t d = std::uint64_t(be32(b, rom_of(0x80001020u))) << 32 | be32(b, rom_of(0x80001024u));
    EXPECT_EQ(std::bit_cast<double>(d), -2.25) << "high word first, as the console stores a double";
    // Building the string from a pointer reads up to a zero byte, so this also needs the image to
    // hold a terminator after "abc".
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[rom_of(0x80001028u)])), "abc");
    // Record 1 starts one stride after the table: 0x80001040 + 8 = 0x80001048. Its u8 field at
    // offset 6 is therefore at 0x8000104E, while the -3 checked at 0x80001044 belongs to record 0.
    EXPECT_EQ(be32(b, rom_of(0x80001048u)), 11u);
    EXPECT_EQ(be16(b, rom_of(0x80001044u)), 0xFFFD);
    EXPECT_EQ(b[rom_of(0x8000104Eu)], 6);
    EXPECT_EQ(built.rom.digest, romtools::rom_digest(b));
}

TEST(ImageManifest, FilesAndRawBytesAndTheGameEntry) {
    const auto manifest = Manifest::from_file(std::string(IMAGEMANIFEST_TEST_DIR) + "/sample.json");
    const auto built = manifest.build();
    const Bytes& b = built.rom.bytes;
    const auto& text = built.rom.file("HELLO.TXT");
    EXPECT_EQ(std::string(b.begin() + text.rom_offset, b.begin() + text.rom_offset + text.size), "hello");
    const auto& bin = built.rom.file("DATA.BIN");
    EXPECT_EQ(Bytes(b.begin() + bin.rom_offset, b.begin() + bin.rom_offset + 4), (Bytes {0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_EQ(bin.rom_offset % 16, 0u);
    const auto& side = built.rom.file("SIDE.BIN");
    EXPECT_TRUE(side.compressed);
    // `size` counts the deflated bytes in the ROM and `original_size` the bytes after inflating,
    // so both are needed to unpack the file.
    EXPECT_EQ(romtools::inflate_raw({b.data() + side.rom_offset, side.size}, side.original_size),
        Bytes({'s', 'i', 'd', 'e', ' ', 'f', 'i', 'l', 'e', '\n'}));
    // This is a ROM offset already, so it does not go through rom_of.
    EXPECT_EQ(be32(b, 0x66BEE0), 0x01020304u);

    EXPECT_EQ(manifest.name(), "sample");
    EXPECT_EQ(built.entry.rom_hash, built.rom.digest);
    EXPECT_EQ(built.entry.game_id, "test.sample");
    EXPECT_EQ(built.entry.internal_name, "SAMPLE IMAGE");
    // The 32-bit address 0x80000400 sign-extended to 64 bits, as the console's CPU holds it.
    EXPECT_EQ(built.entry.entrypoint_address, 0xFFFFFFFF80000400ull);
    EXPECT_EQ(std::string(b.begin() + 0x20, b.begin() + 0x2C), "SAMPLE IMAGE");
}

TEST(ImageManifest, ProblemsNameTheEntryAndWhatIsWrong) {
    // `message` is a fragment to look for in the error text. The leading "t" is the label given to
    // from_text below.
    const struct {
        const char* json;
        const char* message;
    } cases[] = {
        {R"({"words": [{"at": "no::such_name", "value": 1}]})", "t: words[0].at: no game address is named \"no::such_name\""},
        {R"({"halves": [{"at": "0x80001000", "value": 70000}]})", "t: halves[0].value: 70000 does not fit in 16 bits"},
        {R"({"words": [{"at": "0x80200000", "value": 1}]})", "t: words[0]: code bytes outside the game code area"},
        {R"({"words": [{"value": 1}]})", "t: words[0]: missing \"at\""},
        {R"({"tables": [{"at": "0x80001000", "stride": 4, "fields": [{"offset": 0, "type": "u64"}], "records": [[1]]}]})",
            "t: tables[0].fields[0].type: unknown type \"u64\""},
        {R"({"files": [{"name": "A", "text": "x", "hex": "00"}]})", "t: files[0]: give exactly one of"},
        {R"({"rom_bytes": [{"offset": 16, "hex": "0"}]})", "t: rom_bytes[0].hex: odd number of hex digits"},
        {R"({"colours": []})", "t: colours: unknown key"},
        {R"({"words": )", "t: not valid JSON"},
    };
    for (const auto& c : cases) {
        try {
            (void)Manifest::from_text(c.json, "t").build();
            // A non-fatal failure, so the remaining cases still run after one manifest is wrongly
            // accepted.
            ADD_FAILURE() << "accepted " << c.json;
        } catch (const ManifestError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // Overlaps show up when the image is built.
    EXPECT_THROW((void)Manifest::from_text(R"({"rom_bytes": [{"offset": 0, "hex": "00"}]})", "t").build(), ManifestError);
}

TEST(ImageManifest, NamesResolveFromEveryAcceptedSpelling) {
    using imagemanifest::game_address;
    EXPECT_EQ(game_address("frame::frame_counter"), korvalis::game::frame::frame_counter);
    EXPECT_EQ(game_address("game::frame::frame_counter"), korvalis::game::frame::frame_counter);
    EXPECT_EQ(game_address("korvalis::game::frame::frame_counter"), korvalis::game::frame::frame_counter);
    EXPECT_EQ(game_address("address_of::elapsed_ms"), korvalis::address_of::elapsed_ms);
    // A bare name without its namespace is not resolved, and the lookup reports that with an empty
    // optional instead of throwing.
    EXPECT_EQ(game_address("frame_counter"), std::nullopt);
}

} // namespace
