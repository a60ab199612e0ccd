/*
 * Tests the image builder and the deflate helpers by building small images and checking the
 * resulting bytes. Fields are read with local big- and little-endian readers at mostly literal
 * offsets, so an encoding or layout mistake in the builder is not mirrored here. Compressed data
 * is checked by inflating it again, and refusals by the exception type they throw.
 */
#include "romtools/rom_builder.h"

#include "translated/game/inflate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Each byte is widened to 32 bits before its shift; as a plain int, a byte of 0x80 or more shifted
// by 24 would reach the sign bit.
std::uint32_t be32(const Bytes& b, std::uint32_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}
std::uint32_t le32(const Bytes& b, std::uint32_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

// Values wrap after 255, so longer buffers repeat every 256 bytes: starting at 7, index 249 holds
// 0.
Bytes counting(std::size_t n, std::uint8_t start = 0) {
    Bytes b(n);
    std::iota(b.begin(), b.end(), start);
    return b;
}

TEST(RomBuilder, HeaderCarriesMagicEntryPointInternalNameAndGameCode) {
    const auto rom = romtools::RomBuilder().build();
    // An ASSERT, because the reads below would run outside a shorter image.
    ASSERT_GE(rom.bytes.size(), romtools::code_rom_offset + romtools::code_area_size);
    EXPECT_EQ(be32(rom.bytes, 0), 0x80371240u);
    EXPECT_EQ(be32(rom.bytes, 8), romtools::code_load_address);
    // The field is 20 bytes, 0x20 to 0x33: 11 characters of default name and 9 spaces.
    EXPECT_EQ(std::string(rom.bytes.begin() + 0x20, rom.bytes.begin() + 0x34), "KORVALIS-64         ");
    EXPECT_EQ(std::string(rom.bytes.begin() + 0x3B, rom.bytes.begin() + 0x3F), "NKVE");
    EXPECT_EQ(rom.bytes.size() % 4, 0u);
}

TEST(RomBuilder, DirectoryEntriesAreLittleEndianAndRelativeToTheDirectory) {
    const Bytes a = counting(5, 1);
    const Bytes b = counting(300, 7);
    const auto rom = romtools::RomBuilder()
                         .file("first.bin", a, {.flag = 0x5A})
                         .file("Second.DAT", b, {.align = 16})
                         .build();
    const std::uint32_t dir = romtools::directory_rom_offset;
    EXPECT_EQ(le32(rom.bytes, dir), 2u);

    const std::uint32_t e0 = dir + 4;
    const std::uint32_t e1 = dir + 4 + 32;
    EXPECT_EQ(rom.bytes[e0], 0x5A);
    // Building the string from a bare pointer stops at the first zero byte, so this also proves
    // that the name is terminated.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&rom.bytes[e0 + 1])), "first.bin");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&rom.bytes[e1 + 1])), "Second.DAT");
    EXPECT_EQ(le32(rom.bytes, e0 + 0x1C), 5u);
    EXPECT_EQ(le32(rom.bytes, e1 + 0x1C), 300u);

    for (std::size_t k = 0; k < 2; ++k) {
        const auto& placed = rom.files[k];
        // The stored offset is relative, so adding the directory's start must give the absolute
        // offset reported for the file.
        EXPECT_EQ(le32(rom.bytes, dir + 4 + 32 * std::uint32_t(k) + 0x18) + dir, placed.rom_offset);
        const Bytes& data = k == 0 ? a : b;
        EXPECT_EQ(Bytes(rom.bytes.begin() + placed.rom_offset, rom.bytes.begin() + placed.rom_offset + data.size()),
            data);
    }
    EXPECT_EQ(rom.files[0].rom_offset, dir + 4 + 2 * 32) << "the first file follows the directory";
    EXPECT_EQ(rom.file("Second.DAT").rom_offset % 16, 0u);
    // The first file ends 5 bytes after its start; the second may begin later because of its
    // 16-byte alignment, but not earlier.
    EXPECT_GE(rom.file("Second.DAT").rom_offset, rom.file("first.bin").rom_offset + 5);
    EXPECT_THROW((void)rom.file("missing"), std::out_of_range);
}

TEST(RomBuilder, CompressedFilesAreRawDeflateStreamsOfTheirData) {
    Bytes text;
    // The 400 lines repeat 17 different texts, which makes the data compress well enough for the
    // size comparison below.
    for (int i = 0; i < 400; ++i) {
        const std::string line = "wave " + std::to_string(i % 17) + " spawns\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    const auto rom = romtools::RomBuilder().compressed_file("WAVES.Z", text, {.level = 6}).build();
    const auto& f = rom.file("WAVES.Z");
    EXPECT_TRUE(f.compressed);
    EXPECT_EQ(f.original_size, text.size());
    EXPECT_LT(f.size, text.size());
    EXPECT_EQ(le32(rom.bytes, romtools::directory_rom_offset + 4 + 0x1C), f.size);
    const std::span<const std::uint8_t> stream(rom.bytes.data() + f.rom_offset, f.size);
    EXPECT_EQ(romtools::inflate_raw(stream, text.size()), text);
}

TEST(RomBuilder, CodeBytesLandAtTheirConsoleAddressesInTheCodeArea) {
    const auto rom = romtools::RomBuilder()
                         .code_word(romtools::code_load_address, 0x27BDFFE8u)
                         .code_half(korvalis::game::inflate::length_base, 0x0103)
                         .code_string(korvalis::game::files::not_found_format, "not found")
                         .build();
    // The load address maps to ROM offset 0x1000.
    EXPECT_EQ(be32(rom.bytes, 0x1000), 0x27BDFFE8u);
    // Console address 0x8008DA94 lies 0x8DA94 - 0x400 bytes after the load address, which puts it
    // at ROM offset 0x8E694. The high byte comes first.
    EXPECT_EQ(rom.bytes[0x1000 + 0x8DA94 - 0x400], 0x01);
    EXPECT_EQ(rom.bytes[0x1000 + 0x8DA95 - 0x400], 0x03);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&rom.bytes[0x1000 + 0x95B50 - 0x400])), "not found");
}

