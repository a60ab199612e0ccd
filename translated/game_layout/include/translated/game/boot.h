#pragma once
// What the game's boot sets up: its zero-initialised data, the boot stack,
// the idle and main threads, the queues the main thread creates, and the
// video mode it chooses.

#include <cstdint>

namespace korvalis::game::boot {

// The game's zero-initialised data, cleared by the entry before anything
// runs: [zero_data_start, zero_data_end).
inline constexpr std::uint32_t zero_data_start = 0x80097290u;
inline constexpr std::uint32_t zero_data_end = 0x80197640u;

// The stack the entry gives the boot routine.
inline constexpr std::uint32_t boot_stack_top = 0x8013A280u;

// Cartridge offsets of the 16 words the boot routine reads (into a buffer
// that nothing reads afterwards).
inline constexpr std::uint32_t boot_rom_words = 0x00FFB000u;
inline constexpr std::uint32_t boot_rom_word_count = 16;

// The idle thread: created by the boot routine, priority 10, lowered to 0 once
// it has started the main thread.
inline constexpr std::uint32_t idle_thread_record = 0x80139280u;
inline constexpr std::uint32_t idle_stack_top = 0x8013B430u;
inline constexpr std::uint32_t idle_thread_id = 1;
inline constexpr std::uint32_t idle_priority = 10;
inline constexpr std::uint32_t idle_priority_running = 0;
// The main thread: created by the idle thread.
inline constexpr std::uint32_t main_thread_record = 0x8013A430u;
inline constexpr std::uint32_t main_stack_top = 0x8013C5E0u;
inline constexpr std::uint32_t main_thread_id = 3;
inline constexpr std::uint32_t main_priority = 10;

// The cartridge-access manager's start: priority, command queue and its
// message array.
inline constexpr std::uint32_t pi_manager_priority = 150;
inline constexpr std::uint32_t pi_command_queue = 0x8013D7B0u;
inline constexpr std::uint32_t pi_command_messages = 0x8013D790u;
inline constexpr std::uint32_t pi_command_capacity = 8;

// A one-message queue the main thread creates; no routine uses it afterwards.
inline constexpr std::uint32_t spare_queue = 0x8013D7C8u;
inline constexpr std::uint32_t spare_messages = 0x8013D828u;

// u32, written by the runtime before the entry: 1 NTSC, 2 MPAL.
inline constexpr std::uint32_t tv_type_word = 0x80000300u;
inline constexpr std::uint32_t tv_type_ntsc = 1;
inline constexpr std::uint32_t tv_type_mpal = 2;
// u32, written by the runtime before the entry: bytes of console memory.
inline constexpr std::uint32_t memory_size_word = 0x80000318u;
// The video-mode table entries the main thread chooses.
inline constexpr std::uint32_t vi_mode_ntsc = 0;
inline constexpr std::uint32_t vi_mode_mpal = 28;
// Words of a video-mode record (80 bytes) that the main thread sets.
namespace vi_mode_record {
inline constexpr std::uint32_t line_width = 0x08;   // u32: 320
inline constexpr std::uint32_t x_scale = 0x20;      // u32: kept (× 320 ÷ 320)
inline constexpr std::uint32_t field_origin = 0x28; // u32: the first field's origin, 640
} // namespace vi_mode_record
inline constexpr std::uint32_t screen_width = 320;
inline constexpr std::uint32_t field_origin = 640;
// Video special features: gamma off, then the dither filter on.
inline constexpr std::uint32_t vi_gamma_off = 0x02;
inline constexpr std::uint32_t vi_dither_filter_on = 0x40;
// The scheduler's unblank count: one graphics task.
inline constexpr std::uint32_t scheduler_retrace_count = 1;

// u32: set to 2 by the main thread through its one-store setter; nothing
// else reads it.
inline constexpr std::uint32_t boot_mode_word = 0x8007D8F4u;
inline constexpr std::uint32_t boot_mode = 2;

// The argument the main thread passes to the game's initialisation.
inline constexpr std::uint32_t game_init_argument = 0x80095420u;

// The audio start-up's arguments: its thread's id and priority, and 1.
inline constexpr std::uint32_t audio_thread = 110;
inline constexpr std::uint32_t audio_init_flag = 1;

} // namespace korvalis::game::boot
