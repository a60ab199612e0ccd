#pragma once
// Host replacements of the console SDK routines the game calls.
//
// The game was linked with the console maker's system library, whose routines
// talk to hardware and cannot be translated like the rest of the game. Each
// one is replaced by a host routine of the translated-routine shape that
// stands in the game's function table at the console address of the routine
// it replaces, with ROM size 0, so that direct calls in translated code and
// calls through function pointers both reach it.
//
// Every replacement reads its arguments from the register context (and the
// caller's stack), calls the back end that does the work with guest memory
// first, and writes only its result registers: v0 (and v1 for the low word of
// a 64-bit result), sign-extended unless noted as zero-extended. Replacements
// run on the calling game thread; the blocking ones (receive, send and jam
// with the blocking flag, the thread operations) hand the processor over as
// their back ends do.
//

#include "talvex/cpu_context.h"

#include <cstdint>
#include <span>

namespace nucleon {

// One replacement and the console address it stands at.
struct SdkReplacement {
    std::uint32_t address;
    translated_func* func;
    const char* name;
};

// Every replacement of the OS layer and of the cartridge routines, sorted by
// console address. Static storage; any thread.
std::span<const SdkReplacement> sdk_replacements();

// One cartridge DMA: direction 0 reads from the device into guest memory, any
// other value writes guest memory to the device. Posts message 0 to
// `completion_queue` (a guest message queue) as a PI event when done, so the
// waiting game thread is woken by the normal delivery; a request for no
// device warns and posts nothing. A write to the ROM, or SRAM access when the
// save type has no SRAM, ends the program through the fatal exit.
void do_dma(std::uint8_t* rdram, std::uint32_t completion_queue, std::uint32_t ram_address, std::uint32_t physical,
    std::uint32_t length, std::uint32_t direction);

} // namespace nucleon

// ---- Threads -------------------------------------------------------------------
// a0 thread, a1 id, a2 entry, a3 argument, sp+16 stack pointer, sp+20 priority.
TALVEX_ROUTINE(guest_create_thread);
// a0 thread.
TALVEX_ROUTINE(guest_start_thread);
// a0 thread (0 = the caller, which then never returns).
TALVEX_ROUTINE(guest_destroy_thread);
// a0 thread (0 = the caller), a1 priority.
TALVEX_ROUTINE(guest_set_thread_priority);
// a0 thread (0 = the caller); v0 = its priority.
TALVEX_ROUTINE(guest_get_thread_priority);

// ---- Messages and events -------------------------------------------------------
// a0 queue, a1 message array, a2 capacity: writes the record itself.
TALVEX_ROUTINE(guest_create_message_queue);
// a0 queue, a1 address the message is written to (0 = discard), a2 flags
// (1 = block); v0 = 0, or -1 when a non-blocking call found the queue empty.
TALVEX_ROUTINE(guest_receive_message);
// a0 queue, a1 message, a2 flags; v0 = 0, or -1 when a non-blocking call found
// the queue full.
TALVEX_ROUTINE(guest_send_message);
TALVEX_ROUTINE(guest_jam_message);
// a0 event, a1 queue, a2 message.
TALVEX_ROUTINE(guest_set_event_message);
// a0 queue, a1 message, a2 retrace count.
TALVEX_ROUTINE(guest_vi_set_event);

// ---- Video interface -----------------------------------------------------------
// a0 mode record.
TALVEX_ROUTINE(guest_vi_set_mode);
// a0 flag: only its low byte counts.
TALVEX_ROUTINE(guest_vi_black);
// a0 feature bits.
TALVEX_ROUTINE(guest_vi_set_special_features);
// a0 framebuffer.
TALVEX_ROUTINE(guest_vi_swap_buffer);
// v0 = the framebuffer on screen.
TALVEX_ROUTINE(guest_vi_get_current_framebuffer);
// a0 priority: there is no VI manager thread to create.
TALVEX_ROUTINE(guest_create_vi_manager);
// f12 a float: nothing to do; v0 unchanged.
TALVEX_ROUTINE(sdk_noop_float_80064CE0_talvex);

