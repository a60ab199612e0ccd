#include "base/inflate_fixture.h"

#include "translated/game/routines.h"

#include "talvex/core_state.h"
#include "talvex/game_registry.h"
#include "talvex/translated.h"

#include <algorithm>
#include <random>
#include <string_view>

namespace inflate_test {

using namespace talvex;

void write_constant_tables(harness::GuestImage& image) {
    for (std::uint32_t i = 0; i < 19; ++i) {
        image.word(decoder::code_length_order + 4 * i, code_length_order[i]);
    }
    for (std::uint32_t i = 0; i < 31; ++i) {
        // The source arrays stop at 29 entries, so this test also keeps the last two rounds from
        // reading past them.
        const bool nothing = i >= 29;
        image.half(decoder::length_base + 2 * i, nothing ? 0 : length_base[i]);
        image.half(decoder::length_extra + 2 * i, nothing ? 99 : length_extra[i]);
    }
    for (std::uint32_t i = 0; i < 30; ++i) {
        image.half(decoder::distance_base + 2 * i, distance_base[i]);
        image.half(decoder::distance_extra + 2 * i, distance_extra[i]);
    }
    // Seventeen masks, since a width of 16 counts too: entry 3 is 7 and entry 16 is 0xFFFF, the
    // largest that fits a halfword.
    for (std::uint32_t i = 0; i <= 16; ++i) {
        image.half(decoder::bit_masks + 2 * i, static_cast<std::uint16_t>((1u << i) - 1));
    }
}

// ---- Bits ------------------------------------------------------------------------

BitWriter& BitWriter::bits(std::uint32_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        // Bits gather in acc_ across calls until a byte is full. From empty, bits(1, 1).bits(2, 2)
        // adds 1, 0, 1 and leaves acc_ at 5 with count_ at 3.
        acc_ |= ((value >> i) & 1u) << count_;
        if (++count_ == 8) {
            bytes_.push_back(static_cast<std::uint8_t>(acc_));
            acc_ = 0;
            count_ = 0;
        }
    }
    return *this;
}

BitWriter& BitWriter::code(std::uint32_t code, unsigned length) {
    for (unsigned i = length; i-- > 0;) {
        bits((code >> i) & 1u, 1);
    }
    return *this;
}

BitWriter& BitWriter::align() {
    // On a byte boundary nothing may be added; without this test a whole zero byte would go out.
    if (count_ != 0) {
        bits(0, 8 - count_);
    }
    return *this;
}

Bytes BitWriter::finish() {
    align();
    return bytes_;
}

// Lengths must be at most 15, as they index count. Lengths {2, 1, 3, 3} give first codes 0, 2 and
// 6 for lengths 1, 2 and 3, and so the codes 2, 0, 6, 7. Completeness is not checked, so an
// incomplete or oversubscribed set also gets codes.
std::vector<std::uint32_t> canonical_codes(const std::vector<std::uint8_t>& lengths) {
    std::uint32_t count[16] = {};
    for (std::uint8_t l : lengths) {
        ++count[l];
    }
    // Unused symbols must not take up code space: left in, their count would shift the first code
    // of length 1 and every one after it.
    count[0] = 0;
    std::uint32_t next[16] = {};
    for (std::uint32_t l = 1, code = 0; l < 16; ++l) {
        code = (code + count[l - 1]) << 1;
        next[l] = code;
    }
    std::vector<std::uint32_t> codes(lengths.size());
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        if (lengths[i] != 0) {
            codes[i] = next[lengths[i]]++;
        }
    }
    return codes;
}

// Searches from the top, so the first base that fits is the largest. Length 100 gives symbol 279
// with extra 1 in 4 bits, and 258 gives 285 with no extra bits rather than 284 with extra 31.
Coded code_length(std::uint32_t length) {
    for (std::uint32_t s = 29; s-- > 0;) {
        if (length >= length_base[s]) {
            return {257 + s, length - length_base[s], length_extra[s]};
        }
    }
    return {257, 0, 0};
}

// Same search as for lengths: distance 40 meets base 33 and gives symbol 10 with extra 7 in 4
// bits.
Coded code_distance(std::uint32_t distance) {
    for (std::uint32_t s = 30; s-- > 0;) {
        if (distance >= distance_base[s]) {
            return {s, distance - distance_base[s], distance_extra[s]};
        }
    }
    return {0, 0, 0};
}

