// The replay's inner copy: the vector and the scalar copy of a run of texel
// words against the byte rule (console byte a is host byte a ^ 3; byte k of
// word i goes to (t + step × i + k) ^ odd, an RGBA32 word split between the
// halves), over run lengths that leave tails, unaligned sources, odd rows,
// RGBA32 runs starting between two 8-byte groups and runs ending at the end
// of their window. Source and TMEM are heap blocks of exactly the bytes a run
// may touch, so that a read or write outside them stops the test under ASan.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ostrel/tmem_copy.h"

namespace Ostrel::test {
namespace {

std::vector<std::uint8_t> expectedTMEM(const std::vector<std::uint8_t>& host, const tmem::TexelRun& run, std::uint8_t fill) {
    std::vector<std::uint8_t> expected(4096, fill);
    for (std::uint32_t i = 0; i < run.words; i++) {
        for (std::uint32_t k = 0; k < 8; k++) {
            const std::uint8_t byte = host[(run.source + 8 * i + k) ^ 3];
            if (!run.rgba32) {
                expected[(run.t + 8 * i + k) ^ run.odd] = byte;
                continue;
            }
            // R G B A R G B A: red and green to the low half, blue and alpha
            // to the high half, two bytes per texel.
            const std::uint32_t position = (k / 4) * 2 + k % 2;
            const std::uint32_t half = (k % 4) >= 2 ? 2048 : 0;
            expected[(((run.t + 4 * i) ^ run.odd) + position) | half] = byte;
        }
    }
    return expected;
}

struct RunShape {
    std::uint32_t words;
    std::uint32_t t16;       // TMEM start of a 16-bit run
    std::uint32_t t32;       // TMEM start of an RGBA32 run
};

TEST(TexelRuns, VectorAndScalarCopiesFollowTheByteRule) {
    const RunShape shapes[] = {
        {1, 0, 0},
        {1, 4088, 2044},  // the last word of the window
        {2, 8, 4},        // RGBA32 from the middle of a group
        {3, 16, 12},      // a vector step and a tail
        {4, 4064, 2032},  // ends at the end of the window
        {5, 24, 4},
        {7, 0, 2020},     // 2020 + 7 × 4 = 2048
        {9, 40, 20},
        {17, 4096 - 17 * 8, 0},
    };
    using Copy = void (*)(std::uint8_t*, const std::uint8_t*, const tmem::TexelRun&);
    const std::pair<const char*, Copy> copies[] = {{"vector", tmem::copyTexelWords}, {"scalar", tmem::copyTexelWordsScalar}};
    for (const RunShape& shape : shapes) {
        for (const bool rgba32 : {false, true}) {
            for (const std::uint32_t odd : {0u, 4u}) {
                for (std::uint64_t alignment = 0; alignment < 4; alignment++) {
                    const tmem::TexelRun run {32 + alignment, rgba32 ? shape.t32 : shape.t16, odd, shape.words, rgba32};
                    std::vector<std::uint8_t> host(run.readEnd());
                    for (std::size_t i = 0; i < host.size(); i++) {
                        host[i] = static_cast<std::uint8_t>(i * 37 + 11);
                    }
                    const std::vector<std::uint8_t> expected = expectedTMEM(host, run, 0xA5);
                    for (const auto& [name, copy] : copies) {
                        std::vector<std::uint8_t> tmem(4096, 0xA5);
                        copy(tmem.data(), host.data(), run);
                        EXPECT_EQ(tmem, expected) << name << ": " << shape.words << " words at " << run.t << (rgba32 ? " RGBA32" : " 16-bit")
                                                  << " odd " << odd << " source " << run.source;
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace Ostrel::test