// ---- Time and timers -----------------------------------------------------------
// v0 = low 32 bits of the count, zero-extended.
TALVEX_ROUTINE(guest_get_count);
// v0 = high word, v1 = low word of the console's 64-bit time.
TALVEX_ROUTINE(guest_get_time);
// a0 timer, a2:a3 countdown, sp+16:sp+20 interval, sp+24 queue, sp+28
// message (64-bit values high word first); v0 = 0.
TALVEX_ROUTINE(guest_set_timer);
// a0 address; v0 = its physical address, zero-extended.
TALVEX_ROUTINE(guest_virtual_to_physical);

// ---- RSP tasks -----------------------------------------------------------------
// a0 task: nothing to do, the task is taken whole when it starts.
TALVEX_ROUTINE(guest_sp_task_load);
// a0 task: routes it to the graphics or the RSP task thread.
TALVEX_ROUTINE(guest_sp_task_start);
// Nothing to do: tasks never yield.
TALVEX_ROUTINE(guest_sp_task_yield);
// a0 task; v0 = 0 (never yielded).
TALVEX_ROUTINE(guest_sp_task_yielded);

// ---- Audio interface and controllers -------------------------------------------
// a0 frequency; v0 = a0's low 32 bits, zero-extended.
TALVEX_ROUTINE(guest_ai_set_frequency);
// a0 buffer, a1 length in bytes; v0 = 0.
TALVEX_ROUTINE(guest_ai_set_next_buffer);
// v0 = bytes of audio still to play, zero-extended.
TALVEX_ROUTINE(guest_ai_get_length);
// a0 queue, a1 address of the bit-pattern byte, a2 status array; v0 = 0.
TALVEX_ROUTINE(guest_controller_init);
// a0 queue; v0 = 0.
TALVEX_ROUTINE(guest_controller_start_read);
// a0 pad array: the pad record of every answering controller.
TALVEX_ROUTINE(guest_controller_get_read_data);
// a0 queue, a1 rumble handle, a2 channel; v0 = result code.
TALVEX_ROUTINE(guest_rumble_init);
// a0 rumble handle; v0 = result code.
TALVEX_ROUTINE(guest_rumble_start);
TALVEX_ROUTINE(guest_rumble_stop);

// ---- 64-bit arithmetic of the console compiler's library -----------------------
// Operands a0:a1 and a2:a3 (high word first); v0 = high word, v1 = low word of
// the result, each sign-extended. A zero divisor, and the most negative value
// divided by -1, give the processor's results for the same division (see
// talvex/arith.h) instead of trapping.
TALVEX_ROUTINE(guest_u64_divide);
TALVEX_ROUTINE(guest_s64_divide);
TALVEX_ROUTINE(guest_u64_remainder);
TALVEX_ROUTINE(guest_s64_multiply);

// ---- Routines with nothing to do (v0 unchanged unless noted) -------------------
// The boot code's first call.
TALVEX_ROUTINE(guest_os_initialize);
// Data-cache write-back before a task is submitted.
TALVEX_ROUTINE(sdk_noop_80060720_talvex);
// Cache maintenance on (a0 address, a1 length).
TALVEX_ROUTINE(guest_data_cache_range);
// Interrupt masking: the game's code runs one thread at a time, so there is
// nothing to mask. The previous mask is not written; the caller keeps v0.
TALVEX_ROUTINE(guest_set_interrupt_mask);
TALVEX_ROUTINE(guest_disable_interrupts);
TALVEX_ROUTINE(guest_restore_interrupts);
// v0 = 0.
TALVEX_ROUTINE(sdk_return_zero_800669A0_talvex);
TALVEX_ROUTINE(sdk_noop_800673E0_talvex);
TALVEX_ROUTINE(sdk_noop_80067360_talvex);
TALVEX_ROUTINE(sdk_noop_8006B320_talvex);

// ---- Cartridge -------------------------------------------------------------------
// Fills the cartridge handle record at 0x80800000; v0 = its address.
TALVEX_ROUTINE(guest_cart_rom_init);
// Creating the PI manager thread: nothing to do, requests run at once.
TALVEX_ROUTINE(guest_pi_create_manager);
// a2 direction, a3 device address; stack: RAM address, length, completion
// queue. Every request through it addresses the ROM. v0 = 0.
TALVEX_ROUTINE(guest_pi_start_dma);
// Reached only through a console routine this program does not replace: ends
// the program with a message.
TALVEX_ROUTINE(osEPiRawStartDma_talvex);