// Takes length symbols as well as literals. 'z' (122) becomes 0xAA in 8 bits, and 256 becomes
// seven zero bits.
void fixed_literal(BitWriter& w, std::uint32_t symbol) {
    if (symbol < 144) {
        w.code(0x30 + symbol, 8);
    } else if (symbol < 256) {
        w.code(0x190 + symbol - 144, 9);
    } else if (symbol < 280) {
        w.code(symbol - 256, 7);
    } else {
        w.code(0xC0 + symbol - 280, 8);
    }
}

void fixed_match(BitWriter& w, std::uint32_t length, std::uint32_t distance) {
    const Coded l = code_length(length);
    fixed_literal(w, l.symbol);
    w.bits(l.extra, l.extra_bits);
    const Coded d = code_distance(distance);
    // Fixed distance codes are all 5 bits long and equal to their symbol.
    w.code(d.symbol, 5);
    w.bits(d.extra, d.extra_bits);
}

// Keeps a reference to the writer, which must outlive the block. The body reads code_, because the
// parameter has been moved from.
DynamicBlock::DynamicBlock(BitWriter& w, bool last, DynamicCode code) : w_(w), code_(std::move(code)) {
    w_.bits(last ? 1 : 0, 1).bits(2, 2);
    // Both counts go out less their minimum, in 5 bits: 288 literal lengths are sent as 31. Fewer
    // than 257, or no distance length, would wrap.
    w_.bits(static_cast<std::uint32_t>(code_.literal.size() - 257), 5);
    w_.bits(static_cast<std::uint32_t>(code_.distance.size() - 1), 5);
    w_.bits(19 - 4, 4);
    // Symbols 16 to 18, the repeat codes, get length 0, so no run of lengths is ever shortened.
    for (std::uint32_t symbol : code_length_order) {
        w_.bits(symbol < 16 ? 4 : 0, 3);
    }
    // Symbols 0..15 of the code-length code, all 4 bits long: code s is s.
    for (std::uint8_t l : code_.literal) {
        w_.code(l, 4);
    }
    for (std::uint8_t l : code_.distance) {
        w_.code(l, 4);
    }
    literal_codes_ = canonical_codes(code_.literal);
    distance_codes_ = canonical_codes(code_.distance);
}

void DynamicBlock::symbol(std::uint32_t s) {
    // at() throws for a symbol beyond the lengths given; a symbol of length 0 writes no bits.
    w_.code(literal_codes_.at(s), code_.literal.at(s));
}

void DynamicBlock::distance_symbol(std::uint32_t s) {
    w_.code(distance_codes_.at(s), code_.distance.at(s));
}

void DynamicBlock::literal(std::uint32_t s) {
    symbol(s);
}

void DynamicBlock::match(std::uint32_t length, std::uint32_t distance) {
    const Coded l = code_length(length);
    symbol(l.symbol);
    w_.bits(l.extra, l.extra_bits);
    const Coded d = code_distance(distance);
    distance_symbol(d.symbol);
    w_.bits(d.extra, d.extra_bits);
}

// ---- Data --------------------------------------------------------------------------

Bytes random_bytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) {
        x = static_cast<std::uint8_t>(rng());
    }
    return b;
}

Bytes text_like(std::size_t n, std::uint32_t seed) {
    static constexpr std::string_view words[] = {"the ", "wave ", "of ", "korvalis ", "drones ", "enters ", "from ",
        "left ", "score ", "bonus ", "extra ", "life ", "player ", "one ", "two ", "\n", ", ", ". "};
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        const std::string_view w = words[rng() % std::size(words)];
        b.insert(b.end(), w.begin(), w.end());
    }
    b.resize(n);
    return b;
}

Bytes runs_and_repeats(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        switch (rng() % 3) {
        case 0: b.insert(b.end(), 1 + rng() % 400, static_cast<std::uint8_t>(rng())); break;
        case 1:
            // With nothing written yet there is nothing to copy, and the modulus below would be
            // zero; the loop just draws again.
            if (!b.empty()) {
                const std::size_t distance = 1 + rng() % std::min<std::size_t>(b.size(), 32768);
                const std::size_t length = 3 + rng() % 300;
                for (std::size_t i = 0; i < length; ++i) {
                    // The size grows with each push, so the copy may overlap itself: distance 1
                    // repeats the last byte.
                    b.push_back(b[b.size() - distance]);
                }
            }
            break;
        default:
            for (int i = 0; i < 20; ++i) {
                b.push_back(static_cast<std::uint8_t>(rng() % 4));
            }
        }
    }
    b.resize(n);
    return b;
}

