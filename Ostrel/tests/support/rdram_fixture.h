#pragma once
// Guest RDRAM for the renderer's tests: 16 MiB held as the console runtime
// holds it (every aligned 32-bit word in host order), followed by a page
// that faults on any access, so a read past the end stops the test where it
// happens. Writers take console addresses and console order (a byte at a
// lives at host offset a ^ 3, a halfword at a ^ 2); encoders lay out the
// records display lists point at: matrices, the three vertex formats,
// lights, lookAts and viewports.

#include <array>
#include <cstdint>

#include "ostrel/settings/vector_types.h"

namespace Ostrel::test {

class RDRAMFixture {
public:
    static constexpr std::uint32_t size = 0x1000000;

    // A standard vertex (16 bytes): position, flag, texture coordinate in
    // s10.5 and colour (or s8 normal and alpha).
    struct Vertex {
        std::int16_t x = 0;
        std::int16_t y = 0;
        std::int16_t z = 0;
        std::uint16_t flag = 0;
        std::int16_t s = 0;
        std::int16_t t = 0;
        std::array<std::uint8_t, 4> color = {};
    };

    RDRAMFixture();
    RDRAMFixture(const RDRAMFixture&) = delete;
    RDRAMFixture& operator=(const RDRAMFixture&) = delete;
    ~RDRAMFixture();

    std::uint8_t* data() const { return memory; }

    void writeU8(std::uint32_t address, std::uint8_t value);
    void writeU16(std::uint32_t address, std::uint16_t value);
    void writeU32(std::uint32_t address, std::uint32_t value);
    void writeF32(std::uint32_t address, float value);
    std::uint32_t readU32(std::uint32_t address) const;

    // 16 signed integer halves, then 16 fractions, row-major; each element
    // rounded to the nearest 16.16 value.
    void writeFixedMatrix(std::uint32_t address, const float4x4& m);
    void writeFloatMatrix(std::uint32_t address, const float4x4& m);
    void writeVertex(std::uint32_t address, const Vertex& vertex);
    // 12 bytes: position, the colour index at 7, texture coordinate.
    void writeColorIndexedVertex(std::uint32_t address, const Vertex& vertex, std::uint8_t colorIndex);
    // 24 bytes: a standard vertex, then the previous position.
    void writeVertexWithPrevious(
        std::uint32_t address, const Vertex& vertex, std::int16_t previousX, std::int16_t previousY, std::int16_t previousZ);
    // 16 bytes: colour (and its copy at 4), kc 0, s8 direction at 8.
    void writeDirectionalLight(std::uint32_t address, std::array<std::uint8_t, 3> color, std::array<std::int8_t, 3> direction);
    // Colour, kc at 3, kl at 7, s16 position at 8, kq at 14.
    void writePointLight(std::uint32_t address, std::array<std::uint8_t, 3> color, std::uint8_t kc, std::uint8_t kl, std::uint8_t kq,
        std::array<std::int16_t, 3> position);
    // The light layout with only the s8 direction at 8.
    void writeLookAt(std::uint32_t address, std::array<std::int8_t, 3> direction);
    // s16 scale x, y, z at 0, then s16 translate x, y, z at 8 (quarter
    // pixels for x and y).
    void writeViewport(std::uint32_t address, std::array<std::int16_t, 3> scale, std::array<std::int16_t, 3> translate);

private:
    std::uint8_t* memory = nullptr;
    std::size_t reserved = 0;
};

} // namespace Ostrel::test