TEST(RomBuilder, RefusesWhatTheImageCannotHold) {
    const Bytes four(4);
    // These four bytes end exactly where the code area begins, so the whole piece lies below it.
    EXPECT_THROW(romtools::RomBuilder().code_bytes(0x800003FCu, four), std::invalid_argument);
    EXPECT_THROW(romtools::RomBuilder().code_bytes(romtools::code_data_end - 2, four), std::invalid_argument)
        << "the directory follows the code area's data";
    // The word occupies 0x80001000 to 0x80001003, so the halfword would cover its last two bytes.
    EXPECT_THROW(romtools::RomBuilder().code_word(0x80001000u, 1).code_half(0x80001002u, 2), std::invalid_argument);
    // One character more than the 22 allowed.
    EXPECT_THROW(romtools::RomBuilder().file(std::string(23, 'x'), four), std::invalid_argument);
    EXPECT_THROW(romtools::RomBuilder().file("", four), std::invalid_argument);
    EXPECT_THROW(romtools::RomBuilder().file("a", four, {.align = 3}), std::invalid_argument);
    EXPECT_THROW(romtools::RomBuilder().internal_name(std::string(21, 'K')), std::invalid_argument);
    // The contents need 4 bytes of count, a 32-byte entry and 4 bytes of data after the directory
    // offset, 40 in all; the size given leaves 39.
    EXPECT_THROW(romtools::RomBuilder().file("a", four).size(romtools::directory_rom_offset + 4 + 32 + 3).build(),
        std::invalid_argument);
}

TEST(RomBuilder, RawBytesLandAtTheirRomOffsetAndGrowTheImage) {
    const Bytes data = counting(16, 0x40);
    const auto rom = romtools::RomBuilder().file("A", counting(8)).rom_bytes(0x66BEE0, data).build();
    // The raw bytes reach furthest and end at 0x66BEF0, already a multiple of 4, so no padding
    // follows them.
    ASSERT_EQ(rom.bytes.size(), 0x66BEE0u + 16);
    EXPECT_EQ(Bytes(rom.bytes.begin() + 0x66BEE0, rom.bytes.end()), data);
    // Inside the code area's free space too.
    const auto in_code = romtools::RomBuilder().code_word(romtools::code_load_address, 1).rom_bytes(0x1004, data).build();
    EXPECT_EQ(in_code.bytes[0x1004], 0x40);

    // Each offset makes the 16 raw bytes cross one occupied range. For example, 0xFFE starts
    // before the code word and runs over it, and 0x66BEE8 starts 8 bytes into the raw piece placed
    // earlier.
    const struct {
        const char* name;
        std::uint32_t offset;
    } overlaps[] = {
        {"the header", 0x3C},
        {"code bytes", 0xFFE},
        {"the directory", romtools::directory_rom_offset + 2},
        {"the file", romtools::directory_rom_offset + 4 + 32 + 4},
        {"other raw bytes", 0x66BEE8},
    };
    for (const auto& o : overlaps) {
        // Names the failing case in the output, since all cases share one EXPECT_THROW.
        SCOPED_TRACE(o.name);
        EXPECT_THROW(romtools::RomBuilder()
                         .code_word(romtools::code_load_address, 1)
                         .file("A", counting(8))
                         .rom_bytes(0x66BEE0, data)
                         .rom_bytes(o.offset, data)
                         .build(),
            std::invalid_argument);
    }
    // The raw bytes end at 0x100010, 8 bytes past the requested size.
    EXPECT_THROW(romtools::RomBuilder().rom_bytes(0x100000, data).size(0x100008).build(), std::invalid_argument);
}

