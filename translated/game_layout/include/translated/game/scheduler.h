#pragma once
// The game's task scheduler and its graphics client: the scheduler record,
// client and task records, the scheduler's threads and task timing records;
// the frame queue, graphics task records and microcode of the graphics
// client; and the console SDK's video and task data they touch.

#include <cstdint>

namespace korvalis::game::scheduler {

// The scheduler record (the game keeps one; routines take its address).
// Queues have queue_capacity messages each, in the array that follows the
// queue record.
namespace scheduler_record {
inline constexpr std::uint32_t base = 0x801378D0u;
inline constexpr std::uint32_t retrace_value = 0x000; // s16 1: the client message of a retrace
inline constexpr std::uint32_t pre_nmi_value = 0x002; // s16 3: the client message of a pre-NMI
inline constexpr std::uint32_t audio_queue = 0x004;   // audio tasks
inline constexpr std::uint32_t audio_messages = 0x01C;
inline constexpr std::uint32_t gfx_queue = 0x03C; // graphics tasks
inline constexpr std::uint32_t gfx_messages = 0x054;
inline constexpr std::uint32_t video_queue = 0x074; // retrace and pre-NMI events
inline constexpr std::uint32_t video_messages = 0x08C;
inline constexpr std::uint32_t sp_queue = 0x0AC; // signal-processor done events
inline constexpr std::uint32_t sp_messages = 0x0C4;
inline constexpr std::uint32_t dp_queue = 0x0E4; // display-processor done events
inline constexpr std::uint32_t dp_messages = 0x0FC;
inline constexpr std::uint32_t wait_queue = 0x11C; // the graphics thread's waits
inline constexpr std::uint32_t wait_messages = 0x134;
inline constexpr std::uint32_t retrace_thread = 0x158; // thread records
inline constexpr std::uint32_t audio_thread = 0x308;
inline constexpr std::uint32_t gfx_thread = 0x4B8;
inline constexpr std::uint32_t clients = 0x668;          // u32: head of the client list, 0 = empty
inline constexpr std::uint32_t gfx_task = 0x66C;         // u32: graphics task being run, 0 = none
inline constexpr std::uint32_t audio_task = 0x670;       // u32: audio task being run, 0 = none
inline constexpr std::uint32_t waiting_gfx_task = 0x674; // u32: graphics task waiting for the audio task
inline constexpr std::uint32_t unblank_pending = 0x678;  // u32: unblank after the next graphics task
inline constexpr std::uint32_t queue_capacity = 8;
} // namespace scheduler_record

// A client: its queue receives the addresses of s16 values saying what
// happened (1 retrace, 3 pre-NMI; 2 and 4 are the graphics client's replies).
namespace client_record {
inline constexpr std::uint32_t next = 0x0;
inline constexpr std::uint32_t queue = 0x4;
inline constexpr std::uint32_t size = 8;
} // namespace client_record
inline constexpr std::int16_t client_retrace = 1, client_done_swap = 2, client_pre_nmi = 3, client_done = 4;

// A task record, built by the submitting side.
namespace task_record {
inline constexpr std::uint32_t next = 0x00;
inline constexpr std::uint32_t state = 0x04;
inline constexpr std::uint32_t flags = 0x08; // task_swap: swap to the framebuffer after the task
inline constexpr std::uint32_t framebuffer = 0x0C;
inline constexpr std::uint32_t console_task = 0x10; // the 64-byte console task
inline constexpr std::uint32_t reply_queue = 0x50;
inline constexpr std::uint32_t reply_message = 0x54;
inline constexpr std::uint32_t size = 88;
} // namespace task_record
inline constexpr std::uint32_t task_swap = 0x40;

// Event messages the scheduler registers.
inline constexpr std::uint32_t event_retrace = 666, event_sp_done = 667, event_dp_done = 668, event_pre_nmi = 669;
// Console event numbers of the pre-NMI event (the others are nucleon's).
inline constexpr std::uint32_t os_event_pre_nmi = 14;
inline constexpr std::uint32_t vi_manager_priority = 254;

// The scheduler's threads: ids, priorities and stack tops. The graphics task
// thread's stack ends where the timing records begin.
inline constexpr std::uint32_t retrace_thread_id = 19, audio_thread_id = 18, gfx_thread_id = 17;
inline constexpr std::uint32_t retrace_thread_priority = 120, audio_thread_priority = 110, gfx_thread_priority = 100;
inline constexpr std::uint32_t retrace_stack_top = 0x801479E0u;
inline constexpr std::uint32_t audio_stack_top = 0x801499E0u;

// Task timing: a ring of four records. Times are microseconds of the console
// clock, each relative to its record's start. No game routine reads them.
inline constexpr std::uint32_t timing_records = 0x8014B9E0u;
inline constexpr std::uint32_t gfx_stack_top = timing_records;
inline constexpr std::uint32_t timing_current_word = 0x8014BE40u;  // u32: current record, 0 before the first
inline constexpr std::uint32_t timing_previous_word = 0x8014BE44u; // u32
inline constexpr std::uint32_t video_message_count = 0x8008D580u;  // u32: messages the retrace thread received
inline constexpr std::uint32_t timing_index_word = 0x8008D584u;    // u32: 0..3
inline constexpr std::uint32_t timing_open_word = 0x8008D588u;     // u32: 1 once a retrace opened a record
inline constexpr std::uint32_t timing_ring_size = 4;
namespace timing_record {
inline constexpr std::uint32_t gfx_count = 0x00;   // u32, at most gfx_max
inline constexpr std::uint32_t audio_count = 0x04; // u32, at most audio_max
inline constexpr std::uint32_t start = 0x08;       // u64: absolute
inline constexpr std::uint32_t gfx_start = 0x10;   // u64 per graphics task
inline constexpr std::uint32_t gfx_dp_done = 0x50;
inline constexpr std::uint32_t gfx_sp_done = 0x90;
inline constexpr std::uint32_t audio_start = 0xD0; // u64 per audio task
inline constexpr std::uint32_t audio_end = 0xF0;
inline constexpr std::uint32_t size = 280;
inline constexpr std::uint32_t gfx_max = 8;
inline constexpr std::uint32_t audio_max = 4;
constexpr std::uint32_t at(std::uint32_t n) {
    return timing_records + size * n;
}
} // namespace timing_record

// The console's video-mode table: 80-byte mode records.
inline constexpr std::uint32_t vi_mode_table = 0x8008E400u;
inline constexpr std::uint32_t vi_mode_size = 80;

// ---- The graphics client ------------------------------------------------------

inline constexpr std::uint32_t frame_queue = 0x801437A0u;
inline constexpr std::uint32_t frame_messages = 0x801437B8u;
inline constexpr std::uint32_t frame_queue_capacity = 8;
inline constexpr std::uint32_t frame_client = 0x801437D8u;        // client record of the frame queue
inline constexpr std::uint32_t gfx_queue_word = 0x80143990u;      // u32: the scheduler's graphics task queue
inline constexpr std::uint32_t done_swap_value = 0x80143994u;     // s16 client_done_swap
inline constexpr std::uint32_t done_value = 0x80143996u;          // s16 client_done
inline constexpr std::uint32_t client_thread_word = 0x8008D574u;  // u32: -1 after the reset
inline constexpr std::uint32_t pending_frames_word = 0x8008D578u; // s32: the unstarted client thread's counter
inline constexpr std::uint32_t task_counter = 0x8014599Cu;        // u32: 0..7
inline constexpr std::uint32_t swap_toggle_word = 0x8008D570u;    // u32: toggled by every task that swaps

// The two graphics task records, indexed by the framebuffer index.
inline constexpr std::uint32_t gfx_task_records = 0x8013D8A0u;
// Graphics microcode table: {text, data} per index.
inline constexpr std::uint32_t microcode_table = 0x8008D560u;
inline constexpr std::uint32_t microcode_entry_size = 8;
inline constexpr std::uint32_t microcode_data_size = 2048;
// Buffers every graphics task names.
inline constexpr std::uint32_t boot_microcode = 0x8006F440u;
inline constexpr std::uint32_t boot_microcode_size = 208;
inline constexpr std::uint32_t matrix_stack = 0x8012E890u;
inline constexpr std::uint32_t matrix_stack_size = 1024;
inline constexpr std::uint32_t output_buffer = 0x8012EC90u;
inline constexpr std::uint32_t output_buffer_end = 0x80136C90u;
inline constexpr std::uint32_t yield_buffer = 0x80136CD0u;
inline constexpr std::uint32_t yield_buffer_size = 3072;
// Console task types.
inline constexpr std::uint32_t task_type_graphics = 1;

// u32: where gfx_clear_buffers appends its commands.
inline constexpr std::uint32_t clear_list_pointer_word = 0x80145998u;

// ---- Console SDK data ------------------------------------------------------------

// u32: the video state records of the SDK's own video manager (this
// program's runtime keeps its video state outside guest memory, so nothing
// writes them).
inline constexpr std::uint32_t vi_current_context_word = 0x8008F230u;
inline constexpr std::uint32_t vi_next_context_word = 0x8008F234u;
// The task copy the SDK's task load makes, with physical addresses.
inline constexpr std::uint32_t physical_task_copy = 0x801962D0u;

} // namespace korvalis::game::scheduler
