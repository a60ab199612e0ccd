/*
 * Computes a 64-bit XXH3 hash of a texture load: its texel bytes in TMEM, then its palette, then a
 * trailer with its dimensions and format. TMEMHasher::hash works out the row layout and feeds the
 * ranges to a TMEMHash, which handles wrapping and notes the palette entries the texels use. The
 * texels must therefore be fed before the palette. The version selects which bytes are fed and in
 * what order, so hashes compare only within one version, and a change to an existing version's
 * path changes its hashes.
 */
#include "ostrel/memory/tmem_hasher.h"

#include <algorithm>
#include <bit>

#define XXH_STATIC_LINKING_ONLY // the streaming state on the stack
#include "xxhash.h"

namespace Ostrel {

namespace {

// One hash in progress: the XXH3 state, the values derived from the load and
// the set of palette entries its texels use.
class TMEMHash {
public:
    // Keeps references to the TMEM copy and the tile, so both must outlive the object. Texel
    // addresses are limited to the lower 2048 bytes for 32-bit colour and, from version 3, for
    // loads with a palette.
    TMEMHash(const std::array<std::uint8_t, 4096>& tmem, const LoadTile& tile, std::uint32_t tlut, std::uint32_t version)
        : tmem(tmem), tile(tile), version(version), collectPalette(version >= 5 && tlut != 0) {
        XXH3_64bits_reset(&state);
        const bool rgba32 = tile.fmt == 0 && tile.siz == 3;
        const bool lowOnly = rgba32 || (tlut != 0 && version >= 3);
        limit = lowOnly ? 2048 : 4096;
        mask = limit - 1;
    }

    // Feeds one TMEM range: [address, + length) of the half at `high` (0 or
    // 2048); an odd row from version 4 reads its tail from the swapped half.
    void hashRange(std::uint32_t address, std::uint32_t high, std::uint32_t length, bool oddRow) {
        // A range past the limit continues at address 0, at most up to where it began, so no byte
        // is fed twice. With limit 2048, address 2000 and length 100, it feeds 48 bytes and then
        // 52 from the start.
        if (address + length > limit) {
            const std::uint32_t first = limit - address;
            bytes(address, high, first);
            length = std::min(length - first, address);
            address = 0;
        }
        if (oddRow && version >= 4) {
            // Whole 8-byte words are fed in full, so the swap of their halves does not change
            // which bytes count. Only the rest of the row needs care.
            const std::uint32_t whole = length & ~7u;
            if (whole > 0) {
                bytes(address, high, whole);
                address += whole;
                length -= whole;
            }
            // In a swapped word the row's first 4 bytes lie at +4 and the following ones at +0. A
            // rest of 6 feeds +0 to +1 and then +4 to +7, and a rest of 3 feeds +4 to +6.
            if (length >= 5) {
                bytes(address, high, length - 4);
                bytes(address + 4, high, 4);
            } else if (length >= 1) {
                bytes(address + 4, high, length);
            }
            return;
        }
        bytes(address, high, length);
    }

    // Before version 5 the whole palette counts: 128 bytes for 16 entries, otherwise 2048. From
    // version 5 only the entries marked by the texels do, so a change in an unused entry keeps the
    // hash.
    void palette(std::uint32_t paletteBase) {
        if (version < 5) {
            direct(paletteBase, tile.siz == 0 ? 128 : 2048);
            return;
        }
        if (tile.siz == 0 && used[0] == 0xFFFF) {
            direct(paletteBase, 128);
            return;
        }
        const std::uint32_t words = tile.siz == 0 ? 1 : 4;
        for (std::uint32_t word = 0; word < words; word++) {
            const std::uint32_t base = paletteBase + word * 512;
            // With all 64 entries of a word in use, one 512-byte run feeds the same bytes as 64
            // single entries, in fewer calls.
            if (used[word] == ~std::uint64_t {0}) {
                direct(base, 512);
                continue;
            }
            // Visits the set bits from the lowest up, since bits & (bits - 1) clears the lowest
            // one. Index 130 is bit 2 of word 2, and its entry lies at 2048 + 1024 + 16 = 3088.
            for (std::uint64_t bits = used[word]; bits != 0; bits &= bits - 1) {
                direct(base + static_cast<std::uint32_t>(std::countr_zero(bits)) * 8, 8);
            }
        }
    }

    void raw(const void* data, std::size_t size) { XXH3_64bits_update(&state, data, size); }
    std::uint64_t digest() const { return XXH3_64bits_digest(&state); }

private:
    // Palette bytes: whole entries from 2048 on, at most up to 4096.
    void direct(std::uint32_t address, std::uint32_t count) { raw(tmem.data() + address, std::min(count, 4096 - address)); }

