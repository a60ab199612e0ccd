// The replay's inner copy: the vector and the scalar copy of rows of texel
// words against the byte rule (console byte a is host byte a ^ 3, 0 past
// usable RDRAM; byte k of word i goes to (t + step × i + k) ^ odd, an RGBA32
// word split between the halves), over row lengths that leave tails,
// unaligned sources, odd rows, RGBA32 rows starting between two 8-byte
// groups, rows ending at or wrapping past the end of their window and rows
// reaching past usable RDRAM. Source and TMEM are heap blocks, so that a
// read or write outside them stops the test under ASan.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "ostrel/interpreter/tmem_copy.h"

namespace Ostrel::test {
namespace {

// The rows by the byte rule, reading host bytes below `size` only.
std::array<std::uint8_t, 4096> expectedTMEM(const std::vector<std::uint8_t>& host, const tmem::TexelRows& rows, std::uint8_t fill) {
    std::array<std::uint8_t, 4096> expected {};
    expected.fill(fill);
    const std::uint32_t step = rows.rgba32 ? 4 : 8;
    const std::uint32_t mask = rows.rgba32 ? 0x7FF : 0xFFF;
    for (std::uint64_t row = 0; row < rows.rows; row++) {
        const std::uint32_t odd = rows.odd ^ static_cast<std::uint32_t>(row % 2) * 4;
        const std::uint32_t rowT = static_cast<std::uint32_t>(rows.t + row * rows.lineBytes) & mask;
        for (std::uint32_t i = 0; i < rows.words; i++) {
            const std::uint32_t t = (rowT + i * step) & mask;
            for (std::uint32_t k = 0; k < 8; k++) {
                const std::uint64_t a = rows.source + row * rows.rowBytes + 8 * i + k;
                const std::uint8_t byte = a < host.size() ? host[a ^ 3] : 0;
                if (!rows.rgba32) {
                    expected[(t + k) ^ odd] = byte;
                    continue;
                }
                // R G B A R G B A: red and green to the low half, blue and
                // alpha to the high half, two bytes per texel.
                const std::uint32_t position = (k / 4) * 2 + k % 2;
                const std::uint32_t half = (k % 4) >= 2 ? 2048 : 0;
                expected[((t ^ odd) + position) | half] = byte;
            }
        }
    }
    return expected;
}

struct RowsShape {
    std::uint32_t words;
    std::uint64_t rows;
    std::uint64_t rowBytes;
    std::uint32_t lineBytes;
    std::uint32_t t16; // TMEM start of 16-bit rows
    std::uint32_t t32; // TMEM start of RGBA32 rows
    std::uint64_t cut; // bytes of the area's end past usable RDRAM (whole words, as RDRAM ends)
};

TEST(TexelRows, VectorAndScalarCopiesFollowTheByteRule) {
    const RowsShape shapes[] = {
        {1, 1, 0, 0, 0, 0, 0},
        {1, 1, 0, 0, 4088, 2044, 0},          // the last word of the window
        {2, 1, 0, 0, 8, 4, 0},                // RGBA32 from the middle of a group
        {3, 1, 0, 0, 16, 12, 0},              // a vector step and a tail
        {4, 1, 0, 0, 4064, 2032, 0},          // ends at the end of the window
        {5, 1, 0, 0, 24, 4, 0},
        {7, 1, 0, 0, 0, 2020, 0},             // 2020 + 7 × 4 = 2048
        {9, 1, 0, 0, 40, 20, 0},
        {17, 1, 0, 0, 4096 - 17 * 8, 0, 0},
        {8, 6, 64, 64, 4000, 2000, 0},        // rows wrapping in their middle
        {3, 5, 26, 24, 0, 4, 0},              // rows starting at every alignment
        {4, 3, 32, 8, 0, 0, 0},               // rows overlapping in TMEM
        {6, 4, 42, 48, 8, 0, 28},             // the last rows past usable RDRAM
        {2, 2, 16, 16, 0, 0, 20},             // nothing of the last row readable
    };
    using Copy = void (*)(std::array<std::uint8_t, 4096>&, const std::uint8_t*, std::uint64_t, const tmem::TexelRows&);
    const std::pair<const char*, Copy> copies[] = {{"vector", tmem::copyTexelRows}, {"scalar", tmem::copyTexelRowsScalar}};
    for (const RowsShape& shape : shapes) {
        for (const bool rgba32 : {false, true}) {
            for (const std::uint32_t odd : {0u, 4u}) {
                for (std::uint64_t alignment = 0; alignment < 4; alignment++) {
                    tmem::TexelRows rows;
                    rows.source = 32 + alignment;
                    rows.rowBytes = shape.rowBytes;
                    rows.t = rgba32 ? shape.t32 : shape.t16;
                    rows.lineBytes = shape.lineBytes;
                    rows.odd = odd;
                    rows.rows = shape.rows;
                    rows.words = shape.words;
                    rows.rgba32 = rgba32;
                    // Usable RDRAM is a heap block ending where the area's
                    // last host word does (less the cut), so that a read
                    // past it stops the test under ASan.
                    const std::uint64_t last = rows.source + (rows.rows - 1) * rows.rowBytes + 8 * std::uint64_t {rows.words};
                    std::vector<std::uint8_t> host(((last + 3) & ~std::uint64_t {3}) - shape.cut);
                    for (std::size_t i = 0; i < host.size(); i++) {
                        host[i] = static_cast<std::uint8_t>(i * 37 + 11);
                    }
                    const std::array<std::uint8_t, 4096> expected = expectedTMEM(host, rows, 0xA5);
                    for (const auto& [name, copy] : copies) {
                        auto tmem = std::make_unique<std::array<std::uint8_t, 4096>>();
                        tmem->fill(0xA5);
                        copy(*tmem, host.data(), host.size(), rows);
                        EXPECT_EQ(*tmem, expected) << name << ": " << shape.words << " words × " << shape.rows << " rows at " << rows.t
                                                   << (rgba32 ? " RGBA32" : " 16-bit") << " odd " << odd << " source " << rows.source;
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace Ostrel::test
