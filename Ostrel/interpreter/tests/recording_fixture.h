#pragma once
// A State over the test guest RDRAM, set up on the recording fakes, for
// tests of what the RDP, the RSP and the State record into the Workload.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fake_services.h"
#include "ostrel/interpreter/rdp.h"
#include "ostrel/interpreter/state.h"
#include "ostrel/interpreter/workload.h"
#include "rdram_fixture.h"
#include "vi_fixture.h"

namespace Ostrel::test {

// Other-mode high words of the four cycle types.
inline constexpr std::uint32_t oneCycle = 0x000000;
inline constexpr std::uint32_t twoCycle = 0x100000;
inline constexpr std::uint32_t copyCycle = 0x200000;
inline constexpr std::uint32_t fillCycle = 0x300000;

class RecordingTest : public ::testing::Test {
protected:
    RecordingTest() {
        state.setup(services.externals());
        state.rdramSize = RDRAMFixture::size;
    }

    Workload& workload() { return state.currentWorkload(); }
    RDP& rdp() { return *state.rdp; }
    FramebufferPair& pair(std::uint32_t index) { return workload().fbPairs.at(index); }
    const DrawCall& call(std::uint32_t pairIndex, std::uint32_t projection, std::uint32_t index) {
        const Projection& p = pair(pairIndex).projections.at(projection);
        EXPECT_LT(index, p.drawCallCount);
        return p.drawCalls.at(index);
    }

    // A 16-bit colour image of `width` pixels at `address`.
    void colorImage(std::uint32_t address, std::uint16_t width = 320, std::uint8_t siz = 2) { rdp().setColorImage(0, siz, width, address); }

    // One screen triangle per call, corners in pixels.
    void triangles(std::uint32_t count, float x0 = 0.0f, float y0 = 0.0f, float x1 = 8.0f, float y1 = 8.0f) {
        std::vector<float> positions;
        for (std::uint32_t i = 0; i < count; i++) {
            positions.insert(positions.end(), {x0, y0, 0.0f, 1.0f, x1, y0, 0.0f, 1.0f, x0, y1, 0.0f, 1.0f});
        }
        const std::vector<float> texcoords(std::size_t {count} * 6, 0.0f);
        const std::vector<float> colors(std::size_t {count} * 12, 1.0f);
        rdp().drawTriangles(count, positions.data(), texcoords.data(), colors.data(), 0, 0);
    }

    RDRAMFixture memory;
    std::uint32_t miInterrupt = 0;
    FakeServices services;
    State state {memory.data(), &miInterrupt, [] {}};
};

} // namespace Ostrel::test
