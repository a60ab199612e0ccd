/*
 * Backs a test's guest memory with one reserved host block and writes values and whole records
 * into it at guest addresses. The record encoders come down to the byte, halfword and word
 * writers, which alone hold the address swizzling, so record offsets can be given just as the
 * guest sees them. The constructor reserves the block and the destructor releases it; no writer
 * compares an address with the size. Halfword addresses must be even and word addresses multiples
 * of four, or the pieces no longer form the guest's value.
 */
#include "rdram_fixture.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "platform/platform.h"

namespace Ostrel::test {

RDRAMFixture::RDRAMFixture() {
    // The extra page is reserved with the RAM but left out of the protect call below. The full
    // length is kept because the destructor must release the whole block.
    reserved = size + platform::page_size();
    void* block = platform::reserve_memory(reserved);
    if (block == nullptr || !platform::protect_memory(block, size, platform::Protection::ReadWrite)) {
        throw std::runtime_error("cannot reserve the test's guest RDRAM");
    }
    memory = static_cast<std::uint8_t*>(block); // the page after `size` keeps no access
}

RDRAMFixture::~RDRAMFixture() {
    platform::release_memory(memory, reserved);
}

void RDRAMFixture::writeU8(std::uint32_t address, std::uint8_t value) {
    // On a little-endian host the high byte of a word, guest byte 0, sits at host offset 3. The
    // xor mirrors the four bytes inside a word and leaves the word where it is.
    memory[address ^ 3] = value;
}

void RDRAMFixture::writeU16(std::uint32_t address, std::uint16_t value) {
    // Only the two halves of a word trade places, since the bytes within each half are already in
    // host order: guest address 6 goes to host offset 4.
    std::memcpy(memory + (address ^ 2), &value, sizeof(value));
}

void RDRAMFixture::writeU32(std::uint32_t address, std::uint32_t value) {
    std::memcpy(memory + address, &value, sizeof(value));
}

void RDRAMFixture::writeF32(std::uint32_t address, float value) {
    writeU32(address, std::bit_cast<std::uint32_t>(value));
}

std::uint32_t RDRAMFixture::readU32(std::uint32_t address) const {
    std::uint32_t value = 0;
    std::memcpy(&value, memory + address, sizeof(value));
    return value;
}

void RDRAMFixture::writeFixedMatrix(std::uint32_t address, const float4x4& m) {
    for (std::uint32_t i = 0; i < 16; i++) {
        // For example -0.5 becomes -32768, or 0xFFFF8000, which splits into integer half 0xFFFF
        // (-1) and fraction 0x8000 (+0.5). An element has to fit the 16.16 range for the cast to
        // keep its value.
        const auto fixed =
            static_cast<std::int32_t>(std::lround(static_cast<double>(m[static_cast<int>(i / 4)][static_cast<int>(i % 4)]) * 65536.0));
        writeU16(address + 2 * i, static_cast<std::uint16_t>(static_cast<std::uint32_t>(fixed) >> 16));
        writeU16(address + 32 + 2 * i, static_cast<std::uint16_t>(fixed));
    }
}

void RDRAMFixture::writeFloatMatrix(std::uint32_t address, const float4x4& m) {
    for (std::uint32_t i = 0; i < 16; i++) {
        writeF32(address + 4 * i, m[static_cast<int>(i / 4)][static_cast<int>(i % 4)]);
    }
}

void RDRAMFixture::writeVertex(std::uint32_t address, const Vertex& vertex) {
    writeU16(address, static_cast<std::uint16_t>(vertex.x));
    writeU16(address + 2, static_cast<std::uint16_t>(vertex.y));
    writeU16(address + 4, static_cast<std::uint16_t>(vertex.z));
    writeU16(address + 6, vertex.flag);
    writeU16(address + 8, static_cast<std::uint16_t>(vertex.s));
    writeU16(address + 10, static_cast<std::uint16_t>(vertex.t));
    for (std::uint32_t i = 0; i < 4; i++) {
        writeU8(address + 12 + i, vertex.color[i]);
    }
}

void RDRAMFixture::writeColorIndexedVertex(std::uint32_t address, const Vertex& vertex, std::uint8_t colorIndex) {
    writeU16(address, static_cast<std::uint16_t>(vertex.x));
    writeU16(address + 2, static_cast<std::uint16_t>(vertex.y));
    writeU16(address + 4, static_cast<std::uint16_t>(vertex.z));
    // These two bytes stand where a standard vertex has its flag. The flag and color of the given
    // vertex are not used.
    writeU8(address + 6, 0);
    writeU8(address + 7, colorIndex);
    writeU16(address + 8, static_cast<std::uint16_t>(vertex.s));
    writeU16(address + 10, static_cast<std::uint16_t>(vertex.t));
}

void RDRAMFixture::writeVertexWithPrevious(
    std::uint32_t address, const Vertex& vertex, std::int16_t previousX, std::int16_t previousY, std::int16_t previousZ) {
    writeVertex(address, vertex);
    writeU16(address + 16, static_cast<std::uint16_t>(previousX));
    writeU16(address + 18, static_cast<std::uint16_t>(previousY));
    writeU16(address + 20, static_cast<std::uint16_t>(previousZ));
    writeU16(address + 22, 0);
}

void RDRAMFixture::writeDirectionalLight(std::uint32_t address, std::array<std::uint8_t, 3> color, std::array<std::int8_t, 3> direction) {
    // Clearing all four words first leaves the bytes not written below at zero, whatever the
    // memory held before. One of them is kc, which must be zero for a directional light.
    for (std::uint32_t i = 0; i < 16; i += 4) {
        writeU32(address + i, 0);
    }
    for (std::uint32_t i = 0; i < 3; i++) {
        writeU8(address + i, color[i]);
        writeU8(address + 4 + i, color[i]);
        writeU8(address + 8 + i, static_cast<std::uint8_t>(direction[i]));
    }
}

void RDRAMFixture::writePointLight(std::uint32_t address, std::array<std::uint8_t, 3> color, std::uint8_t kc, std::uint8_t kl,
    std::uint8_t kq, std::array<std::int16_t, 3> position) {
    // This has to run first: it clears the record, so it would wipe kc, kl, the position and kq if
    // it came after them.
    writeDirectionalLight(address, color, {0, 0, 0});
    writeU8(address + 3, kc);
    writeU8(address + 7, kl);
    for (std::uint32_t i = 0; i < 3; i++) {
        writeU16(address + 8 + 2 * i, static_cast<std::uint16_t>(position[i]));
    }
    writeU8(address + 14, kq);
}

void RDRAMFixture::writeLookAt(std::uint32_t address, std::array<std::int8_t, 3> direction) {
    writeDirectionalLight(address, {0, 0, 0}, direction);
}

void RDRAMFixture::writeViewport(std::uint32_t address, std::array<std::int16_t, 3> scale, std::array<std::int16_t, 3> translate) {
    for (std::uint32_t i = 0; i < 3; i++) {
        writeU16(address + 2 * i, static_cast<std::uint16_t>(scale[i]));
        writeU16(address + 8 + 2 * i, static_cast<std::uint16_t>(translate[i]));
    }
    writeU16(address + 6, 0);
    writeU16(address + 14, 0);
}

} // namespace Ostrel::test
