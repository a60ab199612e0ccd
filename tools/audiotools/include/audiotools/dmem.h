#pragma once
// The RSP data memory (talvex::rsp_dmem) as the audio microcode sees it:
// big-endian bytes at DMEM addresses 0x000-0xFFF, stored in guest word order
// (byte a at host offset a ^ 3). Every address is taken modulo 4096.

#include "audiotools/microcode_data.h"

#include <cstdint>
#include <span>
#include <vector>

namespace audiotools {

// Buffer offsets in commands count from here.
inline constexpr std::uint32_t dmem_sample_area = 0x5C0;

std::uint8_t dmem_u8(std::uint32_t address);
std::uint16_t dmem_u16(std::uint32_t address);
std::int16_t dmem_s16(std::uint32_t address);
std::uint32_t dmem_u32(std::uint32_t address);
void set_dmem_u8(std::uint32_t address, std::uint8_t value);
void set_dmem_u16(std::uint32_t address, std::uint16_t value);
void set_dmem_u32(std::uint32_t address, std::uint32_t value);

// `count` samples (big-endian halfwords) from `address`.
std::vector<std::int16_t> dmem_samples(std::uint32_t address, std::size_t count);
void set_dmem_samples(std::uint32_t address, std::span<const std::int16_t> samples);

// The data memory as the task runner leaves it for a task: the microcode
// data at 0x000-0xF7F and a task record at 0xFC0 whose command list is at
// `list` with `list_bytes` bytes (its other words zero). 0xF80-0xFBF keeps
// what it held.
void load_dmem(const AudioMicrocodeData& data, std::uint32_t list, std::uint32_t list_bytes);

} // namespace audiotools
