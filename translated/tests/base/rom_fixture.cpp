/*
 * Lays out big-endian test files byte by byte and gives each test a synthetic cartridge and
 * strings in guest memory. use_rom keeps the built image in rom and hands its bytes to the
 * runtime; a test that calls set_rom itself replaces the cartridge but leaves rom as it was.
 * put_string hands out addresses that only move upwards within a test.
 */
#include "base/rom_fixture.h"

#include "harness/game_data.h"

#include "translated/game/routines.h"

#include "talvex/core_state.h"
#include "talvex/game_registry.h"

namespace rom_test {

FileBytes& FileBytes::word(std::uint32_t v) {
    for (int k = 3; k >= 0; --k) {
        bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    }
    return *this;
}

FileBytes& FileBytes::half(std::uint16_t v) {
    bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
    bytes_.push_back(static_cast<std::uint8_t>(v));
    return *this;
}

FileBytes& FileBytes::bytes(std::initializer_list<std::uint8_t> b) {
    bytes_.insert(bytes_.end(), b);
    return *this;
}

FileBytes& FileBytes::zeros(std::size_t n) {
    bytes_.insert(bytes_.end(), n, 0);
    return *this;
}

void RomTest::SetUp() {
    harness::TranslatedTest::SetUp();
    harness::game_data::write_digit_table(image); // numbers in the game's reports
}

void RomTest::TearDown() {
    talvex::test_hooks::reset_core_state();
    harness::TranslatedTest::TearDown();
}

const romtools::RomImage& RomTest::use_rom(const romtools::RomBuilder& builder) {
    rom = builder.build();
    talvex::set_rom(rom.bytes);
    return rom;
}

std::uint32_t RomTest::put_string(std::string_view text) {
    const std::uint32_t at = next_string_;
    image.string(at, text);
    // The size is rounded up to a multiple of 4 with room for the terminator: 3 characters take 4
    // bytes, 4 take 8.
    next_string_ += (static_cast<std::uint32_t>(text.size()) + 4) & ~3u;
    return at;
}

bool RomTest::untouched(std::uint32_t address, std::uint32_t size, std::uint8_t value) {
    for (std::uint8_t b : image.read_bytes(address, size)) {
        if (b != value) {
            return false;
        }
    }
    return true;
}

} // namespace rom_test
