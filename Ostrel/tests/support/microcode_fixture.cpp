/*
 * Fills two RDRAM ranges with pseudo-random bytes repeatable from a seed, then registers their
 * hashes in the microcode database. The digests cover the bytes as written, so filling must come
 * first. The destructor puts the database back.
 */
#include "microcode_fixture.h"

#include <xxhash.h>

#include "ostrel/interpreter/gbi_manager.h"

namespace Ostrel::test {

std::uint64_t segmentDigest(const RDRAMFixture& memory, std::uint32_t address, std::uint32_t size) {
    return XXH3_64bits(memory.data() + address, size);
}

void writeSegmentBytes(RDRAMFixture& memory, std::uint32_t address, std::uint32_t size, std::uint32_t seed) {
    // The generator below maps a zero state to zero for ever; adding 1 lets seed 0 start from 1.
    // Whole words are written, so size should be a multiple of 4.
    std::uint32_t value = seed * 0x9E3779B9u + 1;
    for (std::uint32_t offset = 0; offset < size; offset += 4) {
        value ^= value << 13;
        value ^= value >> 17;
        value ^= value << 5;
        memory.writeU32(address + offset, value);
    }
}

SyntheticMicrocode::SyntheticMicrocode(
    RDRAMFixture& memory, std::uint32_t textAddress, std::uint32_t dataAddress, std::string_view version, std::uint32_t seed)
    : text(textAddress), data(dataAddress) {
    writeSegmentBytes(memory, text, textSize, seed);
    writeSegmentBytes(memory, data, dataSize, seed + 1000);
    textHash = segmentDigest(memory, text, textSize);
    dataHash = segmentDigest(memory, data, dataSize);
    test_hooks::addTextSegment(textSize, textHash, {version});
    test_hooks::addDataSegment(dataSize, dataHash, {version});
}

SyntheticMicrocode::~SyntheticMicrocode() {
    test_hooks::restoreGBIDatabase();
}

} // namespace Ostrel::test
