#pragma once
// Shared by the DEFLATE decoder's tests: the decoder's constant tables in
// guest memory, a cartridge stand-in over a synthetic ROM, a bit writer for
// hand-made streams, and a fixture that runs a decode with canaries around
// the output and the work area.

#include "harness/harness.h"

#include "translated/game/inflate.h"
#include "translated/game/routines.h"

#include "romtools/rom_builder.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace inflate_test {

using Bytes = std::vector<std::uint8_t>;

// Where the decoder keeps its state and constant tables in guest memory.
namespace decoder = korvalis::game::inflate;

// RFC 1951 length and distance codes.
inline constexpr std::uint16_t length_base[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51,
    59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr std::uint16_t length_extra[29] = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
inline constexpr std::uint16_t distance_base[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257,
    385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr std::uint16_t distance_extra[30] = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
inline constexpr std::uint32_t code_length_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Writes the decoder's constant tables of the game image into guest memory
// (the length tables with the "stands for nothing" mark for 286 and 287).
void write_constant_tables(harness::GuestImage& image);

// ---- Hand-made streams --------------------------------------------------------

// Bits least significant first, as DEFLATE packs them.
class BitWriter {
public:
    BitWriter& bits(std::uint32_t value, unsigned count);
    // A Huffman code, most significant bit first.
    BitWriter& code(std::uint32_t code, unsigned length);
    BitWriter& align();
    BitWriter& byte(std::uint8_t b) { return bits(b, 8); }
    Bytes finish();

private:
    Bytes bytes_;
    std::uint32_t acc_ = 0;
    unsigned count_ = 0;
};

// Canonical codes of a list of code lengths (RFC 1951, 3.2.2).
std::vector<std::uint32_t> canonical_codes(const std::vector<std::uint8_t>& lengths);

// The fixed codes.
void fixed_literal(BitWriter& w, std::uint32_t symbol);
void fixed_match(BitWriter& w, std::uint32_t length, std::uint32_t distance);

// A dynamic block written symbol by symbol.
struct DynamicCode {
    std::vector<std::uint8_t> literal;  // 257..288 lengths
    std::vector<std::uint8_t> distance; // 1..32 lengths
};
class DynamicBlock {
public:
    // Writes the header; code-length symbols 0..15 get 4-bit codes (a
    // complete code), so every length is written as it is.
    DynamicBlock(BitWriter& w, bool last, DynamicCode code);
    void literal(std::uint32_t symbol);
    // A length symbol with its extra bits, then a distance symbol with its.
    void match(std::uint32_t length, std::uint32_t distance);
    void symbol(std::uint32_t literal_symbol); // any literal/length symbol, no extra bits
    void distance_symbol(std::uint32_t symbol); // any distance symbol, no extra bits
    void end() { literal(256); }

private:
    BitWriter& w_;
    DynamicCode code_;
    std::vector<std::uint32_t> literal_codes_;
    std::vector<std::uint32_t> distance_codes_;
};

// The symbol and extra bits of a length or distance.
struct Coded {
    std::uint32_t symbol;
    std::uint32_t extra;
    unsigned extra_bits;
};
Coded code_length(std::uint32_t length);
Coded code_distance(std::uint32_t distance);

// ---- Test data -----------------------------------------------------------------
Bytes random_bytes(std::size_t n, std::uint32_t seed);
Bytes text_like(std::size_t n, std::uint32_t seed);
Bytes runs_and_repeats(std::size_t n, std::uint32_t seed);
Bytes structured_records(std::size_t n, std::uint32_t seed);

// ---- The fixture ----------------------------------------------------------------

inline constexpr std::uint32_t work_area = 0x80420000u;
inline constexpr std::uint32_t work_area_size = 0x16000u; // the cartridge minimum and a little
inline constexpr std::uint32_t source = 0x80500000u;
inline constexpr std::uint32_t destination = 0x80600000u;
inline constexpr std::uint32_t canary_size = 512;
inline constexpr std::uint8_t canary = 0xEE;

struct Decoded {
    std::uint32_t result;
    Bytes output;           // bytes from the destination up to the write pointer
    bool canaries_intact;   // nothing written past the output or the work area
};

class InflateTest : public harness::TranslatedTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // inflate_from_memory of `stream` (placed 4 bytes after the source
    // address, behind 4 bytes of noise), into a destination with `room`
    // bytes before the canary.
    Decoded decode_memory(std::span<const std::uint8_t> stream, std::uint32_t room,
        std::uint32_t area_size = work_area_size);

    // Uses `rom` as the cartridge and puts a stand-in for the audio code's
    // blocking cartridge read at its address: it copies from the image (zeros
    // past its end) and returns `delivered` (the size asked for when unset).
    void use_rom(const romtools::RomImage& rom, std::optional<std::int32_t> delivered = {});
    // inflate_from_rom (no limit) or inflate_from_rom_limited of the stream
    // at a ROM offset.
    Decoded decode_rom(std::uint32_t rom_offset, std::uint32_t room, std::optional<std::uint32_t> limit = {},
        std::uint32_t area_size = work_area_size);

    void fill_canaries(std::uint32_t room, std::uint32_t area_size);
    Decoded collect(std::uint32_t result, std::uint32_t room, std::uint32_t area_size);

    // Cartridge reads made through the stand-in: (cartridge address, size).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> cartridge_reads;
};

} // namespace inflate_test