TEST(RomBuilder, SizeAndListedValuesDescribeDamagedImages) {
    const Bytes data = counting(8);
    // Count word, one entry and 8 bytes of data: the smallest size build() accepts for this file.
    const std::uint32_t end = romtools::directory_rom_offset + 4 + 32 + 8;
    // The directory claims 1000 files and a 64-byte file, while the image holds one file of 8
    // bytes; build() accepts listed values that disagree with the contents.
    const auto rom = romtools::RomBuilder()
                         .file("TAIL", data, {.listed_size = 64})
                         .listed_count(1000)
                         .size(end)
                         .build();
    EXPECT_EQ(rom.bytes.size(), end) << "the image ends right after the file";
    EXPECT_EQ(le32(rom.bytes, romtools::directory_rom_offset), 1000u);
    EXPECT_EQ(le32(rom.bytes, romtools::directory_rom_offset + 4 + 0x1C), 64u);
    EXPECT_EQ(rom.file("TAIL").size, 64u);
}

TEST(RomBuilder, DigestIsXxh3OfTheImage) {
    EXPECT_EQ(romtools::rom_digest({}), 0x2D06800538D394C2ull) << "XXH3-64 of no bytes, seed 0";
    const auto a = romtools::RomBuilder().build();
    // The names have the same length and differ in one character, so the digests must differ
    // through content alone.
    const auto b = romtools::RomBuilder().internal_name("KORVALIS-65").build();
    EXPECT_EQ(a.digest, romtools::rom_digest(a.bytes));
    EXPECT_NE(a.digest, b.digest);
    EXPECT_EQ(a.digest, romtools::RomBuilder().build().digest) << "the same contents give the same image";
}

TEST(RomBuilder, OtherByteOrdersStartWithTheirMagicAndLeaveATrailingPartAlone) {
    const Bytes image = romtools::RomBuilder().build().bytes;
    const Bytes swapped = romtools::halfword_swapped_copy(image);
    const Bytes little = romtools::little_endian_copy(image);
    EXPECT_EQ(Bytes(swapped.begin(), swapped.begin() + 4), (Bytes {0x37, 0x80, 0x40, 0x12}));
    EXPECT_EQ(Bytes(little.begin(), little.begin() + 4), (Bytes {0x40, 0x12, 0x37, 0x80}));
    // Both conversions are their own inverse, so applying one twice restores the image.
    EXPECT_EQ(romtools::halfword_swapped_copy(swapped), image);
    EXPECT_EQ(romtools::little_endian_copy(little), image);

    // Seven bytes make three halfwords with one byte left over, or one word with three left over.
    const Bytes odd = {1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(romtools::halfword_swapped_copy(odd), (Bytes {2, 1, 4, 3, 6, 5, 7}));
    EXPECT_EQ(romtools::little_endian_copy(odd), (Bytes {4, 3, 2, 1, 5, 6, 7}));
}

TEST(RomDeflate, PartsWithTheirOwnStrategiesMakeOneStream) {
    const Bytes a = counting(3000);
    Bytes b(3000, 'z');
    // The parts differ in level and strategy, so the second one needs a change of settings in the
    // middle of the stream.
    const romtools::DeflatePart parts[] = {
        {a, {.level = 6, .strategy = romtools::Strategy::fixed}},
        {b, {.level = 9, .strategy = romtools::Strategy::standard}},
    };
    const Bytes stream = romtools::deflate_raw_parts(parts);
    Bytes both = a;
    both.insert(both.end(), b.begin(), b.end());
    EXPECT_EQ(romtools::inflate_raw(stream, both.size()), both);
    // Deflate fills bytes from the low bit: bit 0 is the last-block flag, here 0, and bits 1-2 are
    // the block type, here 1 for fixed codes, giving binary 010.
    EXPECT_EQ(stream[0] & 0x07, 0x02) << "first block: not last, fixed codes";
}

TEST(RomDeflate, InflateRefusesABrokenStream) {
    // Binary 111: a last block whose type is 3, which deflate reserves, so inflate reports a data
    // error.
    const Bytes block_type_3 = {0x07};
    EXPECT_THROW(romtools::inflate_raw(block_type_3, 16), std::runtime_error);
}

} // namespace
