// The audio microcode's command loop: fetches the list in chunks of 40
// commands into DMEM 0x380, dispatches each command through the halfword
// table at DMEM 0x010 and moves between its pieces by their IMEM addresses.
#include "rsp/aspmain.h"

#include "asp.h"

#include "talvex/rsp_tasks.h"

#include <cstdio>

namespace rsp {

namespace {

using namespace detail;

// IMEM addresses of the microcode's pieces.
enum Imem : std::uint32_t {
    imem_first_chunk = 0x0C0,  // clears segment 0, then starts the chunk
    imem_next_command = 0x118, // the next-command step (also the no-op entry)
    imem_chunk_start = 0x130,  // command pointer back to 0x380, dispatch
    imem_fetch_return = 0x178, // after a chunk's transfer: on to the pending target
    imem_clear_buffer = 0x1DC,
    imem_load_buffer = 0x214,
    imem_load_buffer_done = 0x240,
    imem_save_buffer = 0x254,
    imem_save_buffer_done = 0x280,
    imem_load_codebook = 0x294,
    imem_load_codebook_done = 0x2BC,
    imem_set_segment = 0x2D0,
    imem_set_buffers = 0x2EC,
    imem_set_volume = 0x328,
    imem_interleave = 0x38C,
    imem_move_buffer = 0x40C,
    imem_set_loop = 0x44C,
    imem_adpcm = 0x470,
    // The state_loaded addresses mark the middle of a command: a table entry that names one skips
    // the setup half and relies on the registers and DMEM as they stand.
    imem_adpcm_state_loaded = 0x4FC,
    imem_adpcm_done = 0x6F8,
    imem_pole_filter = 0x70C,
    imem_pole_filter_state_loaded = 0x790,
    imem_pole_filter_done = 0x868,
    imem_resample = 0x87C,
    imem_resample_state_loaded = 0x8C8,
    imem_resample_done = 0xB24,
    imem_envelope_mix = 0xB38,
    imem_envelope_mix_state_loaded = 0xB8C,
    imem_envelope_mix_done = 0xE10,
    imem_mix = 0xE24,
};

// A multiple of the 8-byte command size, so no command is split between two chunks.
inline constexpr std::int32_t chunk_bytes = 320; // 40 commands
inline constexpr const char* source_name = "rsp/aspMain";

// The byte counters can fall below zero: with 4 bytes left, a dispatch leaves 0xFFFFFFFC, which
// must compare as -4 for the loop to stop.
std::int32_t signed_reg(const Asp& asp, int reg) {
    return static_cast<std::int32_t>(asp.r[reg]);
}

// Reads up to one chunk of the list into the command buffer; the loop then
// continues at the pending target.
void fetch_chunk(Asp& asp) {
    // A list of 400 bytes comes in as 320 and then 80. The list address is not moved here, since
    // dispatch advances it by 8 per command and it already points at the next chunk. A length of
    // zero or less transfers nothing.
    const std::int32_t remaining = signed_reg(asp, reg_remaining);
    const std::int32_t chunk = remaining > chunk_bytes ? chunk_bytes : remaining;
    asp.r[reg_chunk] = static_cast<std::uint32_t>(chunk);
    asp.dma_read(asp.r[reg_list], dm_commands, chunk);
}

// Decodes the command at the command pointer and returns its handler's IMEM
// address.
std::uint32_t dispatch(Asp& asp) {
    const std::uint32_t p = asp.r[reg_command];
    asp.r[reg_w0] = asp.dmem.u32(p);
    asp.r[reg_w1] = asp.dmem.u32(p + 4);
    // The top byte of the first word selects the table entry; the mask drops its highest bit, so
    // 0x81 picks the same entry as 0x01. For command 8 the offset is 0x10 and the halfword comes
    // from DMEM 0x020. The final mask keeps the target within the 4 KiB of IMEM.
    const std::uint32_t target = asp.dmem.u16(dm_dispatch + (((asp.r[reg_w0] >> 24) * 2) & 0xFE)) & 0xFFF;
    // Both counters drop before the handler runs, so the next-command step already sees this
    // command as consumed.
    asp.r[reg_remaining] -= 8;
    asp.r[reg_chunk] -= 8;
    asp.r[reg_command] = p + 8;
    asp.r[reg_list] += 8;
    return target;
}

// The line passed in is where the loop last computed its target, which tells a bad table entry
// from a bad pending target.
void report_unhandled_jump(const Asp& asp, std::uint32_t target, int line) {
    std::fprintf(stderr, "Unhandled jump target 0x%04X in microcode aspMain, coming from [%s:%d]\n", target, source_name, line);
    const std::uint32_t* r = asp.r;
    std::fprintf(stderr,
        "Register dump: r0  = %08X r1  = %08X r2  = %08X r3  = %08X r4  = %08X r5  = %08X r6  = %08X r7  = %08X\n"
        "               r8  = %08X r9  = %08X r10 = %08X r11 = %08X r12 = %08X r13 = %08X r14 = %08X r15 = %08X\n"
        "               r16 = %08X r17 = %08X r18 = %08X r19 = %08X r20 = %08X r21 = %08X r22 = %08X r23 = %08X\n"
        "               r24 = %08X r25 = %08X r26 = %08X r27 = %08X r28 = %08X r29 = %08X r30 = %08X r31 = %08X\n",
        r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11], r[12], r[13], r[14], r[15], r[16], r[17], r[18], r[19],
        r[20], r[21], r[22], r[23], r[24], r[25], r[26], r[27], r[28], r[29], r[30], r[31]);
}

std::int32_t run(Asp& asp) {
    // Address and length come from DMEM, so the DMEM copy must be loaded before this runs. The
    // length is tested only after a command, so at least one is dispatched.
    asp.r[reg_list] = asp.dmem.u32(dm_list_address);
    asp.r[reg_remaining] = asp.dmem.u32(dm_list_length);
    asp.r[reg_pending] = imem_first_chunk;
    fetch_chunk(asp);
    std::uint32_t target = asp.r[reg_pending];
    int jump_line = __LINE__;

    // Each piece ends by naming the next IMEM address; the handlers end with
    // the next-command step.
    for (;;) {
        // Records the piece about to run, so a register dump also holds the address that was not
        // handled.
        asp.r[reg_return] = target;
        switch (target) {
        // Entered as the pending target of the first fetch only; later chunks start at
        // imem_chunk_start, so a segment 0 set by the list survives from chunk to chunk.
        case imem_first_chunk:
            asp.dmem.set_u32(dm_segments, 0);
            target = imem_chunk_start;
            continue;
        case imem_chunk_start:
            // Each fetch fills the command buffer from its start, so the pointer must return there
            // before the dispatch.
            asp.r[reg_command] = dm_commands;
            target = dispatch(asp);
            jump_line = __LINE__;
            continue;
        // The loop's own fetches take the pending target directly; this case serves a table entry
        // that names the address.
        case imem_fetch_return:
            target = asp.r[reg_pending];
            jump_line = __LINE__;
            continue;

        // The handlers return only when their transfers are complete, so their done addresses have
        // nothing left to do but take the next command.
        case imem_next_command:
        case imem_load_buffer_done:
        case imem_save_buffer_done:
        case imem_load_codebook_done:
        case imem_adpcm_done:
        case imem_pole_filter_done:
        case imem_resample_done:
        case imem_envelope_mix_done:
            break;

        case imem_clear_buffer:
            cmd_clear_buffer(asp);
            break;
        case imem_load_buffer:
            cmd_load_buffer(asp);
            break;
        case imem_save_buffer:
            cmd_save_buffer(asp);
            break;
        case imem_load_codebook:
            cmd_load_codebook(asp);
            break;
        case imem_set_segment:
            cmd_set_segment(asp);
            break;
        case imem_set_buffers:
            cmd_set_buffers(asp);
            break;
        case imem_set_volume:
            cmd_set_volume(asp);
            break;
        case imem_interleave:
            cmd_interleave(asp);
            break;
        case imem_move_buffer:
            cmd_move_buffer(asp);
            break;
        case imem_set_loop:
            cmd_set_loop(asp);
            break;
        case imem_mix:
            cmd_mix(asp);
            break;

        case imem_adpcm:
            adpcm_setup(asp);
            [[fallthrough]];
        case imem_adpcm_state_loaded:
            adpcm_decode(asp);
            break;
        case imem_pole_filter:
            pole_filter_setup(asp);
            [[fallthrough]];
        case imem_pole_filter_state_loaded:
            pole_filter_run(asp);
            break;
        case imem_resample:
            resample_setup(asp);
            [[fallthrough]];
        case imem_resample_state_loaded:
            resample_run(asp);
            break;
        // Setup leaves the state address in a register, where the run finds it for saving, and
        // loads the saved state unless the command has the init flag.
        case imem_envelope_mix:
            envelope_mix_setup(asp);
            [[fallthrough]];
        case imem_envelope_mix_state_loaded:
            envelope_mix_run(asp);
            break;

        default:
            report_unhandled_jump(asp, target, jump_line);
            return exit_unhandled_jump;
        }

        // The next-command step.
        if (signed_reg(asp, reg_chunk) > 0) {
            target = dispatch(asp);
            jump_line = __LINE__;
            continue;
        }
        // Replaces the first-chunk target, so the segment clear is not repeated.
        asp.r[reg_pending] = imem_chunk_start;
        if (signed_reg(asp, reg_remaining) <= 0) {
            return exit_list_done;
        }
        fetch_chunk(asp);
        target = asp.r[reg_pending];
        jump_line = __LINE__;
    }
}

} // namespace

std::int32_t aspMain(std::uint8_t* rdram, std::uint32_t /*ucode_address*/) {
    Asp asp;
    asp.rdram = rdram;
    // The run works on its own copy, converted to halfwords in address order; the aligned loads
    // need the source on a 16-byte boundary.
    asp.dmem.load(talvex::rsp_dmem);
    const std::int32_t reason = run(asp);
    // Written back for either exit reason, so the shared DMEM also shows the state at an unhandled
    // jump.
    asp.dmem.store(talvex::rsp_dmem);
    return reason;
}

} // namespace rsp
