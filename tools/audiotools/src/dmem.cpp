/*
 * Reads and writes the RSP's data memory by console address, and sets it up as it stands when an
 * audio task starts. All wider accesses are built from the two byte functions, so the byte order
 * and the address wrap are settled there alone.
 */
#include "audiotools/dmem.h"

#include "talvex/rsp_tasks.h"

namespace audiotools {

std::uint8_t dmem_u8(std::uint32_t address) {
    // The memory is held as 32-bit words in host order, so console byte 0 sits at index 3. The
    // mask wraps addresses at 4 KB: 0x1000 reads byte 0.
    return talvex::rsp_dmem[(address & 0xFFF) ^ 3];
}
std::uint16_t dmem_u16(std::uint32_t address) {
    // Two separate byte reads let an odd address work, and 0xFFF takes its low byte from 0x000.
    return static_cast<std::uint16_t>((dmem_u8(address) << 8) | dmem_u8(address + 1));
}
std::int16_t dmem_s16(std::uint32_t address) {
    return static_cast<std::int16_t>(dmem_u16(address));
}
std::uint32_t dmem_u32(std::uint32_t address) {
    return (static_cast<std::uint32_t>(dmem_u16(address)) << 16) | dmem_u16(address + 2);
}
void set_dmem_u8(std::uint32_t address, std::uint8_t value) {
    talvex::rsp_dmem[(address & 0xFFF) ^ 3] = value;
}
void set_dmem_u16(std::uint32_t address, std::uint16_t value) {
    set_dmem_u8(address, static_cast<std::uint8_t>(value >> 8));
    set_dmem_u8(address + 1, static_cast<std::uint8_t>(value));
}
void set_dmem_u32(std::uint32_t address, std::uint32_t value) {
    set_dmem_u16(address, static_cast<std::uint16_t>(value >> 16));
    set_dmem_u16(address + 2, static_cast<std::uint16_t>(value));
}

std::vector<std::int16_t> dmem_samples(std::uint32_t address, std::size_t count) {
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = dmem_s16(address + 2 * static_cast<std::uint32_t>(i));
    }
    return samples;
}

void set_dmem_samples(std::uint32_t address, std::span<const std::int16_t> samples) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
        set_dmem_u16(address + 2 * static_cast<std::uint32_t>(i), static_cast<std::uint16_t>(samples[i]));
    }
}

void load_dmem(const AudioMicrocodeData& data, std::uint32_t list, std::uint32_t list_bytes) {
    for (std::uint32_t a = 0; a < AudioMicrocodeData::size; ++a) {
        set_dmem_u8(a, data.bytes()[a]);
    }
    // The task record occupies the last 64 bytes, with the same fields as write_audio_task sets:
    // 0xFF0 is its offset 0x30. Bytes 0xF80-0xFBF keep their earlier contents.
    for (std::uint32_t a = 0xFC0; a < 0x1000; a += 4) {
        set_dmem_u32(a, 0);
    }
    set_dmem_u32(0xFC0, 2);
    set_dmem_u32(0xFF0, list);
    set_dmem_u32(0xFF4, list_bytes);
}

} // namespace audiotools
