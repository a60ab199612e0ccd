#pragma once
// Non-graphics RSP tasks (the game's audio tasks) run on the host by calling a
// translated copy of the RSP microcode. This header holds what that code works
// on: the RSP data memory, the vector unit's reciprocal tables, and the task
// runner that the SP Task Thread calls for each task.
//
// Thread safety: only the SP Task Thread runs tasks, one at a time, so the
// data memory has no lock. rsp_constants_init runs once, on the graphics
// thread, before the first task; the microcode getter is stored once at
// runtime start, before any task thread exists.

#include "nucleon/base/callbacks.h"

#include <cstddef>
#include <cstdint>

namespace talvex {

// The RSP's 4 KiB data memory, in the word layout of guest memory (the byte
// at index n lives at n ^ 3). Translated microcode reads and writes it
// directly. Its last 64 bytes hold the record of the running task.
inline constexpr std::size_t rsp_dmem_size = 0x1000;
inline constexpr std::size_t rsp_task_record_offset = 0xFC0;
inline constexpr std::size_t rsp_task_data_size = 0xF80; // microcode data copied below the record
alignas(16) extern std::uint8_t rsp_dmem[rsp_dmem_size];

// The vector unit's reciprocal and inverse square root tables (512 entries
// each), filled by rsp_constants_init.
alignas(16) extern std::uint16_t rsp_reciprocal_table[512];
alignas(16) extern std::uint16_t rsp_inverse_sqrt_table[512];

// Words of the game's 64-byte task record that the runner reads (byte
// offsets; the record is sixteen 32-bit words in guest memory).
inline constexpr std::size_t task_record_size = 64;
inline constexpr std::size_t task_type_offset = 0x00;
inline constexpr std::size_t task_ucode_offset = 0x10;
inline constexpr std::size_t task_ucode_data_offset = 0x18;

// Fills both tables.
void rsp_constants_init();

// Stores the shell's microcode getter (task record -> microcode or null).
void store_rsp_microcode_getter(const nucleon::RspCallbacks& callbacks);

// Runs one task: `task` is the host address of the record in guest memory.
// Copies the record to the end of the data memory and 3968 bytes of the
// microcode's data below it, then calls the microcode. False, with a line on
// standard error, when no microcode is registered for the task's type or the
// microcode did not run to its end.
bool run_rsp_task(std::uint8_t* rdram, const nucleon::OSTask* task);

} // namespace talvex