    // `count` texel bytes from (address | high). Within the limit they are one
    // contiguous run; a tail that would leave it wraps with the mask, so the
    // 4096-byte copy is never left.
    void bytes(std::uint32_t address, std::uint32_t high, std::uint32_t count) {
        if (count == 0) {
            return;
        }
        if (address + count <= limit) {
            const std::uint8_t* run = tmem.data() + (address | high);
            raw(run, count);
            markPalette(run, count);
            return;
        }
        for (std::uint32_t i = 0; i < count; i++) {
            const std::uint8_t* byte = tmem.data() + (((address + i) & mask) | high);
            raw(byte, 1);
            markPalette(byte, 1);
        }
    }

    void markPalette(const std::uint8_t* run, std::uint32_t count) {
        if (!collectPalette) {
            return;
        }
        if (tile.siz == 0) {
            for (std::uint32_t i = 0; i < count; i++) {
                // Each byte holds two 4-bit indices, and both are marked.
                used[0] |= (std::uint64_t {1} << (run[i] & 0xF)) | (std::uint64_t {1} << (run[i] >> 4));
            }
            return;
        }
        for (std::uint32_t i = 0; i < count; i++) {
            used[run[i] >> 6] |= std::uint64_t {1} << (run[i] & 63);
        }
    }

    const std::array<std::uint8_t, 4096>& tmem;
    const LoadTile& tile;
    std::uint32_t version;
    bool collectPalette;
    std::uint32_t limit = 4096;
    std::uint32_t mask = 4095;
    std::uint64_t used[4] = {};
    XXH3_state_t state;
};

// Writes the lowest byte first whatever the byte order of the machine, so the trailer is the same
// everywhere.
void putLittle(std::uint8_t* out, std::uint64_t value, std::uint32_t size) {
    for (std::uint32_t i = 0; i < size; i++) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

} // namespace

std::uint64_t TMEMHasher::hash(const std::array<std::uint8_t, 4096>& tmem, const LoadTile& loadTile, std::uint32_t width,
    std::uint32_t height, std::uint32_t tlut, std::uint32_t version) {
    const auto width16 = static_cast<std::uint16_t>(width);
    const auto height16 = static_cast<std::uint16_t>(height);
    const bool rgba32 = loadTile.fmt == 0 && loadTile.siz == 3;
    const std::uint32_t shift = rgba32 ? 2 : loadTile.siz;
    // A 4-bit texture one texel wide would come to 0 bytes, so at least one is taken.
    const std::uint32_t rowBytes = std::max<std::uint32_t>((std::uint32_t {width16} << shift) / 2, 1);
    const bool lowOnly = rgba32 || (tlut != 0 && version >= 3);
    const std::uint32_t mask = lowOnly ? 0x7FF : 0xFFF;
    const std::uint32_t stride = std::uint32_t {loadTile.line} * 8;
    const std::uint32_t start = (std::uint32_t {loadTile.tmem} * 8) & mask;

    TMEMHash state(tmem, loadTile, tlut, version);
    if (height16 > 0) {
        // Rows that touch or overlap form one run, which is fed in one piece: 4 rows of 16 bytes
        // with stride 16 are 64 bytes. Before version 2 the gaps between wider rows are fed as
        // well.
        if (version < 2 || stride <= rowBytes) {
            const std::uint32_t length = rowBytes + stride * (height16 - 1u);
            state.hashRange(start, 0, length, false);
            if (rgba32) {
                state.hashRange(start, 2048, length, false);
            }
        } else {
            // For 32-bit colour all rows of the lower half come first, then all rows of the upper
            // half.
            for (std::uint32_t half = 0; half < (rgba32 ? 2u : 1u); half++) {
                for (std::uint32_t row = 0; row < height16; row++) {
                    state.hashRange((start + row * stride) & mask, half * 2048, rowBytes, (row & 1) != 0);
                }
            }
        }
    }
    if (tlut != 0) {
        state.palette(loadTile.siz == 0 ? 2048 + (std::uint32_t {loadTile.palette} & 15) * 128 : 2048);
    }

    // Separates loads that have equal bytes but a different shape or format.
    std::uint8_t trailer[12];
    putLittle(trailer, width16, 2);
    putLittle(trailer + 2, height16, 2);
    putLittle(trailer + 4, tlut, 4);
    putLittle(trailer + 8, loadTile.line, 2);
    trailer[10] = loadTile.siz;
    trailer[11] = loadTile.fmt;
    state.raw(trailer, sizeof(trailer));
    return state.digest();
}

} // namespace Ostrel
