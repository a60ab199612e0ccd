#pragma once
// Shared by the tests of the ROM file directory, the file helpers and the
// resource cache: a synthetic ROM as the cartridge, scratch strings in guest
// memory, and big-endian file contents.

#include "harness/harness.h"

#include "romtools/rom_builder.h"

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace rom_test {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t scratch = 0x80440000u; // test strings and buffers

// Big-endian bytes of 32-bit and 16-bit values, as the console reads files.
class FileBytes {
public:
    FileBytes& word(std::uint32_t v);
    FileBytes& half(std::uint16_t v);
    FileBytes& bytes(std::initializer_list<std::uint8_t> b);
    FileBytes& zeros(std::size_t n);
    std::size_t size() const { return bytes_.size(); }
    const Bytes& data() const { return bytes_; }

private:
    Bytes bytes_;
};

class RomTest : public harness::TranslatedTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the image and makes it the cartridge.
    const romtools::RomImage& use_rom(const romtools::RomBuilder& builder);
    // A zero-terminated string in the scratch area; returns its address.
    std::uint32_t put_string(std::string_view text);
    // Whether the `size` bytes at `address` all hold `value`.
    bool untouched(std::uint32_t address, std::uint32_t size, std::uint8_t value);

    romtools::RomImage rom;

private:
    std::uint32_t next_string_ = scratch;
};

} // namespace rom_test
