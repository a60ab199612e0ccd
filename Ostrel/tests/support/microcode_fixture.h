#pragma once
// Synthetic graphics microcode for the renderer's tests. The game's own
// microcode cannot be used without its ROM, so the tests place segments of
// made-up bytes in the test RDRAM and register their digests in the
// microcode database (through its test hooks) under the versions they stand
// for. The database is put back when the fixture ends.

#include <cstdint>
#include <string_view>

#include "rdram_fixture.h"

namespace Ostrel::test {

// XXH3-64 of `size` bytes of the test RDRAM at `address`, as detection
// digests them.
std::uint64_t segmentDigest(const RDRAMFixture& memory, std::uint32_t address, std::uint32_t size);

// Fills [address, address + size) with bytes drawn from `seed`.
void writeSegmentBytes(RDRAMFixture& memory, std::uint32_t address, std::uint32_t size, std::uint32_t seed);

class SyntheticMicrocode {
public:
    // The prefix sizes of the database's F3DEX 1.x rows.
    static constexpr std::uint32_t textSize = 5168;
    static constexpr std::uint32_t dataSize = 2048;

    // Segments of `seed`'s bytes at the two addresses, registered as one text
    // row and one data row naming `version`.
    SyntheticMicrocode(RDRAMFixture& memory, std::uint32_t textAddress, std::uint32_t dataAddress, std::string_view version = "F3DEX 1.23",
        std::uint32_t seed = 1);
    SyntheticMicrocode(const SyntheticMicrocode&) = delete;
    SyntheticMicrocode& operator=(const SyntheticMicrocode&) = delete;
    // Restores the built-in database.
    ~SyntheticMicrocode();

    std::uint32_t text;
    std::uint32_t data;
    std::uint64_t textHash;
    std::uint64_t dataHash;
};

} // namespace Ostrel::test