Bytes structured_records(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b;
    std::int32_t x = 0;
    for (std::uint32_t i = 0; b.size() < n; ++i) {
        // A 12-byte record: an index, a slowly moving coordinate, a noisy word.
        x += static_cast<std::int32_t>(rng() % 64) - 31;
        const std::uint32_t fields[3] = {i, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(rng() & 0x00FF00FFu)};
        for (std::uint32_t f : fields) {
            // Most significant byte first, so index 1 is stored as 0, 0, 0, 1.
            for (int k = 3; k >= 0; --k) {
                b.push_back(static_cast<std::uint8_t>(f >> (8 * k)));
            }
        }
    }
    b.resize(n);
    return b;
}

// ---- Fixture -----------------------------------------------------------------------

void InflateTest::SetUp() {
    harness::TranslatedTest::SetUp();
    write_constant_tables(image);
}

void InflateTest::TearDown() {
    talvex::test_hooks::reset_core_state();
    harness::TranslatedTest::TearDown();
}

void InflateTest::fill_canaries(std::uint32_t room, std::uint32_t area_size) {
    // The room itself is filled too, so collect can also check the part of it the output did not
    // reach.
    image.fill(destination, room + canary_size, canary);
    image.fill(work_area + area_size, canary_size, canary);
}

Decoded InflateTest::collect(std::uint32_t result, std::uint32_t room, std::uint32_t area_size) {
    Decoded d {result, {}, true};
    const std::uint32_t end = image.read_word(decoder::write_pointer);
    // Unsigned on purpose of the next test: a write pointer below the destination wraps to a huge
    // count and is caught as well.
    const std::uint32_t written = end - destination;
    if (written > room) {
        d.canaries_intact = false;
        return d;
    }
    d.output = image.read_bytes(destination, written);
    // With room 100 and 60 bytes written, this checks the 40 left over and the 512 beyond.
    for (std::uint8_t b : image.read_bytes(end, room - written + canary_size)) {
        d.canaries_intact = d.canaries_intact && b == canary;
    }
    for (std::uint8_t b : image.read_bytes(work_area + area_size, canary_size)) {
        d.canaries_intact = d.canaries_intact && b == canary;
    }
    return d;
}

Decoded InflateTest::decode_memory(std::span<const std::uint8_t> stream, std::uint32_t room, std::uint32_t area_size) {
    image.bytes(source, {0xDE, 0xAD, 0xBE, 0xEF}).bytes(source + 4, stream);
    fill_canaries(room, area_size);
    const auto r = call(inflate_from_memory, harness::Args().arg(source).arg(destination).arg(work_area).arg(area_size));
    return collect(r.v0_u32(), room, area_size);
}

void InflateTest::use_rom(const romtools::RomImage& rom, std::optional<std::int32_t> delivered) {
    talvex::set_rom(rom.bytes);
    fake(korvalis::address_of::rom_dma_read, [this, delivered](std::uint8_t* mem, cpu_context* ctx) {
        const std::uint32_t offset = a0(ctx) & 0x0FFFFFFFu;
        const std::uint32_t dest = a1(ctx);
        const std::uint32_t size = a2(ctx);
        cartridge_reads.emplace_back(a0(ctx), size);
        const auto image_bytes = talvex::get_rom();
        Bytes piece(size, 0);
        // The sum is 64-bit so it cannot wrap; bytes past the image's end stay zero.
        for (std::uint32_t i = 0; i < size && std::uint64_t(offset) + i < image_bytes.size(); ++i) {
            piece[i] = image_bytes[offset + i];
        }
        ASSERT_TRUE(talvex::copy_to_guest(mem, dest, piece.data(), piece.size()));
        // An override changes only the returned count; the full piece has been copied by then.
        ret_s32(ctx, delivered.value_or(static_cast<std::int32_t>(size)));
    });
}

Decoded InflateTest::decode_rom(
    std::uint32_t rom_offset, std::uint32_t room, std::optional<std::uint32_t> limit, std::uint32_t area_size) {
    fill_canaries(room, area_size);
    const std::uint32_t cartridge = 0xB0000000u | rom_offset;
    harness::Result r;
    // Tests whether a limit was given, not its value, so a limit of 0 still takes the limited
    // routine.
    if (limit) {
        r = call(inflate_from_rom_limited,
            harness::Args().arg(cartridge).arg(destination).arg(*limit).arg(work_area).arg(area_size));
    } else {
        r = call(inflate_from_rom, harness::Args().arg(cartridge).arg(destination).arg(work_area).arg(area_size));
    }
    return collect(r.v0_u32(), room, area_size);
}

} // namespace inflate_test
